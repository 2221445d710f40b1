// The tones folder as the window and other instances use it: saved, listed, loaded, renamed,
// deleted, imported and exported, and damaged files refused with their reason.
#include "io/ToneLibrary.h"
#include "support/trained_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// A session's state with a model whose taps carry `seed`, so tones can be told apart.
SavedState sessionState (int seed)
{
    auto q = std::make_unique<Quorvana>();
    fillTrainedTable (*q, [seed] (int r, int c, int i) { return i == firLength - 1 ? 1.0f : 1.0e-3f * (float) ((r + c + i + seed) % 9); });
    auto s = captureState (*q);
    s.trackPath = "/music/take " + juce::String (seed) + ".wav";
    s.regionEnd = 44100;
    s.windowScale = 1.5f;
    return s;
}

int seedOf (const SavedState& s)
{
    for (int k = 0; k < 9; ++k)
        if (s.table != nullptr && s.table[0].firTaps[0] == 1.0e-3f * (float) (k % 9))
            return k;
    return -1;
}

juce::StringArray namesOf (const std::vector<ToneEntry>& tones)
{
    juce::StringArray names;
    for (const auto& t : tones)
        names.add (t.name);
    return names;
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

class Tones : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile ("vq-tones");
        folder = dir.getChildFile ("tones");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File tone (const juce::String& name) const
    {
        const auto tones = listTones (folder);
        const auto* t = findTone (tones, name);
        return t != nullptr ? t->file : juce::File();
    }

    juce::File dir, folder;
};
} // namespace

TEST_F (Tones, SavedListedLoadedRenamedAndDeleted)
{
    const int64_t day = 86400000, date = 1765500000000;
    const struct
    {
        const char* what;
        std::function<ToneResult()> act;
        ToneError expected;
        std::vector<const char*> listed;   // the names listed after it, in order
        std::vector<const char*> files;    // the folder's files after it
    } steps[] = {
        { "a first tone", [&] { return saveTone (folder, sessionState (1), "Verse", date, false); }, ToneError::none,
          { "Verse" }, { "Verse.vqtone" } },
        { "a second", [&] { return saveTone (folder, sessionState (2), "  Chorus lead ", date + day, false); }, ToneError::none,
          { "Chorus lead", "Verse" }, { "Chorus lead.vqtone", "Verse.vqtone" } },
        { "an existing name in other case, not replacing", [&] { return saveTone (folder, sessionState (3), "verse", date, false); },
          ToneError::nameTaken, { "Chorus lead", "Verse" }, { "Chorus lead.vqtone", "Verse.vqtone" } },
        { "the same, replacing: into the same file", [&] { return saveTone (folder, sessionState (3), "verse", date + 2 * day, true); },
          ToneError::none, { "Chorus lead", "verse" }, { "Chorus lead.vqtone", "Verse.vqtone" } },
        { "no name", [&] { return saveTone (folder, sessionState (4), " \t ", date, false); }, ToneError::badName,
          { "Chorus lead", "verse" }, { "Chorus lead.vqtone", "Verse.vqtone" } },
        { "no model", [&] { auto s = sessionState (4); s.modelReady = false; s.table.reset(); return saveTone (folder, std::move (s), "Empty", date, false); },
          ToneError::noModel, { "Chorus lead", "verse" }, { "Chorus lead.vqtone", "Verse.vqtone" } },
        { "a name that is no file name", [&] { return saveTone (folder, sessionState (5), "AC/DC: Back", date, false); }, ToneError::none,
          { "AC/DC: Back", "Chorus lead", "verse" }, { "ACDC Back.vqtone", "Chorus lead.vqtone", "Verse.vqtone" } },
        { "another name for the same file name", [&] { return saveTone (folder, sessionState (6), "ACDC Back", date, false); }, ToneError::none,
          { "AC/DC: Back", "ACDC Back", "Chorus lead", "verse" }, { "ACDC Back 2.vqtone", "ACDC Back.vqtone", "Chorus lead.vqtone", "Verse.vqtone" } },
        { "a rename", [&] { return renameTone (folder, tone ("Chorus lead"), "Solo", false); }, ToneError::none,
          { "AC/DC: Back", "ACDC Back", "Solo", "verse" }, { "ACDC Back 2.vqtone", "ACDC Back.vqtone", "Solo.vqtone", "Verse.vqtone" } },
        { "a rename onto another tone, not replacing", [&] { return renameTone (folder, tone ("Solo"), "VERSE", false); }, ToneError::nameTaken,
          { "AC/DC: Back", "ACDC Back", "Solo", "verse" }, { "ACDC Back 2.vqtone", "ACDC Back.vqtone", "Solo.vqtone", "Verse.vqtone" } },
        { "the same, replacing", [&] { return renameTone (folder, tone ("Solo"), "VERSE", true); }, ToneError::none,
          { "AC/DC: Back", "ACDC Back", "VERSE" }, { "ACDC Back 2.vqtone", "ACDC Back.vqtone", "Verse.vqtone" } },
        { "a rename to its own name in other case", [&] { return renameTone (folder, tone ("ACDC Back"), "acdc back", false); }, ToneError::none,
          { "AC/DC: Back", "acdc back", "VERSE" }, { "ACDC Back.vqtone", "Verse.vqtone", "acdc back.vqtone" } },
        { "a rename to nothing", [&] { return renameTone (folder, tone ("VERSE"), "", false); }, ToneError::badName,
          { "AC/DC: Back", "acdc back", "VERSE" }, { "ACDC Back.vqtone", "Verse.vqtone", "acdc back.vqtone" } },
        { "a delete", [&] { return deleteTone (folder, tone ("AC/DC: Back")); }, ToneError::none,
          { "acdc back", "VERSE" }, { "Verse.vqtone", "acdc back.vqtone" } },
        { "a delete outside the folder", [&] { return deleteTone (folder, dir.getChildFile ("Verse.vqtone")); }, ToneError::notFound,
          { "acdc back", "VERSE" }, { "Verse.vqtone", "acdc back.vqtone" } },
        { "a delete of what is gone", [&] { return deleteTone (folder, folder.getChildFile ("Solo.vqtone")); }, ToneError::notFound,
          { "acdc back", "VERSE" }, { "Verse.vqtone", "acdc back.vqtone" } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto r = step.act();
        EXPECT_EQ (r.error, step.expected);
        juce::StringArray listed, files;
        for (const auto* n : step.listed)
            listed.add (n);
        for (const auto* f : step.files)
            files.add (f);
        EXPECT_EQ (namesOf (listTones (folder)).joinIntoString ("|"), listed.joinIntoString ("|"));
        EXPECT_EQ (filesIn (folder).joinIntoString ("|"), files.joinIntoString ("|"));
    }

    // Each loads whole, with its own model, name and date; renamed ones keep their date.
    const struct { const char* name; int seed; int64_t date; } expected[] = {
        { "acdc back", 6, date }, { "VERSE", 2, date + day },
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        SavedState s;
        const auto r = readTone (tone (e.name), s);
        ASSERT_TRUE (r.ok());
        EXPECT_EQ (s.toneName, e.name);
        EXPECT_EQ (s.toneDate, e.date);
        EXPECT_EQ (seedOf (s), e.seed);
        EXPECT_EQ (s.trackPath, "/music/take " + juce::String (e.seed) + ".wav");
        EXPECT_EQ (s.windowScale, 0.0f);   // a tone is the sound, not the window
        const auto tones = listTones (folder);
        const auto listed = findTone (tones, e.name);
        ASSERT_NE (listed, nullptr);
        EXPECT_EQ (listed->date, e.date);
    }
}

TEST_F (Tones, DamagedFilesAreRefusedWithTheirReasonAndTheRestStaysUsable)
{
    ASSERT_TRUE (saveTone (folder, sessionState (1), "Good", 1765500000000, false).ok());
    juce::MemoryBlock good;
    ASSERT_TRUE (folder.getChildFile ("Good.vqtone").loadFileAsData (good));
    auto damaged = [&] (std::function<void (juce::MemoryBlock&)> edit)
    {
        juce::MemoryBlock b (good);
        edit (b);
        return b;
    };
    auto noModel = [&]
    {
        auto s = sessionState (2);
        s.modelReady = false;
        s.table.reset();
        return encodeState (s);
    };
    const struct { const char* file; juce::MemoryBlock bytes; ToneError error; StateError why; } cases[] = {
        { "flipped.vqtone", damaged ([] (auto& b) { b[5000] ^= 0x10; }), ToneError::damaged, StateError::corrupt },
        { "cut.vqtone", juce::MemoryBlock (good.getData(), good.getSize() / 2), ToneError::damaged, StateError::truncated },
        { "empty.vqtone", juce::MemoryBlock(), ToneError::damaged, StateError::truncated },
        { "text.vqtone", juce::MemoryBlock ("<?xml version=\"1.0\"?> a preset of something else", 48), ToneError::damaged, StateError::foreign },
        { "newer.vqtone", damaged ([] (auto& b) { b[4] = 9; }), ToneError::damaged, StateError::futureVersion },
        { "no model.vqtone", noModel(), ToneError::noModel, StateError::none },
        { "huge.vqtone", juce::MemoryBlock (9 * 1024 * 1024, true), ToneError::tooLarge, StateError::none },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.file);
        ASSERT_TRUE (c.bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
    }
    // Never listed: a folder, a hidden file (a write's temporary), another extension.
    ASSERT_TRUE (folder.getChildFile ("folder.vqtone").createDirectory());
    ASSERT_TRUE (folder.getChildFile (".Good.vqtone.part.vqtone").replaceWithData (good.getData(), good.getSize()));
    ASSERT_TRUE (folder.getChildFile ("Good.vqs").replaceWithData (good.getData(), good.getSize()));

    const auto tones = listTones (folder);
    ASSERT_EQ (tones.size(), std::size (cases) + 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = folder.getChildFile (c.file);
        const auto listed = std::find_if (tones.begin(), tones.end(), [&] (const ToneEntry& t) { return t.file == file; });
        ASSERT_NE (listed, tones.end());
        EXPECT_EQ (listed->name, file.getFileNameWithoutExtension());   // known by its file name
        EXPECT_EQ (listed->problem.error, c.error);
        EXPECT_EQ (listed->problem.stateError, c.why);
        // Loading it says the same, and changes nothing.
        SavedState s;
        s.drive = 42.0f;
        const auto r = readTone (file, s);
        EXPECT_EQ (r.error, c.error);
        EXPECT_EQ (r.stateError, c.why);
        EXPECT_EQ (r.file, file);
        EXPECT_EQ (s.drive, 42.0f);
        // Neither renamed nor exported as it is; it can be deleted.
        EXPECT_EQ (renameTone (folder, file, "Fixed", false).error, c.error);
        EXPECT_EQ (exportTone (file, dir.getChildFile ("out")).error, c.error);
    }
    EXPECT_FALSE (dir.getChildFile ("out.vqtone").exists());

    // The good one among them still loads; the damaged ones go.
    SavedState s;
    EXPECT_TRUE (readTone (folder.getChildFile ("Good.vqtone"), s).ok());
    EXPECT_EQ (seedOf (s), 1);
    for (const auto& c : cases)
        EXPECT_TRUE (deleteTone (folder, folder.getChildFile (c.file)).ok());
    EXPECT_EQ (namesOf (listTones (folder)).joinIntoString ("|"), "Good");

    // A tone damaged after it was listed is seen as damaged at the next listing.
    ASSERT_TRUE (folder.getChildFile ("Good.vqtone").replaceWithData (cases[0].bytes.getData(), cases[0].bytes.getSize()));
    ASSERT_EQ (listTones (folder).size(), 1u);
    EXPECT_EQ (listTones (folder)[0].problem.stateError, StateError::corrupt);
}

TEST_F (Tones, ImportedAndExportedAsFiles)
{
    ASSERT_TRUE (saveTone (folder, sessionState (1), "Lead", 1765500000000, false).ok());
    const auto lead = tone ("Lead");

    // Exported as it is, ".vqtone" added to a bare name.
    const auto exported = exportTone (lead, dir.getChildFile ("for the band"));
    ASSERT_TRUE (exported.ok());
    EXPECT_EQ (exported.file, dir.getChildFile ("for the band.vqtone"));
    juce::MemoryBlock a, b;
    ASSERT_TRUE (lead.loadFileAsData (a));
    ASSERT_TRUE (exported.file.loadFileAsData (b));
    EXPECT_EQ (a, b);

    // A saved model without a name (the tool's --save-model) takes its file's name and time.
    const auto toolState = dir.getChildFile ("Rhythm take.vqs");
    const auto blob = encodeState (sessionState (2));
    ASSERT_TRUE (toolState.replaceWithData (blob.getData(), blob.getSize()));
    const auto fileTime = juce::Time (1700000000000);
    ASSERT_TRUE (toolState.setLastModificationTime (fileTime));
    const auto damaged = dir.getChildFile ("broken.vqtone");
    ASSERT_TRUE (damaged.replaceWithData (blob.getData(), blob.getSize() - 10));

    const struct { const char* what; juce::File source; bool replace; ToneError expected; const char* listed; } cases[] = {
        { "a saved model", toolState, false, ToneError::none, "Lead|Rhythm take" },
        { "a damaged file", damaged, false, ToneError::damaged, "Lead|Rhythm take" },
        { "a missing file", dir.getChildFile ("nowhere.vqtone"), false, ToneError::notFound, "Lead|Rhythm take" },
        { "a tone of a name that exists", exported.file, false, ToneError::nameTaken, "Lead|Rhythm take" },
        { "the same, replacing", exported.file, true, ToneError::none, "Lead|Rhythm take" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (importTone (folder, c.source, c.replace).error, c.expected);
        EXPECT_EQ (namesOf (listTones (folder)).joinIntoString ("|"), c.listed);
    }
    SavedState s;
    ASSERT_TRUE (readTone (tone ("Rhythm take"), s).ok());
    EXPECT_EQ (s.toneDate, fileTime.toMilliseconds());
    EXPECT_EQ (seedOf (s), 2);
}

TEST (ToneNames, TypedNamesAreTrimmedCutAndChecked)
{
    const std::string cut130 (130, 'a');
    std::string notes;   // 50 three-byte characters: 150 bytes
    for (int i = 0; i < 50; ++i)
        notes += "\xe2\x99\xaa";
    const struct { juce::String typed; juce::String expected; } cases[] = {
        { "  Verse  ", "Verse" },
        { "Line\nbreak\tand tab", "Line break and tab" },
        { "", "" },
        { "\n\t ", "" },
        { juce::String (cut130), juce::String (std::string (128, 'a')) },
        { juce::String::fromUTF8 (notes.c_str()), juce::String::fromUTF8 (notes.substr (0, 126).c_str()) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (cleanToneName (c.typed), c.expected);
        EXPECT_LE ((int) cleanToneName (c.typed).getNumBytesAsUTF8(), maxToneNameBytes);
    }
}

TEST (TonesFolder, BesideTheExportsOrInTheApplicationsData)
{
    const auto dir = juce::File::createTempFile ("vq-tones-folder");
    ASSERT_TRUE (dir.createDirectory());
    const auto documents = dir.getChildFile ("Documents"), data = dir.getChildFile ("config");
    ASSERT_TRUE (documents.createDirectory());
    EXPECT_EQ (tonesFolderIn (documents, data), documents.getChildFile ("tones"));
    EXPECT_TRUE (documents.getChildFile ("tones").isDirectory());

    // A file in the way, or no documents folder: the application's data folder.
    const auto blocked = dir.getChildFile ("Blocked");
    ASSERT_TRUE (blocked.createDirectory());
    ASSERT_TRUE (blocked.getChildFile ("tones").replaceWithText ("not a folder"));
    EXPECT_EQ (tonesFolderIn (blocked, data), data.getChildFile ("Vandrel Quorvana").getChildFile ("tones"));
    EXPECT_EQ (tonesFolderIn (juce::File(), data), data.getChildFile ("Vandrel Quorvana").getChildFile ("tones"));
    dir.deleteRecursively();
}
