// Where the export's save dialog starts, and which files the track chooser shows. Both are
// decided without opening a dialog.
#include "editor/ExportDialog.h"
#include "editor/PluginEditor.h"
#include "io/LoadTrackThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class ScopedTempDir
{
public:
    ScopedTempDir() { dir.createDirectory(); }
    ~ScopedTempDir() { dir.deleteRecursively(); }
    const juce::File dir = juce::File::createTempFile ("vq-dialogs");
};
} // namespace

TEST (ExportFolder, AmpsInsideDocumentsMadeOnDemandOrHome)
{
    ScopedTempDir temp;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const auto docs = temp.dir.getChildFile ("Documents");
    ASSERT_TRUE (docs.createDirectory().wasOk());
    const auto amps = exportFolderIn (docs);
    EXPECT_TRUE (amps.isDirectory());
    // One real folder, joined with the platform's separator: never a name with a backslash in it.
    EXPECT_EQ (amps.getFullPathName(), docs.getFullPathName() + juce::File::getSeparatorString() + "amps");
    EXPECT_EQ (amps.getParentDirectory(), docs);
    EXPECT_EQ (docs.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);

    // An existing folder is used as it is.
    ASSERT_TRUE (amps.getChildFile ("clean.vivod").replaceWithText ("x"));
    EXPECT_EQ (exportFolderIn (docs), amps);
    EXPECT_TRUE (amps.getChildFile ("clean.vivod").existsAsFile());

    // A documents folder that does not exist yet is made with it.
    const auto fresh = temp.dir.getChildFile ("new/Documents");
    EXPECT_EQ (exportFolderIn (fresh), fresh.getChildFile ("amps"));
    EXPECT_TRUE (fresh.getChildFile ("amps").isDirectory());

    // A file called "amps" in the way is left alone, and so is an unknown documents folder.
    const auto blocked = temp.dir.getChildFile ("Blocked");
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    ASSERT_TRUE (blocked.getChildFile ("amps").replaceWithText ("not a folder"));
    EXPECT_EQ (exportFolderIn (blocked), home);
    EXPECT_EQ (blocked.getChildFile ("amps").loadFileAsString(), "not a folder");
    EXPECT_EQ (exportFolderIn (juce::File()), home);
}

#if ! JUCE_WINDOWS
// The documents folder comes from the user's home (and on Linux from the XDG folder list there).
TEST (ExportFolder, DefaultIsAmpsInTheUsersDocuments)
{
    ScopedTempDir temp;
    const juce::String savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    struct RestoreHome
    {
        juce::String home;
        ~RestoreHome() { setenv ("HOME", home.toRawUTF8(), 1); }
    } restore { savedHome };
    setenv ("HOME", temp.dir.getFullPathName().toRawUTF8(), 1);

    const auto expected = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("amps");
    ASSERT_TRUE (expected.isAChildOf (temp.dir)) << expected.getFullPathName();
    EXPECT_EQ (defaultExportFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());

   #if JUCE_LINUX
    const auto papers = temp.dir.getChildFile ("Papers");
    ASSERT_TRUE (papers.createDirectory().wasOk());
    ASSERT_TRUE (temp.dir.getChildFile (".config/user-dirs.dirs").create().wasOk());
    ASSERT_TRUE (temp.dir.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
    EXPECT_EQ (defaultExportFolder(), papers.getChildFile ("amps"));
    EXPECT_TRUE (papers.getChildFile ("amps").isDirectory());
   #endif
}
#endif

// GTK's dialogs apply each pattern case-sensitively, so the test does too.
static bool chooserShows (const juce::String& pattern, const juce::String& name)
{
    for (const auto& token : juce::StringArray::fromTokens (pattern, ";", {}))
        if (name.matchesWildcard (token.trim(), false))
            return true;
    return false;
}

TEST (TrackChooser, OffersEveryFormatTheImportDecodes)
{
    LoadTrackThread importer;   // never started: only its formats are used
    const auto& formats = importer.formatManager;
    const auto pattern = NewProjectAudioProcessorEditor::trackFilePattern (formats);

    struct Row { const char* name; bool shown; };
    const Row rows[] = {
        { "riff.wav", true }, { "riff.aif", true }, { "riff.aiff", true }, { "riff.flac", true },
        { "riff.ogg", true }, { "riff.mp3", true }, { "TAKE1.WAV", true }, { "Solo Take.FLAC", true },
        { "tone.vivod", false }, { "notes.txt", false }, { "riff.wav.txt", false }, { "wav", false },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ (chooserShows (pattern, r.name), r.shown) << r.name << " with " << pattern;
        // What the chooser shows is what the import finds a decoder for, and nothing else.
        EXPECT_EQ (formats.findFormatForFileExtension (juce::File::createFileWithoutCheckingPath (r.name).getFileExtension()) != nullptr,
                   r.shown) << r.name;
    }

    // Every extension of every decoder, whatever formats the platform registers.
    ASSERT_GT (formats.getNumKnownFormats(), 0);
    for (auto* format : formats)
        for (const auto& ext : format->getFileExtensions())
        {
            EXPECT_TRUE (chooserShows (pattern, "a" + ext.toLowerCase())) << ext;
            EXPECT_TRUE (chooserShows (pattern, "a" + ext.toUpperCase())) << ext;
        }
}
