#include "io/ToneLibrary.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <sys/stat.h>

namespace
{
// Well over the largest state (a model with both maps and every field is about 2.2 MB); a file
// larger than this is read no further.
constexpr int64_t largestToneBytes = 8 * 1024 * 1024;

bool isToneFile (const juce::File& file)
{
    return file.hasFileExtension (toneFileExtension) && ! file.getFileName().startsWithChar ('.');
}

bool inFolder (const juce::File& folder, const juce::File& file)
{
    return file.getParentDirectory() == folder && isToneFile (file);
}

ToneResult failed (ToneError error, const juce::File& file = {})
{
    ToneResult r;
    r.error = error;
    r.file = file;
    return r;
}

// The file for a tone of this name: the name as a file name, another beside it when that one
// is taken by anything but `own`.
juce::File fileFor (const juce::File& folder, const juce::String& name, const juce::File& own = {})
{
    auto stem = juce::File::createLegalFileName (name).trim();
    while (stem.startsWithChar ('.'))
        stem = stem.substring (1).trimStart();
    if (stem.isEmpty())
        stem = "tone";
    auto file = folder.getChildFile (stem + toneFileExtension);
    for (int n = 2; file.exists() && file != own; ++n)
        file = folder.getChildFile (stem + " " + juce::String (n) + toneFileExtension);
    return file;
}

// A file's identity as far as a listing cares: a file replaced whole (as every write here
// does) is a new inode even within the same millisecond.
struct Stamp
{
    int64_t size = -1, modifiedNs = 0;
    uint64_t inode = 0;
    bool operator== (const Stamp& o) const { return size == o.size && modifiedNs == o.modifiedNs && inode == o.inode; }
};

Stamp stampOf (const juce::File& file)
{
    struct stat s {};
    if (::stat (file.getFullPathName().toRawUTF8(), &s) != 0)
        return {};
    return { (int64_t) s.st_size, (int64_t) s.st_mtim.tv_sec * 1000000000 + s.st_mtim.tv_nsec, (uint64_t) s.st_ino };
}

ToneResult write (const juce::File& target, const SavedState& tone)
{
    const auto blob = encodeState (tone);
    ToneResult r;
    r.file = target;
    r.write = writeFileAtomically (target, blob.getData(), blob.getSize());
    if (! r.write.ok())
        r.error = ToneError::notWritten;
    return r;
}

// What a listing learnt of a file, kept while the file stays the same.
struct Known
{
    Stamp stamp;
    ToneEntry entry;
};
std::mutex knownLock;
std::map<juce::String, Known> known;

ToneEntry entryFor (const juce::File& file)
{
    const auto stamp = stampOf (file);
    {
        std::lock_guard<std::mutex> l (knownLock);
        if (const auto it = known.find (file.getFullPathName()); it != known.end() && it->second.stamp == stamp)
            return it->second.entry;
    }
    ToneEntry entry;
    entry.file = file;
    SavedState state;
    entry.problem = readTone (file, state);
    entry.name = entry.problem.ok() && state.toneName.isNotEmpty() ? state.toneName : file.getFileNameWithoutExtension();
    entry.date = entry.problem.ok() ? state.toneDate : 0;
    std::lock_guard<std::mutex> l (knownLock);
    known[file.getFullPathName()] = { stamp, entry };
    return entry;
}

juce::File existingFolder (const juce::File& folder)
{
    return folder != juce::File() && folder.createDirectory().wasOk() && folder.isDirectory() ? folder : juce::File();
}
} // namespace

juce::File tonesFolderIn (const juce::File& documents, const juce::File& appData)
{
    if (documents != juce::File())
        if (const auto tones = existingFolder (documents.getChildFile ("tones")); tones != juce::File())
            return tones;
    if (appData != juce::File())
        if (const auto tones = existingFolder (appData.getChildFile ("Vandrel Quorvana").getChildFile ("tones")); tones != juce::File())
            return tones;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File defaultTonesFolder()
{
    return tonesFolderIn (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                          juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

juce::String cleanToneName (const juce::String& typed)
{
    juce::String name;
    for (auto c : typed.trim())
    {
        if (c < 0x20 || c == 0x7f)
            c = ' ';   // a pasted line break or tab
        auto longer = name + juce::String::charToString (c);
        if ((int) longer.getNumBytesAsUTF8() > maxToneNameBytes)
            break;
        name = std::move (longer);
    }
    name = name.trim();
    return isToneName (name) ? name : juce::String();
}

std::vector<ToneEntry> listTones (const juce::File& folder)
{
    std::vector<ToneEntry> tones;
    if (! folder.isDirectory())
        return tones;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + toneFileExtension))
        if (isToneFile (file))
            tones.push_back (entryFor (file));
    std::sort (tones.begin(), tones.end(), [] (const ToneEntry& a, const ToneEntry& b)
    {
        const int order = a.name.compareNatural (b.name);
        return order != 0 ? order < 0 : a.file.getFileName() < b.file.getFileName();
    });
    return tones;
}

const ToneEntry* findTone (const std::vector<ToneEntry>& tones, const juce::String& name)
{
    const auto wanted = name.trim();
    for (const auto& tone : tones)
        if (tone.name.trim().equalsIgnoreCase (wanted))
            return &tone;
    return nullptr;
}

ToneResult readTone (const juce::File& file, SavedState& out)
{
    if (! file.existsAsFile())
        return failed (ToneError::notFound, file);
    if (file.getSize() > largestToneBytes)
        return failed (ToneError::tooLarge, file);
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return failed (ToneError::unreadable, file);
    SavedState state;
    ToneResult r = failed (ToneError::none, file);
    r.stateError = decodeState (data.getData(), data.getSize(), state);
    if (r.stateError != StateError::none)
        r.error = ToneError::damaged;
    else if (! state.modelReady || state.table == nullptr)
        r.error = ToneError::noModel;
    else
        out = std::move (state);
    return r;
}

ToneResult saveTone (const juce::File& folder, SavedState tone, const juce::String& name, int64_t date, bool replace)
{
    tone.toneName = cleanToneName (name);
    tone.toneDate = date;
    tone.windowScale = 0.0f;   // the sound, not the window it was made in
    if (tone.toneName.isEmpty())
        return failed (ToneError::badName);
    if (! tone.modelReady || tone.table == nullptr)
        return failed (ToneError::noModel);
    if (existingFolder (folder) == juce::File())
    {
        auto r = failed (ToneError::notWritten, folder);
        r.write = checkWriteTarget (folder.getChildFile ("tone"));
        return r;
    }
    const auto tones = listTones (folder);
    const auto* existing = findTone (tones, tone.toneName);
    if (existing != nullptr && ! replace)
        return failed (ToneError::nameTaken, existing->file);
    return write (existing != nullptr ? existing->file : fileFor (folder, tone.toneName), tone);
}

ToneResult renameTone (const juce::File& folder, const juce::File& file, const juce::String& newName, bool replace)
{
    if (! inFolder (folder, file))
        return failed (ToneError::notFound, file);
    SavedState tone;
    if (const auto r = readTone (file, tone); ! r.ok())
        return r;
    tone.toneName = cleanToneName (newName);
    if (tone.toneName.isEmpty())
        return failed (ToneError::badName, file);

    const auto tones = listTones (folder);
    const auto* existing = findTone (tones, tone.toneName);
    const bool other = existing != nullptr && existing->file != file;
    if (other && ! replace)
        return failed (ToneError::nameTaken, existing->file);
    // Into the tone it replaces, or a file named after the new name (its own may be that file).
    const auto target = other ? existing->file : fileFor (folder, tone.toneName, file);
    auto r = write (target, tone);
    if (r.ok() && target != file)
        file.deleteFile();
    return r;
}

ToneResult deleteTone (const juce::File& folder, const juce::File& file)
{
    if (! inFolder (folder, file) || ! file.existsAsFile())
        return failed (ToneError::notFound, file);
    if (! file.deleteFile())
    {
        auto r = failed (ToneError::notWritten, file);
        r.write.error = FileWriteError::cannotReplace;
        return r;
    }
    return failed (ToneError::none, file);
}

ToneResult importTone (const juce::File& folder, const juce::File& source, bool replace)
{
    SavedState tone;
    if (const auto r = readTone (source, tone); ! r.ok())
        return r;
    const auto name = tone.toneName.isNotEmpty() ? tone.toneName : source.getFileNameWithoutExtension();
    const int64_t date = tone.toneDate > 0 ? tone.toneDate : source.getLastModificationTime().toMilliseconds();
    return saveTone (folder, std::move (tone), name, date, replace);
}

ToneResult exportTone (const juce::File& tone, const juce::File& target)
{
    SavedState state;
    if (const auto r = readTone (tone, state); ! r.ok())
        return r;
    juce::MemoryBlock data;
    if (! tone.loadFileAsData (data))
        return failed (ToneError::unreadable, tone);
    const auto file = target.getFileExtension().isEmpty() ? target.withFileExtension (toneFileExtension) : target;
    ToneResult r = failed (ToneError::none, file);
    r.write = writeFileAtomically (file, data.getData(), data.getSize());
    if (! r.write.ok())
        r.error = ToneError::notWritten;
    return r;
}
