#include "io/ModelExport.h"
#include "io/RecordWriter.h"
#include "io/VivodFile.h"
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace
{
uint32_t u32At (const uint8_t* p, int offset)
{
    return (uint32_t) p[offset] | ((uint32_t) p[offset + 1] << 8) | ((uint32_t) p[offset + 2] << 16) | ((uint32_t) p[offset + 3] << 24);
}

float floatAt (const uint8_t* p, int offset)
{
    const uint32_t bits = u32At (p, offset);
    float f;
    std::memcpy (&f, &bits, 4);
    return f;
}

vivod::Bytes unscrambled (vivod::Bytes file)
{
    vivod::scramble (file.data() + 20, 8236);
    return file;
}

// Pass-through pre-filters (type above 5) and a one-sample-delay FIR.
ChainDesign plainDesign (float drive)
{
    ChainDesign d;
    d.preHighPass.type = 6;
    d.preLowPass.type = 7;
    BiquadObjExec_compile (&d.preHighPass);
    BiquadObjExec_compile (&d.preLowPass);
    d.driveGain = drive;
    std::fill (std::begin (d.firTaps), std::end (d.firTaps), 0.0f);
    d.firTaps[firLength - 1] = 1.0f;
    return d;
}

std::vector<float> payloadFloats (const vivod::Bytes& plain, int offset)
{
    std::vector<float> v (firLength);
    for (int k = 0; k < firLength; ++k)
        v[(size_t) k] = floatAt (plain.data(), offset + 4 * k);
    return v;
}
} // namespace

TEST (ModelFile, LayoutOfHeaderRecordsAndTail)
{
    const auto file = vivod::build (plainDesign (2.0f), 0.75f);
    ASSERT_EQ (file.size(), 12288u);

    const uint8_t head[20] = { 0x40, 0x20, 0, 0, 0, 0, 0, 0, 'A', 'm', 'p', ' ', 'm', 'o', 'd', 'e', 'l', 0, 0, 0 };
    EXPECT_EQ (std::memcmp (file.data(), head, 20), 0);

    // Scrambled on disk: the first child's length does not show through.
    EXPECT_NE (u32At (file.data(), 20), 4108u);

    const auto plain = unscrambled (file);
    EXPECT_EQ (u32At (plain.data(), 20), 4108u);
    EXPECT_EQ (u32At (plain.data(), 24), 0u);
    EXPECT_EQ (std::memcmp (plain.data() + 28, "G1\0\0", 4), 0);
    EXPECT_EQ (u32At (plain.data(), 4128), 4108u);
    EXPECT_EQ (u32At (plain.data(), 4132), 0u);
    EXPECT_EQ (std::memcmp (plain.data() + 4136, "G2\0\0", 4), 0);
    EXPECT_EQ (u32At (plain.data(), 8236), 20u);
    EXPECT_EQ (std::memcmp (plain.data() + 8244, "nlmix\0\0\0", 8), 0);
    EXPECT_EQ (floatAt (plain.data(), 8252), 0.5f);

    int nonZeroTail = 0;
    for (int i = 8256; i < 12288; ++i)
        nonZeroTail += file[(size_t) i] != 0;
    EXPECT_EQ (nonZeroTail, 0);

    // Scrambling twice restores the file.
    EXPECT_EQ (unscrambled (plain), file);
}

TEST (ModelFile, ScrambleKeyStream)
{
    EXPECT_EQ (std::strlen (vivod::scrambleKey), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE (vivod::scrambleKey[i] >= 'a' && vivod::scrambleKey[i] <= 'z') << i;

    // On zeros the scramble yields the key stream itself: (key[i mod 32] - i x step) mod 256.
    std::vector<uint8_t> zeros (600, 0);
    vivod::scramble (zeros.data(), (uint32_t) zeros.size());
    for (int i : { 0, 1, 31, 32, 33, 255, 256, 599 })
        EXPECT_EQ (zeros[(size_t) i], (uint8_t) ((int) vivod::scrambleKey[i % 32] - i * (int) vivod::scrambleStep)) << i;
}

TEST (ModelFile, PassThroughFiltersAndDelayFir)
{
    const auto plain = unscrambled (vivod::build (plainDesign (3.5f), 0.125f));
    const auto g1 = payloadFloats (plain, 32);
    const auto g2 = payloadFloats (plain, 4140);
    EXPECT_EQ (g1[0], 3.5f);
    EXPECT_EQ (g2[0], 0.125f);
    int nonZero = 0;
    for (int k = 1; k < firLength; ++k)
        nonZero += (g1[(size_t) k] != 0.0f) + (g2[(size_t) k] != 0.0f);
    EXPECT_EQ (nonZero, 0);
}

TEST (ModelFile, G1IsTheFreshFilterCascadeAndG2TheFirInTimeOrder)
{
    ChainDesign d = plainDesign (5.0f);
    d.preHighPass = { 1, 0.0f, 250.0f, 0.707f };
    d.preLowPass = { 0, 0.0f, 6000.0f, 0.9f };
    BiquadObjExec_compile (&d.preHighPass);
    BiquadObjExec_compile (&d.preLowPass);
    // Running state must not leak into the file: the export designs fresh copies.
    d.preHighPass.s1 = 0.3f;
    d.preLowPass.s2 = -0.7f;
    for (int j = 0; j < firLength; ++j)
        d.firTaps[j] = 0.001f * (float) (j + 1);

    const auto plain = unscrambled (vivod::build (d, 2.0f));
    const auto g1 = payloadFloats (plain, 32);
    const auto g2 = payloadFloats (plain, 4140);

    // Reference: both biquads in direct form I, in double, from zero state.
    auto filter = [] (const BiquadObjExec& f, std::vector<double> x)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : x)
        {
            const double y = ((double) f.b0 * v + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2) / f.a0;
            x2 = x1; x1 = v; y2 = y1; y1 = y;
            v = y;
        }
        return x;
    };
    std::vector<double> impulse (firLength, 0.0);
    impulse[0] = 1.0;
    const auto reference = filter (d.preLowPass, filter (d.preHighPass, impulse));
    for (int k = 0; k < firLength; ++k)
        ASSERT_NEAR (g1[(size_t) k], 5.0 * reference[(size_t) k], 1e-5) << k;

    for (int k = 0; k < firLength; ++k)
        ASSERT_EQ (g2[(size_t) k], d.firTaps[firLength - 1 - k] * 2.0f) << k;
}

TEST (ModelFile, ModelExportReadsThePublishedDesignNotTheRunningRecords)
{
    auto model = std::make_unique<Quorvana>();
    model->trackTrim = 3.0f;
    // What the audio thread runs is its own business; the file follows what was published.
    model->preHighPass.type = 6;
    std::fill (std::begin (model->matchFir.coefficients), std::end (model->matchFir.coefficients), 7.0f);

    const auto file = vivod::build (*model);
    EXPECT_EQ (file, vivod::build (model->getPublishedDesign(), 3.0f));
    const auto g2 = payloadFloats (unscrambled (file), 4140);
    EXPECT_EQ (g2[0], 3.0f);
    EXPECT_EQ (g2[1], 0.0f);
}

TEST (RecordWriter, NamePaddingAndCut)
{
    struct Case { const char* name; uint32_t payloadOffset; };
    const Case cases[] = {
        { "", 12 }, { "a", 12 }, { "ab", 12 }, { "abc", 12 }, { "abcd", 16 },
        { "abcdefghijklmnopqrstuvw", 32 },          // 23 characters, the most kept
        { "abcdefghijklmnopqrstuvwxyz0123", 32 },   // cut to 23
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        uint8_t buffer[64];
        std::memset (buffer, 0xee, sizeof (buffer));
        const uint8_t payload[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
        RecordCursor cursor;
        serialize (buffer, c.name, payload, 8, &cursor);

        EXPECT_EQ (u32At (buffer, 0), c.payloadOffset + 8);
        EXPECT_EQ (u32At (buffer, 4), 0u);
        const size_t kept = std::min<size_t> (std::strlen (c.name), 23);
        EXPECT_EQ (std::memcmp (buffer + 8, c.name, kept), 0);
        for (uint32_t i = 8 + (uint32_t) kept; i < c.payloadOffset; ++i)
            EXPECT_EQ (buffer[i], 0) << i;
        EXPECT_EQ (std::memcmp (buffer + c.payloadOffset, payload, 8), 0);
        EXPECT_EQ (buffer[c.payloadOffset + 8], 0xee);

        EXPECT_EQ (cursor.record, buffer);
        EXPECT_EQ (cursor.payload, buffer + c.payloadOffset);
        EXPECT_EQ (cursor.end, buffer + c.payloadOffset + 8);
        EXPECT_EQ (cursor.parent, nullptr);
        EXPECT_EQ (cursor.totalLength, c.payloadOffset + 8);
        EXPECT_EQ (cursor.payloadLength, 8u);
    }
}

TEST (RecordWriter, ClosingAChildGrowsEveryAncestor)
{
    uint8_t buffer[128] {};
    RecordCursor root, middle, leaf;
    serialize (buffer, "root", nullptr, 0, &root);           // 16 bytes
    serialize (root.end, "mid", nullptr, 0, &middle);        // 12 bytes
    middle.parent = &root;
    closeRecord (middle);
    const uint32_t four = 0x01020304;
    serialize (middle.end, "leaf", &four, 4, &leaf);         // 20 bytes
    leaf.parent = &middle;
    closeRecord (leaf);

    EXPECT_EQ (u32At (buffer, 0), 48u);
    EXPECT_EQ (root.totalLength, 48u);
    EXPECT_EQ (root.payloadLength, 32u);
    EXPECT_EQ (root.end, buffer + 48);
    EXPECT_EQ (u32At (buffer, 16), 32u);
    EXPECT_EQ (middle.totalLength, 32u);
    EXPECT_EQ (middle.payloadLength, 20u);
    EXPECT_EQ (middle.end, buffer + 48);
}

class ModelExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = std::make_unique<Quorvana>();
        model->trackTrim = 0.5f;
        dir = juce::File::createTempFile ("vq_export");
        dir.createDirectory();
    }
    void TearDown() override { dir.deleteRecursively(); }

    std::unique_ptr<Quorvana> model;
    juce::File dir;
};

TEST_F (ModelExport, ExtensionIsAddedUnlessPresent)
{
    const std::pair<const char*, const char*> cases[] = {
        { "amp", "amp.vivod" },           { "amp.txt", "amp.txt.vivod" },   { "amp.vivod", "amp.vivod" },
        { "AMP.Vivod", "AMP.Vivod" },     { "my.amp.wav", "my.amp.wav.vivod" }, { "amp.vivod.txt", "amp.vivod.txt.vivod" },
        { "amp.viv", "amp.viv.vivod" },   { "amp.", "amp..vivod" },
    };
    for (const auto& [typed, saved] : cases)
    {
        SCOPED_TRACE (typed);
        EXPECT_EQ (modelFileFor (dir.getChildFile (typed)), dir.getChildFile (saved));
    }
}

TEST_F (ModelExport, WritesTheFileWhereTheChooserSays)
{
    int failures = 0;
    const auto chosen = dir.getChildFile ("lead tone.txt");
    dir.getChildFile ("lead tone.txt.vivod").replaceWithText ("an older file");

    // The bytes are taken when the command runs, not when the user has picked a name.
    std::function<void (const juce::File&)> pending;
    exportModel (*model, [&] (auto writeTo) { pending = writeTo; }, [&] (auto) { ++failures; });
    model->trackTrim = 9.0f;
    ASSERT_TRUE (pending != nullptr);
    pending (chosen);

    juce::MemoryBlock written;
    ASSERT_TRUE (dir.getChildFile ("lead tone.txt.vivod").loadFileAsData (written));
    ASSERT_EQ (written.getSize(), 12288u);
    model->trackTrim = 0.5f;
    const auto expected = vivod::build (*model);
    EXPECT_EQ (std::memcmp (written.getData(), expected.data(), expected.size()), 0);
    EXPECT_FALSE (chosen.exists());
    EXPECT_EQ (failures, 0);

    // Cancelled: the chooser never calls back; nothing written, nothing reported.
    const auto before = dir.getNumberOfChildFiles (juce::File::findFiles);
    exportModel (*model, [] (auto) {}, [&] (auto) { ++failures; });
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), before);
    EXPECT_EQ (failures, 0);
}

TEST_F (ModelExport, RefusesAModelWhoseFileWouldNotBeFinite)
{
    // Taps of 1e20 times a track trim of 1e20 overflow, as do the trims themselves here.
    std::vector<ModelCell> loud ((size_t) (vq::driveRows * vq::freqColumns));
    for (int i = 0; i < (int) loud.size(); ++i)
    {
        loud[(size_t) i].driveKey = vq::driveForPosition ((float) (i / vq::freqColumns) / 31.0f);
        loud[(size_t) i].freqKey = vq::frequencyForPosition ((float) (i % vq::freqColumns) / 15.0f);
        loud[(size_t) i].firTaps[firLength - 1] = 1.0e20f;
    }
    const struct { const char* name; std::function<void (Quorvana&)> make; bool refused; } rows[] = {
        { "an infinite track trim", [] (Quorvana& m) { m.trackTrim = std::numeric_limits<float>::infinity(); }, true },
        { "a NaN track trim", [] (Quorvana& m) { m.trackTrim = std::numeric_limits<float>::quiet_NaN(); }, true },
        { "taps times the trim past the float range", [&] (Quorvana& m) { m.installModel (loud.data(), 1.0f, 1.0e20f, 100.0f, 300.0f); }, true },
        { "the same taps at a trim of 1e17", [&] (Quorvana& m) { m.installModel (loud.data(), 1.0f, 1.0e17f, 100.0f, 300.0f); }, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto m = std::make_unique<Quorvana>();
        row.make (*m);
        int asked = 0, failures = 0;
        const bool started = exportModel (*m, [&] (auto writeTo) { ++asked; writeTo (dir.getChildFile ("amp")); }, [&] (auto) { ++failures; });
        EXPECT_EQ (started, ! row.refused);
        EXPECT_EQ (asked, row.refused ? 0 : 1);
        EXPECT_EQ (failures, 0);
        EXPECT_EQ (dir.getChildFile ("amp.vivod").existsAsFile(), ! row.refused);
        dir.getChildFile ("amp.vivod").deleteFile();
    }
}

TEST_F (ModelExport, AFullDiskIsReportedAndKeepsTheOlderModel)
{
    const auto target = dir.getChildFile ("amp.vivod");
    target.replaceWithText ("an older model");
    std::vector<FileWriteResult> failures;
    {
        FileSizeLimit disk (8192);
        ASSERT_TRUE (disk.applied);
        exportModel (*model, [&] (auto writeTo) { writeTo (dir.getChildFile ("amp")); },
                     [&] (const FileWriteResult& why) { failures.push_back (why); });
    }
    ASSERT_EQ (failures.size(), 1u);
    EXPECT_EQ (failures[0].error, FileWriteError::writeFailed);
    EXPECT_EQ (failures[0].systemError, EFBIG);
    EXPECT_EQ (target.loadFileAsString(), "an older model");
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (ModelExport, RefusesNamesThatAreNotRegularFiles)
{
    // A folder named as the model file, and one under the name as typed.
    for (const char* folder : { "X.vivod", "Y" })
    {
        ASSERT_TRUE (dir.getChildFile (folder).createDirectory());
        dir.getChildFile (folder).getChildFile ("inside").replaceWithText ("kept");
    }
    const auto fifo = dir.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto blocker = dir.getChildFile ("not a folder");
    blocker.replaceWithText ("x");

    struct Row { juce::File chosen; FileWriteError error; };
    const Row rows[] = {
        { dir.getChildFile ("X"), FileWriteError::isDirectory },
        { dir.getChildFile ("X.vivod"), FileWriteError::isDirectory },
        { dir.getChildFile ("Y"), FileWriteError::isDirectory },
        { fifo, FileWriteError::notRegular },
        { blocker.getChildFile ("amp"), FileWriteError::cannotCreate },
        { juce::File(), FileWriteError::noName },
    };
    const auto namesBefore = dir.findChildFiles (juce::File::findFilesAndDirectories, true);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.chosen.getFullPathName());
        EXPECT_EQ (checkModelTarget (row.chosen).error, row.error);
        std::vector<FileWriteResult> failures;
        exportModel (*model, [&] (auto writeTo) { writeTo (row.chosen); },
                     [&] (const FileWriteResult& why) { failures.push_back (why); });
        ASSERT_EQ (failures.size(), 1u);
        EXPECT_EQ (failures[0].error, row.error);
    }
    EXPECT_EQ (dir.findChildFiles (juce::File::findFilesAndDirectories, true), namesBefore);
    EXPECT_TRUE (dir.getChildFile ("X.vivod").isDirectory());
    EXPECT_EQ (dir.getChildFile ("X.vivod/inside").loadFileAsString(), "kept");
    EXPECT_FALSE (dir.getChildFile ("pipe.vivod").exists());

    // The name as typed is a device: refused, where the old rule wrote "/dev/full.vivod". Only
    // checked, as a write that slipped through would land in /dev.
    EXPECT_EQ (checkModelTarget (juce::File ("/dev/full")).error, FileWriteError::notRegular);
}
