/*
 * Tests the saved-state codec: encodeState writes a SavedState as a 20-byte header (the magic
 * "VQST", version, compressed flag, payload size, checksum) followed by the payload, and
 * decodeState reads it back or refuses it with a StateError. captureState and applyState carry the
 * state between a Quorvana engine and a SavedState, so round trips are checked through an engine
 * as well as through bytes. The helpers build blobs by hand: version-1 blobs, byte-patched copies
 * and blobs with tagged version-3 fields appended. Each edit rewrites the size and checksum so
 * that it gets past the header checks to the value checks. Every refusal must be all-or-nothing:
 * the output keeps a sentinel drive of 42 and gets no table.
 */
#include "analysis/model_fit.h"
#include "engine/saved_state.h"
#include "support/trained_table.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace
{
// Repeatable taps no larger than 0.01 in size that vary with row, column and tap index, so a table
// can be rebuilt and compared byte for byte.
float tapOf (int r, int c, int i) { return std::sin ((float) (r * 31 + c * 7 + i)) * 0.01f; }

// An engine with a filled table and every saved control set to its own value. modelEnabled 0 and
// loopPlayback 1 give the two flags opposite values, so a swap between them would show.
std::unique_ptr<Quorvana> trainedModel()
{
    auto q = std::make_unique<Quorvana>();
    fillTrainedTable (*q, tapOf);
    q->inputTrim = 3.5f;
    q->trackTrim = 0.75f;
    q->distortionCategory = 1;
    // The drive is not read back as 123.456: the tests compare it with the published design's
    // driveGain. The frequency of 321 is expected back exactly.
    q->setModelParameters (123.456f, 321.0f);
    q->outputVolume = 1.7f;
    q->trackVolume = 0.4f;
    q->loopPlayback = 1;
    q->modelEnabled = 0;
    return q;
}

// Records a failure if decodeState refuses, but still returns whatever it left in s, so callers
// that need the table assert on it themselves.
SavedState decoded (const juce::MemoryBlock& blob)
{
    SavedState s;
    EXPECT_EQ (decodeState (blob.getData(), blob.getSize(), s), StateError::none);
    return s;
}

// The blob a version-1 engine wrote for a state without a map: the payload without version 2's
// tail (the fit and the map's flag), deflated unless asked not to, as those engines saved.
juce::MemoryBlock versionOneBlob (const SavedState& s, bool deflate = true)
{
    // Written uncompressed, so the payload sits verbatim after the 20-byte header and can be cut
    // from it.
    const auto v2 = encodeState (s, false);
    const void* payload = (const char*) v2.getData() + 20;
    // The last 8 bytes are version 2's fit and map flag. Dropping them gives a version-1 payload
    // only while s has no match map, since a map would follow them.
    const size_t size = v2.getSize() - 20 - 8;
    juce::MemoryBlock body;
    if (deflate)
    {
        juce::MemoryOutputStream deflated (body, false);
        // Raw deflate at level 9, with no gzip or zlib wrapper around it.
        juce::GZIPCompressorOutputStream zip (deflated, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        zip.write (payload, size);
        // The streams close at the end of this block, so body holds the whole deflated stream
        // before it is copied out below.
        zip.flush();
    }
    else
    {
        body.append (payload, size);
    }
    juce::MemoryOutputStream out;
    // Header ints are written little-endian by writeInt. The size field holds the uncompressed
    // payload's length, not the deflated body's.
    out.write ("VQST", 4);
    out.writeInt (1);
    out.writeInt (deflate ? 1 : 0);
    out.writeInt ((int) size);
    // crc32 (0, Z_NULL, 0) yields zlib's starting value. The checksum covers the payload before
    // deflating, not the bytes stored after the header.
    out.writeInt ((int) crc32 (crc32 (0L, Z_NULL, 0), (const Bytef*) payload, (uInt) size));
    out.write (body.getData(), body.getSize());
    return out.getMemoryBlock();
}

// Rewrites the header's checksum so a change inside the payload reaches the value checks.
void resign (juce::MemoryBlock& blob)
{
    auto* b = (uint8_t*) blob.getData();
    // Hashes every stored byte after the header. These are the payload only in an uncompressed
    // blob, so this helper is used here only on those.
    const uint32_t crc = (uint32_t) crc32 (crc32 (0L, Z_NULL, 0), b + 20, (uInt) (blob.getSize() - 20));
    // Stored least significant byte first in bytes 16 to 19. The version at byte 4 lies outside
    // the checksummed bytes.
    for (int i = 0; i < 4; ++i)
        b[16 + i] = (uint8_t) (crc >> (8 * i));
}
} // namespace

TEST (SavedState, RoundTripKeepsEveryValueExactly)
{
    auto q = trainedModel();
    auto s = captureState (*q);
    s.trackPath = "/music/Reference Riff.flac";
    s.trackSize = 1234567;
    s.trackModified = 1765500000123;
    // The deflated form and the stored form must each give back the same state.
    for (const bool compress : { true, false })
    {
        SCOPED_TRACE (compress);
        const auto back = decoded (encodeState (s, compress));
        EXPECT_TRUE (back.modelReady);
        EXPECT_FALSE (back.modelEnabled);
        EXPECT_TRUE (back.loopPlayback);
        EXPECT_EQ (back.category, 1);
        EXPECT_EQ (back.drive, q->getPublishedDesign().driveGain);
        EXPECT_EQ (back.frequency, 321.0f);
        EXPECT_EQ (back.outputVolume, 1.7f);
        EXPECT_EQ (back.trackVolume, 0.4f);
        EXPECT_EQ (back.inputTrim, 3.5f);
        EXPECT_EQ (back.trackTrim, 0.75f);
        EXPECT_EQ (back.trackPath, s.trackPath);
        EXPECT_EQ (back.trackSize, 1234567);
        EXPECT_EQ (back.trackModified, 1765500000123);
        ASSERT_NE (back.table, nullptr);
        // The whole table, keys and taps, must come back to the bit, so any rounding on the way
        // fails here.
        EXPECT_EQ (std::memcmp (back.table.get(), s.table.get(), sizeof (ModelCell) * SavedState::cellCount), 0);
    }

    // The fit and the match map, since version 2.
    s.fit = FitMode::classic;
    s.matchMap = std::make_unique<MatchMap>();
    // Each deviation gets its own value within ±3 dB, so a shifted or transposed map would not
    // compare equal.
    for (int m = 0; m < vq::driveRows; ++m)
        for (int n = 0; n < vq::freqColumns; ++n)
            for (int b = 0; b < matchBandCount; ++b)
                s.matchMap->deviationDb[m][n][b] = std::sin ((float) (m * 100 + n * 7 + b)) * 3.0f;
    for (const bool compress : { true, false })
    {
        const auto back = decoded (encodeState (s, compress));
        EXPECT_EQ (back.fit, FitMode::classic);
        ASSERT_NE (back.matchMap, nullptr);
        EXPECT_TRUE (back.matchMap->ready);
        EXPECT_EQ (std::memcmp (back.matchMap->deviationDb, s.matchMap->deviationDb, sizeof (s.matchMap->deviationDb)), 0);
        ASSERT_NE (back.table, nullptr);
    }
    // Through an engine: the map is installed with the table, saved again as it came, and goes
    // with the model when it is cleared.
    auto withMap = std::make_unique<Quorvana>();
    // The fit, table and map are installed together into an engine that had none.
    applyState (decoded (encodeState (s)), *withMap);
    EXPECT_EQ (withMap->fitMode.load(), FitMode::classic);
    MatchMap installed;
    ASSERT_TRUE (withMap->copyMatchMap (installed));
    EXPECT_EQ (std::memcmp (installed.deviationDb, s.matchMap->deviationDb, sizeof (installed.deviationDb)), 0);
    const auto again = captureState (*withMap);
    EXPECT_EQ (again.fit, FitMode::classic);
    ASSERT_NE (again.matchMap, nullptr);
    EXPECT_EQ (std::memcmp (again.matchMap->deviationDb, s.matchMap->deviationDb, sizeof (installed.deviationDb)), 0);
    // Clearing the model must drop the map too, so a later save carries no map without its table.
    withMap->clearModel();
    EXPECT_FALSE (withMap->copyMatchMap (installed));
    EXPECT_EQ (captureState (*withMap).matchMap, nullptr);

    // Without a map, the fit still round trips on its own.
    s.matchMap.reset();
    s.fit = FitMode::refined;
    EXPECT_EQ (decoded (encodeState (s)).fit, FitMode::refined);
    EXPECT_EQ (decoded (encodeState (s)).matchMap, nullptr);

    // Applied to a fresh engine, the published design is the saved one to the bit.
    auto fresh = std::make_unique<Quorvana>();
    // Applying the saved state must rebuild the same taps, drive gain and filter coefficients, to
    // the bit, as the engine the state came from.
    applyState (decoded (encodeState (s)), *fresh);
    const auto a = q->getPublishedDesign(), b = fresh->getPublishedDesign();
    EXPECT_EQ (std::memcmp (a.firTaps, b.firTaps, sizeof (a.firTaps)), 0);
    EXPECT_EQ (a.driveGain, b.driveGain);
    EXPECT_EQ (a.preHighPass.b0, b.preHighPass.b0);
    EXPECT_EQ (a.preLowPass.a1, b.preLowPass.a1);
    EXPECT_EQ (fresh->modelReady.load(), 1);
    EXPECT_EQ (fresh->modelEnabled.load(), 0);

    // An engine without a model saves and restores as one.
    auto empty = std::make_unique<Quorvana>();
    // An engine never given a table saves modelReady false and a null table.
    const auto none = decoded (encodeState (captureState (*empty)));
    EXPECT_FALSE (none.modelReady);
    EXPECT_EQ (none.table, nullptr);
    // Applied over an engine that holds a model, the empty state clears it. A last tap of 1.0 is
    // what the test expects of an engine without a model.
    applyState (none, *fresh);
    EXPECT_EQ (fresh->modelReady.load(), 0);
    EXPECT_EQ (fresh->getPublishedDesign().firTaps[firLength - 1], 1.0f);
}

TEST (SavedState, VersionOneBlobsStillRead)
{
    // A version-1 blob is a version-2 payload without its last 8 bytes (no map): rewritten so.
    auto q = trainedModel();
    for (const bool withTable : { true, false })
    {
        SCOPED_TRACE (withTable ? "a model" : "no model");
        auto empty = std::make_unique<Quorvana>();
        auto s = captureState (withTable ? *q : *empty);
        // Encoded uncompressed so its bytes can be cut and edited in place.
        const auto v2 = encodeState (s, false);
        juce::MemoryBlock v1 (v2.getData(), v2.getSize() - 8);
        auto* b = (uint8_t*) v1.getData();
        b[4] = 1;
        // The size at bytes 12 to 15 must count the shortened payload, and the checksum is then
        // recomputed over it.
        const uint32_t size = (uint32_t) (v1.getSize() - 20);
        for (int i = 0; i < 4; ++i)
            b[12 + i] = (uint8_t) (size >> (8 * i));
        resign (v1);
        const auto back = decoded (v1);
        // A version-1 blob carries no fit, so the decoder reports classic.
        EXPECT_EQ (back.fit, FitMode::classic);
        EXPECT_EQ (back.matchMap, nullptr);
        EXPECT_EQ (back.modelReady, withTable);
        EXPECT_EQ (back.table != nullptr, withTable);
        EXPECT_EQ (back.drive, s.drive);
    }
}

TEST (SavedState, BadBlobsAreRefusedWholeAndChangeNothing)
{
    auto q = trainedModel();
    const auto good = encodeState (captureState (*q), false);
    const auto goodDeflated = encodeState (captureState (*q), true);
    // Each case edits its own copy, so every case starts from the same good bytes.
    auto patched = [&] (const juce::MemoryBlock& from, std::function<void (juce::MemoryBlock&)> edit)
    {
        juce::MemoryBlock b (from);
        edit (b);
        return b;
    };
    auto floatAt = [] (juce::MemoryBlock& b, size_t offset, float v) { std::memcpy ((char*) b.getData() + offset, &v, 4); };
    // Payload: flags, category, six floats, region, path length, (no path), size, time.
    constexpr size_t payload = 20, tableStart = payload + 4 + 4 + 24 + 8 + 4 + 16;

    // The version-2 tail of a blob with a map: fit, flag, then the map at the very end.
    auto withMap = captureState (*q);
    withMap.matchMap = std::make_unique<MatchMap>();
    const auto goodMap = encodeState (withMap, false);
    // Offset of the fit in goodMap: the map fills the last sizeof (deviationDb) bytes, with the
    // fit and flag in the 8 before them.
    const size_t tail = goodMap.getSize() - sizeof (MatchMap::deviationDb) - 8;
    auto intAt = [] (juce::MemoryBlock& b, size_t offset, int32_t v) { std::memcpy ((char*) b.getData() + offset, &v, 4); };

    // Cell i's keys and taps, and the volumes and trims, in a blob without a path.
    constexpr size_t cellBytes = (2 + firLength) * 4;
    // A cell is two float keys, drive then frequency, followed by firLength taps, so tap t sits 8
    // + 4t bytes into its cell. For example, cell 0, tap 10 lies at tableStart + 48, which the NaN
    // case below writes.
    auto tapAt = [&] (juce::MemoryBlock& b, int cell, int tap, float v) { floatAt (b, tableStart + (size_t) cell * cellBytes + 8 + 4 * (size_t) tap, v); };
    auto keysAt = [&] (juce::MemoryBlock& b, int cell, float drive, float frequency)
    {
        floatAt (b, tableStart + (size_t) cell * cellBytes, drive);
        floatAt (b, tableStart + (size_t) cell * cellBytes + 4, frequency);
    };
    // The six floats follow the flags and category: drive at payload + 8, then frequency, the two
    // volumes and the two trims, 4 bytes apart.
    constexpr size_t frequencyAt = payload + 12, outputVolumeAt = payload + 16, trackVolumeAt = payload + 20,
                     inputTrimAt = payload + 24, trackTrimAt = payload + 28;
    const int corner = vq::freqColumns - 1;   // Distortion 0, Detail 1: the cell with the largest taps

    // A state saved before the level guard: version 1, deflated, classic, no map, with the taps
    // as loud as the fit then left them. The guard took 20 dB and more off a tone over a noise
    // floor, and the most hostile training we could make without it reached 1.7e5 in the corner
    // cell, with an input trim of 24 (playing at -20 dBFS).
    auto preGuard = captureState (*q);
    // Taps scaled tenfold, with one corner tap at 1.7e5, stay under the tap bound, which the cases
    // below place between 9e5 and 1.01e6.
    for (int i = 0; i < SavedState::cellCount; ++i)
        for (float& tap : preGuard.table[(size_t) i].firTaps)
            tap *= 10.0f;
    preGuard.table[(size_t) corner].firTaps[firLength - 20] = 1.7e5f;
    preGuard.inputTrim = 24.3f;
    preGuard.trackTrim = 6.91f;
    // With a path and region set, this payload is longer than good's, so the table offsets used
    // for good do not apply to it.
    preGuard.trackPath = "/music/riff.wav";
    preGuard.regionStart = 44100;
    preGuard.regionEnd = 441000;

    // Each case names a blob and the single error decodeState must return. Accepted ones cover the
    // edges of each bound, and refused ones lie just past them.
    const struct { const char* name; juce::MemoryBlock blob; StateError expected; } cases[] = {
        // What training and the controls make, and states saved before their bounds, still load.
        { "version 1 from before the level guard", versionOneBlob (preGuard), StateError::none },
        { "volumes at the sliders' top", patched (good, [&] (auto& b)
          { floatAt (b, outputVolumeAt, vq::gainForVolumePosition (1.0f)); floatAt (b, trackVolumeAt, vq::gainForVolumePosition (1.0f)); resign (b); }), StateError::none },
        { "trims at the largest a training makes", patched (good, [&] (auto& b)
          { floatAt (b, inputTrimAt, largestInputTrim); floatAt (b, trackTrimAt, largestTrackTrim); resign (b); }), StateError::none },
        { "a tap of 9e5", patched (good, [&] (auto& b) { tapAt (b, corner, 500, -9.0e5f); resign (b); }), StateError::none },
        { "keys 5e-5 off the grid", patched (good, [&] (auto& b)
          { keysAt (b, 17, vq::driveForPosition (1.0f / 31.0f) * 1.00005f, vq::frequencyForPosition (1.0f / 15.0f) * 0.99995f); resign (b); }),
          StateError::none },
        // Nothing louder than any training made, and nothing that overflows.
        { "a tap of 1e38", patched (good, [&] (auto& b) { tapAt (b, 40, 1000, 1.0e38f); resign (b); }), StateError::badValue },
        { "a tap of 1.01e6", patched (good, [&] (auto& b) { tapAt (b, corner, 500, -1.01e6f); resign (b); }), StateError::badValue },
        { "output volume 16", patched (good, [&] (auto& b) { floatAt (b, outputVolumeAt, 16.0f); resign (b); }), StateError::badValue },
        { "track volume +12.1 dB", patched (good, [&] (auto& b) { floatAt (b, trackVolumeAt, 4.03f); resign (b); }), StateError::badValue },
        { "input trim 1e30", patched (good, [&] (auto& b) { floatAt (b, inputTrimAt, 1.0e30f); resign (b); }), StateError::badValue },
        { "track trim 1e30", patched (good, [&] (auto& b) { floatAt (b, trackTrimAt, 1.0e30f); resign (b); }), StateError::badValue },
        { "input trim 10.1 times the largest", patched (good, [&] (auto& b) { floatAt (b, inputTrimAt, 10.1f * largestInputTrim); resign (b); }),
          StateError::badValue },
        { "Detail frequency 20 Hz", patched (good, [&] (auto& b) { floatAt (b, frequencyAt, 20.0f); resign (b); }), StateError::badValue },
        { "frequency keys rising but bunched at 60 Hz", patched (good, [&] (auto& b)
          {
              // From column 1 on, every frequency key is only 0.001 above the last. The keys still
              // rise, but they are too close together to be the grid, so the blob is refused.
              for (int c = 1; c < vq::freqColumns; ++c)
                  keysAt (b, c, vq::driveForPosition (0.0f), 60.0f + 0.001f * (float) c);
              resign (b);
          }), StateError::badValue },
        { "a drive key 2e-4 off the grid", patched (good, [&] (auto& b)
          { keysAt (b, 17, vq::driveForPosition (1.0f / 31.0f) * 1.0002f, vq::frequencyForPosition (1.0f / 15.0f)); resign (b); }),
          StateError::badValue },
        { "deflated, with trailing bytes", patched (goodDeflated, [] (auto& b) { b.append ("xx", 2); }), StateError::corrupt },
        { "fit 7", patched (goodMap, [&] (auto& b) { intAt (b, tail, 7); resign (b); }), StateError::badValue },
        { "map flag 2", patched (goodMap, [&] (auto& b) { intAt (b, tail + 4, 2); resign (b); }), StateError::badValue },
        { "NaN in the map", patched (goodMap, [&] (auto& b) { floatAt (b, goodMap.getSize() - 4, std::numeric_limits<float>::quiet_NaN()); resign (b); }), StateError::badValue },
        { "cut in the map, sizes made to agree", patched (juce::MemoryBlock (goodMap.getData(), goodMap.getSize() - 100), [&] (auto& b)
          { intAt (b, 12, (int32_t) (b.getSize() - 20)); resign (b); }), StateError::truncated },
        { "empty", juce::MemoryBlock(), StateError::truncated },
        { "header only", juce::MemoryBlock (good.getData(), 20), StateError::truncated },
        { "cut in the table", juce::MemoryBlock (good.getData(), good.getSize() - 100), StateError::truncated },
        { "cut deflated", juce::MemoryBlock (goodDeflated.getData(), goodDeflated.getSize() / 2), StateError::corrupt },
        { "another plug-in's", patched (good, [] (auto& b) { b[0] = 'X'; }), StateError::foreign },
        { "plain text", juce::MemoryBlock ("<xml version=1/> something else entirely", 40), StateError::foreign },
        { "future version", patched (good, [] (auto& b) { b[4] = 4; }), StateError::futureVersion },
        { "flipped byte", patched (good, [] (auto& b) { b[3000] ^= 1; }), StateError::corrupt },
        { "flipped deflated byte", patched (goodDeflated, [] (auto& b) { b[200] ^= 0x55; }), StateError::corrupt },
        { "trailing bytes", patched (good, [] (auto& b) { b.append ("xx", 2); }), StateError::corrupt },
        { "NaN tap", patched (good, [&] (auto& b) { floatAt (b, tableStart + 8 + 40, std::numeric_limits<float>::quiet_NaN()); resign (b); }), StateError::badValue },
        { "keys out of order", patched (good, [&] (auto& b) { floatAt (b, tableStart + 4, 1000.0f); resign (b); }), StateError::badValue },
        { "category 7", patched (good, [&] (auto& b) { b[payload + 4] = 7; resign (b); }), StateError::badValue },
        { "infinite volume", patched (good, [&] (auto& b) { floatAt (b, payload + 16, std::numeric_limits<float>::infinity()); resign (b); }), StateError::badValue },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SavedState out;
        // 42 is a sentinel: a refused blob must not write any field, not even those read before
        // the fault.
        out.drive = 42.0f;
        EXPECT_EQ (decodeState (c.blob.getData(), c.blob.getSize(), out), c.expected);
        if (c.expected == StateError::none)
        {
            // An accepted blob must carry its table.
            EXPECT_NE (out.table, nullptr);
            continue;
        }
        EXPECT_EQ (out.drive, 42.0f);
        EXPECT_EQ (out.table, nullptr);
    }

    // The state from before the level guard plays its taps as saved, and saves again as one
    // that loads.
    const auto old = decoded (versionOneBlob (preGuard));
    // A version-1 blob reads as classic with no map, and its loud taps are kept as saved rather
    // than scaled down.
    EXPECT_EQ (old.fit, FitMode::classic);
    EXPECT_EQ (old.matchMap, nullptr);
    EXPECT_EQ (old.trackPath, preGuard.trackPath);
    EXPECT_EQ (old.regionEnd, 441000);
    ASSERT_NE (old.table, nullptr);
    EXPECT_EQ (std::memcmp (old.table.get(), preGuard.table.get(), sizeof (ModelCell) * SavedState::cellCount), 0);
    auto engine = std::make_unique<Quorvana>();
    // Installing the old state keeps its input trim of 24.3.
    applyState (old, *engine);
    EXPECT_EQ (engine->modelReady.load(), 1);
    EXPECT_EQ (engine->inputTrim.load(), 24.3f);
    // Captured and encoded again, the corner tap of 1.7e5 must still pass the value checks and
    // come back unchanged.
    const auto again = decoded (encodeState (captureState (*engine)));
    ASSERT_NE (again.table, nullptr);
    EXPECT_EQ (again.table[(size_t) corner].firTaps[firLength - 20], 1.7e5f);
}

namespace
{
// One tagged field as version 3 writes it: tag, length, bytes.
juce::MemoryBlock field (const char* tag, const void* data, size_t size)
{
    // The length is a little-endian int that counts only the data bytes, not the tag or the length
    // itself.
    juce::MemoryOutputStream out;
    out.write (tag, 4);
    out.writeInt ((int) size);
    out.write (data, size);
    return out.getMemoryBlock();
}
// Scalars are copied in host byte order; the int64 overload gives an 8-byte field.
juce::MemoryBlock field (const char* tag, float v) { return field (tag, &v, 4); }
juce::MemoryBlock field (const char* tag, int32_t v) { return field (tag, &v, 4); }
juce::MemoryBlock field (const char* tag, int64_t v) { return field (tag, &v, 8); }
// The string's bytes without its terminator, so an empty string gives a field of length 0.
juce::MemoryBlock field (const char* tag, const char* utf8) { return field (tag, utf8, std::strlen (utf8)); }
juce::MemoryBlock mapField (float last)
{
    // A full new-playing map of cellCount × matchBandCount floats, all 1.5 except the last, which
    // the cases set on either side of the checks.
    std::vector<float> d ((size_t) SavedState::cellCount * matchBandCount, 1.5f);
    d.back() = last;
    return field ("MAPN", d.data(), d.size() * 4);
}

// A plain blob with bytes added at its payload's end, its size and checksum made to agree.
juce::MemoryBlock appended (const juce::MemoryBlock& plain, std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock b (plain);
    for (const auto& part : parts)
        b.append (part.getData(), part.getSize());
    // The size field is rewritten to count every byte after the header, the appended fields
    // included.
    const uint32_t size = (uint32_t) (b.getSize() - 20);
    for (int i = 0; i < 4; ++i)
        ((uint8_t*) b.getData())[12 + i] = (uint8_t) (size >> (8 * i));
    // The checksum is recomputed over the stored bytes, so this helper fits only an uncompressed
    // blob.
    resign (b);
    return b;
}

std::unique_ptr<MatchMap> mapOf (float scale)
{
    auto map = std::make_unique<MatchMap>();
    for (int m = 0; m < vq::driveRows; ++m)
        for (int n = 0; n < vq::freqColumns; ++n)
            for (int b = 0; b < matchBandCount; ++b)
                map->deviationDb[m][n][b] = std::cos ((float) (m * 50 + n * 3 + b)) * scale;
    // Marked ready, as a map handed to the encoder is expected to be.
    map->ready = true;
    return map;
}
} // namespace

TEST (SavedState, VersionThreeFieldsRoundTripAndSurviveASession)
{
    auto q = trainedModel();
    auto s = captureState (*q);
    s.trackPath = "/music/riff.wav";
    s.regionStart = 1000;
    s.regionEnd = 200000;
    s.trackLength = 441000;
    s.toneName = juce::String::fromUTF8 ("Crunch f\xc3\xbcr den Refrain");
    s.toneDate = 1765500000123;
    s.windowScale = 1.5f;
    s.trackChannel = vq::ChannelChoice::side;
    s.trackChannelAutomatic = true;
    s.fit = lastFitMode;   // every fit the enum has, up to its last
    s.matchMap = mapOf (2.0f);
    s.matchMap->figure = MatchFigureKind::newPlaying;
    // The second map is scaled differently from the first, so the two cannot be confused on the
    // way back.
    s.newPlayingMap = mapOf (6.0f);
    for (const bool compress : { false, true })
    {
        SCOPED_TRACE (compress);
        const auto blob = encodeState (s, compress);
        // With these fields set, the version byte must read 3.
        EXPECT_EQ (((const uint8_t*) blob.getData())[4], 3);
        const auto back = decoded (blob);
        EXPECT_EQ (back.toneName, s.toneName);
        EXPECT_EQ (back.toneDate, s.toneDate);
        EXPECT_EQ (back.windowScale, 1.5f);
        EXPECT_EQ (back.trackLength, 441000);
        EXPECT_EQ (back.trackChannel, vq::ChannelChoice::side);
        EXPECT_TRUE (back.trackChannelAutomatic);
        EXPECT_EQ (back.fit, lastFitMode);
        ASSERT_NE (back.matchMap, nullptr);
        EXPECT_EQ (back.matchMap->figure, MatchFigureKind::newPlaying);
        ASSERT_NE (back.newPlayingMap, nullptr);
        EXPECT_EQ (back.newPlayingMap->figure, MatchFigureKind::newPlaying);
        EXPECT_EQ (std::memcmp (back.newPlayingMap->deviationDb, s.newPlayingMap->deviationDb, sizeof (MatchMap::deviationDb)), 0);
        EXPECT_EQ (std::memcmp (back.matchMap->deviationDb, s.matchMap->deviationDb, sizeof (MatchMap::deviationDb)), 0);
    }

    // Unset, nothing is written: the payload is version 2's to the byte.
    auto bare = captureState (*q);
    const auto plain = encodeState (bare);
    bare.matchMap = mapOf (1.0f);   // an in-sample map needs no field either
    const auto withMap = encodeState (bare);
    // Adding an in-sample map grows the blob only by the map itself, since its flag already sits
    // in version 2's tail.
    EXPECT_EQ (withMap.getSize(), plain.getSize() + sizeof (MatchMap::deviationDb));
    const auto back = decoded (withMap);
    EXPECT_EQ (back.matchMap->figure, MatchFigureKind::inSample);
    EXPECT_EQ (back.newPlayingMap, nullptr);
    EXPECT_TRUE (back.toneName.isEmpty());
    EXPECT_EQ (back.toneDate, 0);
    EXPECT_EQ (back.windowScale, 0.0f);
    EXPECT_EQ (back.trackLength, 0);
    // A state from before the choice read the reference's first channel.
    EXPECT_EQ (back.trackChannel, vq::ChannelChoice::left);
    EXPECT_FALSE (back.trackChannelAutomatic);

    // Through an engine both maps are installed with the table, saved again as they came, and go
    // with the model.
    auto engine = std::make_unique<Quorvana>();
    // The state with both maps, applied to an engine that had neither.
    applyState (decoded (encodeState (s)), *engine);
    MatchMap first, second;
    ASSERT_TRUE (engine->copyMatchMap (first));
    ASSERT_TRUE (engine->copyNewPlayingMap (second));
    EXPECT_EQ (first.figure, MatchFigureKind::newPlaying);
    EXPECT_EQ (std::memcmp (second.deviationDb, s.newPlayingMap->deviationDb, sizeof (second.deviationDb)), 0);
    const auto again = decoded (encodeState (captureState (*engine)));
    ASSERT_NE (again.newPlayingMap, nullptr);
    EXPECT_EQ (std::memcmp (again.newPlayingMap->deviationDb, s.newPlayingMap->deviationDb, sizeof (second.deviationDb)), 0);
    EXPECT_EQ (again.matchMap->figure, MatchFigureKind::newPlaying);
    // A model installed without a second map has none, even over one that had.
    applyState (decoded (plain), *engine);
    // plain has no second map, so installing its model removes the one the earlier state put in.
    EXPECT_FALSE (engine->copyNewPlayingMap (second));
    applyState (decoded (encodeState (s)), *engine);
    engine->clearModel();
    // Clearing the model drops the second map as well.
    EXPECT_FALSE (engine->copyNewPlayingMap (second));

    // A version-2 blob (the same payload under version 2) still loads, its map in-sample.
    juce::MemoryBlock v2 (withMap);
    ((uint8_t*) v2.getData())[4] = 2;
    // Only byte 4 changed. The version lies before the checksummed bytes, so the blob needs no
    // resign.
    const auto old = decoded (v2);
    ASSERT_NE (old.matchMap, nullptr);
    EXPECT_EQ (old.matchMap->figure, MatchFigureKind::inSample);
    EXPECT_EQ (old.newPlayingMap, nullptr);
}

TEST (SavedState, VersionThreeFieldsAreCheckedAndUnknownOnesSkipped)
{
    auto q = trainedModel();
    auto base = captureState (*q);
    base.regionEnd = 300000;
    // good's regionEnd of 300000 is the lower bound that TLEN is checked against below.
    const auto good = encodeState (base);
    base.matchMap = mapOf (1.0f);
    const auto goodMap = encodeState (base);
    // goodMap relabelled as version 2; any field appended after its map must be refused.
    juce::MemoryBlock v2Map (goodMap);
    ((uint8_t*) v2Map.getData())[4] = 2;

    // 128 bytes is the longest name accepted, and 129 is refused.
    const std::string longest (128, 'x'), tooLong (129, 'x');
    // 42 three-byte characters: 126 bytes.
    std::string wide;
    for (int i = 0; i < 42; ++i)
        wide += "\xe2\x99\xaa";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A TCHN field holds 8 bytes: the low 32 bits are the channel and the high 32 bits whether the
    // estimate chose it. Here 4 is the side; channel 0, channel 5, a flag of 2 and a 4-byte field
    // are all refused.
    const struct { const char* name; juce::MemoryBlock blob; StateError expected; } cases[] = {
        { "no fields", good, StateError::none },
        { "an unknown field", appended (good, { field ("ZZZZ", "anything at all"), field ("SCAL", 1.25f) }), StateError::none },
        { "an empty unknown field", appended (good, { field ("ZZZZ", "") }), StateError::none },
        { "the longest name", appended (good, { field ("NAME", longest.c_str()) }), StateError::none },
        { "a name of three-byte characters", appended (good, { field ("NAME", wide.c_str()) }), StateError::none },
        { "scale 1 and length at the region's end", appended (good, { field ("SCAL", 1.0f), field ("TLEN", (int32_t) 300000) }), StateError::none },
        { "scale 2", appended (good, { field ("SCAL", 2.0f) }), StateError::none },
        { "the last figure kind", appended (goodMap, { field ("MAPK", (int32_t) lastMatchFigureKind) }), StateError::none },
        { "a map on new playing", appended (good, { mapField (-399.0f) }), StateError::none },
        { "the side, chosen by the estimate", appended (good, { field ("TCHN", (int64_t) 4 | (int64_t) 1 << 32) }), StateError::none },
        { "deflated with fields", [&] {
              // Built by the encoder itself and deflated, so fields are also read from an inflated
              // payload.
              auto s = captureState (*q);
              s.toneName = "Lead";
              s.newPlayingMap = mapOf (3.0f);
              return encodeState (s, true);
          }(), StateError::none },

        { "a field header cut", appended (good, { juce::MemoryBlock ("NAME", 4) }), StateError::truncated },
        { "a field longer than the payload", appended (good, { juce::MemoryBlock (field ("NAME", "Lead").getData(), 10) }), StateError::truncated },
        { "a known field twice", appended (good, { field ("SCAL", 1.5f), field ("SCAL", 1.5f) }), StateError::corrupt },
        { "a date of 7 bytes", appended (good, { field ("DATE", "1234567") }), StateError::corrupt },
        { "a map on new playing one float short", appended (good, { [] {
              // One float short of a full map. The field's own length still fits the payload, so
              // this is corrupt rather than truncated.
              std::vector<float> d ((size_t) SavedState::cellCount * matchBandCount - 1, 0.0f);
              return field ("MAPN", d.data(), d.size() * 4);
          }() }), StateError::corrupt },
        { "a figure kind without a map", appended (good, { field ("MAPK", (int32_t) 1) }), StateError::corrupt },
        { "a channel of 4 bytes", appended (good, { field ("TCHN", (int32_t) 2) }), StateError::corrupt },
        { "fields after a version-2 map", appended (v2Map, { field ("SCAL", 1.5f) }), StateError::corrupt },

        { "an empty name", appended (good, { field ("NAME", "") }), StateError::badValue },
        { "a name of 129 bytes", appended (good, { field ("NAME", tooLong.c_str()) }), StateError::badValue },
        { "a name that is not UTF-8", appended (good, { field ("NAME", "Lead \xff\xfe") }), StateError::badValue },
        { "a name with a line break", appended (good, { field ("NAME", "Lead\nRhythm") }), StateError::badValue },
        { "date 0", appended (good, { field ("DATE", (int64_t) 0) }), StateError::badValue },
        { "a date before 1970", appended (good, { field ("DATE", (int64_t) -86400000) }), StateError::badValue },
        { "a date in the year 10000", appended (good, { field ("DATE", (int64_t) 253402300800000) }), StateError::badValue },
        { "scale 0.99", appended (good, { field ("SCAL", 0.99f) }), StateError::badValue },
        { "scale 2.01", appended (good, { field ("SCAL", 2.01f) }), StateError::badValue },
        { "scale NaN", appended (good, { field ("SCAL", nan) }), StateError::badValue },
        { "length 0", appended (good, { field ("TLEN", (int32_t) 0) }), StateError::badValue },
        { "length past the track's capacity", appended (good, { field ("TLEN", (int32_t) vq::trackCapacity + 1) }), StateError::badValue },
        { "length short of the region", appended (good, { field ("TLEN", (int32_t) 299999) }), StateError::badValue },
        { "a figure kind past the last", appended (goodMap, { field ("MAPK", (int32_t) lastMatchFigureKind + 1) }), StateError::badValue },
        { "a negative figure kind", appended (goodMap, { field ("MAPK", (int32_t) -1) }), StateError::badValue },
        { "NaN on new playing", appended (good, { mapField (nan) }), StateError::badValue },
        { "the channel left to the estimate", appended (good, { field ("TCHN", (int64_t) 0) }), StateError::badValue },
        { "a channel past the side", appended (good, { field ("TCHN", (int64_t) 5) }), StateError::badValue },
        { "chosen by the estimate 2", appended (good, { field ("TCHN", (int64_t) 3 | (int64_t) 2 << 32) }), StateError::badValue },
        { "401 dB on new playing", appended (good, { mapField (401.0f) }), StateError::badValue },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SavedState out;
        out.drive = 42.0f;
        EXPECT_EQ (decodeState (c.blob.getData(), c.blob.getSize(), out), c.expected);
        // Accepted blobs must carry a table and refused ones none, with the sentinel drive still
        // in place.
        EXPECT_EQ (out.table != nullptr, c.expected == StateError::none);
        if (c.expected != StateError::none)
            EXPECT_EQ (out.drive, 42.0f);
    }

    // What the skipped field surrounded is still read.
    const auto skipped = decoded (cases[1].blob);
    EXPECT_EQ (skipped.windowScale, 1.25f);
    // cases[4]'s name must come back as the same three-byte characters.
    EXPECT_EQ (decoded (cases[4].blob).toneName, juce::String::fromUTF8 (wide.c_str()));

    // Every fit the enum has loads, the next does not.
    for (int fit = 0; fit <= (int) lastFitMode + 1; ++fit)
    {
        SCOPED_TRACE (fit);
        auto s = captureState (*q);
        // The cast goes one past the enum's last value, and that one must be refused as a bad
        // value.
        s.fit = (FitMode) fit;
        SavedState out;
        // Two encodings of the same state supply the pointer and the size; both temporaries live
        // until the end of the full expression.
        EXPECT_EQ (decodeState (encodeState (s).getData(), encodeState (s).getSize(), out),
                   fit <= (int) lastFitMode ? StateError::none : StateError::badValue);
    }
}
