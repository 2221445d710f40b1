#include "io/SafeFile.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::vector<char> someBytes (size_t n, unsigned seed)
{
    std::vector<char> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (char) ((i * 131u + seed * 7u + (i >> 8)) & 0xff);
    return v;
}

juce::MemoryBlock contentOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m;
}

bool holds (const juce::File& f, const std::vector<char>& bytes)
{
    const auto m = contentOf (f);
    return m.getSize() == bytes.size() && (bytes.empty() || std::memcmp (m.getData(), bytes.data(), bytes.size()) == 0);
}

// Names in a folder, hidden ones included: a temporary left behind shows here.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// What lies at a path, without following a link: proves a refused target was left alone.
struct Identity
{
    bool exists = false;
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator== (const Identity& o) const { return exists == o.exists && inode == o.inode && mode == o.mode; }
};

Identity identityOf (const juce::File& f)
{
    struct stat s {};
    if (::lstat (f.getFullPathName().toRawUTF8(), &s) != 0)
        return {};
    return { true, s.st_ino, s.st_mode };
}

class SafeFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile ("vq_safe");
        ASSERT_TRUE (dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File dir;
};
} // namespace

TEST_F (SafeFile, WritesTheWholeContentAndLeavesNothingElse)
{
    const auto target = dir.getChildFile ("model.bin");
    const auto large = someBytes (100000, 1), small = someBytes (12288, 2);
    const std::vector<char> empty;

    // New file; then a shorter content over a longer one; then nothing at all.
    for (const auto* bytes : { &large, &small, &empty })
    {
        SCOPED_TRACE (bytes->size());
        const auto r = writeFileAtomically (target, bytes->data(), bytes->size());
        EXPECT_TRUE (r.ok()) << (int) r.error << " " << r.systemError;
        EXPECT_TRUE (holds (target, *bytes));
        EXPECT_EQ (namesIn (dir), juce::StringArray ("model.bin"));
    }
}

TEST_F (SafeFile, AFullDiskLeavesThePreviousFileAndReportsIt)
{
    const auto target = dir.getChildFile ("model.bin");
    const auto previous = someBytes (3000, 3), next = someBytes (12288, 4);

    // Limits below the size fail at the first write, part-way through it (a short write, then
    // EFBIG on the retry) or at the last byte; the exact size fits.
    struct Row { rlim_t limit; bool fits; };
    const Row rows[] = { { 0, false }, { 1, false }, { 4096, false }, { 5000, false }, { 12287, false }, { 12288, true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.limit);
        ASSERT_TRUE (writeFileAtomically (target, previous.data(), previous.size()).ok());

        FileWriteResult r;
        {
            FileSizeLimit disk (row.limit);
            ASSERT_TRUE (disk.applied);
            r = writeFileAtomically (target, next.data(), next.size());
        }
        EXPECT_EQ (namesIn (dir), juce::StringArray ("model.bin"));
        if (row.fits)
        {
            EXPECT_TRUE (r.ok());
            EXPECT_TRUE (holds (target, next));
            continue;
        }
        EXPECT_EQ (r.error, FileWriteError::writeFailed);
        EXPECT_EQ (r.systemError, EFBIG);
        EXPECT_TRUE (holds (target, previous));
    }
}

TEST_F (SafeFile, RefusesWhatIsNotARegularFileAndLeavesItAlone)
{
    const auto folder = dir.getChildFile ("X.vivod");
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile ("inside").replaceWithText ("kept");
    dir.getChildFile ("empty folder").createDirectory();
    const auto fifo = dir.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkToFolder = dir.getChildFile ("link to folder");
    ASSERT_TRUE (folder.createSymbolicLink (linkToFolder, true));
    const auto plainFile = dir.getChildFile ("plain");
    plainFile.replaceWithText ("x");

    struct Row { const char* label; juce::File target; FileWriteError error; int systemError; };
    const Row rows[] = {
        { "folder", folder, FileWriteError::isDirectory, 0 },
        { "empty folder", dir.getChildFile ("empty folder"), FileWriteError::isDirectory, 0 },
        { "link to a folder", linkToFolder, FileWriteError::isDirectory, 0 },
        { "fifo", fifo, FileWriteError::notRegular, 0 },
        { "device", juce::File ("/dev/full"), FileWriteError::notRegular, 0 },
        { "missing folder", dir.getChildFile ("nowhere/model.bin"), FileWriteError::cannotCreate, ENOENT },
        { "file as folder", plainFile.getChildFile ("model.bin"), FileWriteError::cannotCreate, ENOTDIR },
        { "no name", juce::File(), FileWriteError::noName, 0 },
    };
    const auto bytes = someBytes (100, 5);
    const auto namesBefore = namesIn (dir);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        const auto before = identityOf (row.target);
        const auto checked = checkWriteTarget (row.target);
        EXPECT_EQ (checked.error, row.error);
        EXPECT_EQ (checked.systemError, row.systemError);

        // The device is only checked: a write that slipped through would replace it.
        if (row.target.getFullPathName().startsWith ("/dev/"))
            continue;
        const auto written = writeFileAtomically (row.target, bytes.data(), bytes.size());
        EXPECT_EQ (written.error, row.error);
        EXPECT_EQ (written.systemError, row.systemError);
        EXPECT_TRUE (identityOf (row.target) == before);
    }
    EXPECT_EQ (namesIn (dir), namesBefore);
    EXPECT_EQ (folder.getChildFile ("inside").loadFileAsString(), "kept");
    EXPECT_EQ (plainFile.loadFileAsString(), "x");
}

TEST_F (SafeFile, ALinkToAFileIsWrittenThrough)
{
    const auto real = dir.getChildFile ("models").getChildFile ("amp.bin");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    real.replaceWithText ("old");
    const auto link = dir.getChildFile ("amp.bin");
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    const auto bytes = someBytes (5000, 6);
    ASSERT_TRUE (writeFileAtomically (link, bytes.data(), bytes.size()).ok());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (holds (real, bytes));
    EXPECT_EQ (namesIn (real.getParentDirectory()), juce::StringArray ("amp.bin"));
}

// A write killed part-way leaves a hidden file whose name says it is unfinished and whose writer
// it was; the next write to the same target clears away those of processes no longer running. Those of a
// running process, other targets' and names not of this kind stay.
TEST_F (SafeFile, TemporariesSayTheyAreUnfinishedAndTheNextWriteClearsAbandonedOnes)
{
    // The id of a process that has ended.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
        ::_exit (0);
    ASSERT_EQ (::waitpid (child, nullptr, 0), child);
    const auto dead = juce::String ((int) child), alive = juce::String ((int) ::getpid());

    const juce::StringArray abandoned { ".take.wav.unfinished-" + dead + "-0", ".take.wav.unfinished-" + dead + "-17" };
    const juce::StringArray kept { ".take.wav.unfinished-" + alive + "-99", ".other.wav.unfinished-" + dead + "-0",
                                   "take_temp1f2e3d.wav", ".take.wav.unfinished-" + dead, ".take.wav.unfinished-" + dead + "-x" };
    for (const auto& name : abandoned)
        dir.getChildFile (name).replaceWithText ("half a rendering");
    for (const auto& name : kept)
        dir.getChildFile (name).replaceWithText ("someone else's");

    const auto target = dir.getChildFile ("take.wav");
    {
        PendingFile pending (target);
        ASSERT_TRUE (pending.result().ok());
        EXPECT_TRUE (pending.file().getFileName().startsWith (".take.wav.unfinished-" + alive + "-"))
            << pending.file().getFileName();
        EXPECT_EQ (pending.file().getParentDirectory(), dir);
        for (const auto& name : abandoned)
            EXPECT_FALSE (dir.getChildFile (name).exists()) << name;
        // Written in pieces by another writer, then committed.
        ASSERT_TRUE (pending.file().appendText ("all of it"));
        EXPECT_FALSE (target.exists());
        ASSERT_TRUE (pending.commit().ok());
    }
    EXPECT_EQ (target.loadFileAsString(), "all of it");
    auto expected = kept;
    expected.add ("take.wav");
    expected.sort (false);
    EXPECT_EQ (namesIn (dir), expected);

    // Not committed: nothing is left, and the target is as it was.
    {
        PendingFile pending (target);
        ASSERT_TRUE (pending.file().appendText ("never finished"));
    }
    EXPECT_EQ (namesIn (dir), expected);
    EXPECT_EQ (target.loadFileAsString(), "all of it");

    // Through a link, the link stays and the file it names is replaced.
    const auto real = dir.getChildFile ("takes").getChildFile ("real.wav");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    real.replaceWithText ("old");
    const auto link = dir.getChildFile ("linked.wav");
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    {
        PendingFile pending (link);
        EXPECT_EQ (pending.file().getParentDirectory(), real.getParentDirectory());
        ASSERT_TRUE (pending.file().appendText ("new"));
        ASSERT_TRUE (pending.commit().ok());
    }
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "new");
    EXPECT_EQ (namesIn (real.getParentDirectory()), juce::StringArray ("real.wav"));

    // A target that cannot be written gives no file.
    PendingFile refused (dir.getChildFile ("nowhere/take.wav"));
    EXPECT_EQ (refused.result().error, FileWriteError::cannotCreate);
    EXPECT_EQ (refused.file(), juce::File());
}
