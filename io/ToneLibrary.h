#pragma once

#include "engine/saved_state.h"
#include "io/SafeFile.h"

#include <juce_core/juce_core.h>

#include <vector>

// The player's tones: one file per tone in a folder that every instance of the plug-in and the
// standalone application share. A tone file is a saved state with the tone's name and date in
// its own fields, so the offline tool's --model reads it as any saved model.
inline constexpr const char* toneFileExtension = ".vqtone";

// "tones" beside the export's "amps" in `documents`, made if missing; when it cannot be made,
// "Vandrel Quorvana/tones" in `appData`, then the user's home folder.
juce::File tonesFolderIn (const juce::File& documents, const juce::File& appData);
// tonesFolderIn the user's documents and application data folders.
juce::File defaultTonesFolder();

enum class ToneError
{
    none,
    badName,     // nothing left of it once trimmed, over maxToneNameBytes, or control characters
    nameTaken,   // a tone of that name exists and replacing it was not asked; file names it
    notFound,    // no such tone file (another instance may have deleted it)
    tooLarge,    // larger than any saved state can be
    unreadable,  // the file could not be read
    damaged,     // the state in it is refused; stateError says why
    noModel,     // a state without a trained model is no tone
    notWritten   // write says why
};

struct ToneResult
{
    ToneError error = ToneError::none;
    StateError stateError = StateError::none;
    FileWriteResult write;
    juce::File file;   // the tone file read, written, or in the way

    bool ok() const noexcept { return error == ToneError::none; }
};

struct ToneEntry
{
    juce::File file;
    juce::String name;   // the tone's name; a file that cannot be read goes by its file name
    int64_t date = 0;    // when it was saved, milliseconds since 1970; 0: not known
    ToneResult problem;  // why it does not load; ok() when it does
};

// What the typed name becomes: trimmed, and cut to maxToneNameBytes at a character's end. Empty
// when nothing of it is a tone's name.
juce::String cleanToneName (const juce::String& typed);

// Every tone file in the folder (not in folders below, no hidden files), by name. Each file is
// read whole once; later listings read only the files that changed.
std::vector<ToneEntry> listTones (const juce::File& folder);

// The tone of that name, ignoring case and the spaces around it; nullptr when none.
const ToneEntry* findTone (const std::vector<ToneEntry>& tones, const juce::String& name);

// Reads and checks a tone file as a restore does; `out` is changed only when it loads.
ToneResult readTone (const juce::File& file, SavedState& out);

// Writes the state as the tone `name` dated `date` (the state's own name and date are replaced,
// and the window's scale left out).
// A tone of the same name is replaced only when asked; a new one gets a file named after it.
ToneResult saveTone (const juce::File& folder, SavedState tone, const juce::String& name, int64_t date, bool replace);

// Gives a tone of the folder another name (and the file name that goes with it); its date stays.
ToneResult renameTone (const juce::File& folder, const juce::File& file, const juce::String& newName, bool replace);

// Removes a tone file of the folder; anything else is left alone.
ToneResult deleteTone (const juce::File& folder, const juce::File& file);

// A tone file, or any saved state with a model, from elsewhere: checked, then saved in the folder
// under its own name (or its file's, when it has none) and its own date (or the file's).
ToneResult importTone (const juce::File& folder, const juce::File& source, bool replace);

// The tone's file as it is, checked first, to `target` (".vqtone" added when it has no extension).
ToneResult exportTone (const juce::File& tone, const juce::File& target);
