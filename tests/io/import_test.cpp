#include "io/AudioDecode.h"
#include "io/LoadTrackThread.h"
#include "io/TrackImport.h"
#include "io/test_audio.h"

#include "analysis/channel_mix_signal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>

using namespace testaudio;

namespace
{
class TrackImport : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        model = std::make_unique<Quorvana>();
        formats = std::make_unique<juce::AudioFormatManager>();
        formats->registerBasicFormats();
        dir = std::make_unique<juce::TemporaryFile> ("vq_import");
        dir->getFile().createDirectory();
    }
    static void TearDownTestSuite()
    {
        dir->getFile().deleteRecursively();
        dir.reset();
        formats.reset();
        model.reset();
    }

    static juce::File file (const juce::String& name) { return dir->getFile().getChildFile (name); }

    // As the import thread does it: import, then post the outcome.
    static ImportResult import (const juce::File& f, const StopCheck& stop = {})
    {
        // No failure has this value: each one must name its own reason.
        ImportDetail detail;
        detail.why = static_cast<ImportFailure> (~0u);
        const auto result = importTrackFile (*formats, f, model.get(), stop, &detail);
        postImportResult (model->notices, result, detail);
        return result;
    }

    // Loads a known 10 s track and clears the mailbox, so a later failure can be checked against it.
    static void loadKnownTrack()
    {
        const auto f = file ("known.wav");
        ASSERT_TRUE (writeAudio (f, makeBuffer (1, 441000, sine (330.0, 44100.0)), 44100.0));
        ASSERT_EQ (import (f), ImportResult::loaded);
        model->notices.take();
    }

    static void expectKnownTrackKept()
    {
        EXPECT_EQ (model->trackLength.load(), 441000);
        char name[48];
        model->getTrackName (name, 48);
        EXPECT_STREQ (name, "known");
    }

    static void expectFailureReport()
    {
        EXPECT_EQ (model->notices.take(), Notice::trackImportFailed);
        EXPECT_FALSE (model->notices.isPending());
    }

    static inline std::unique_ptr<Quorvana> model;
    static inline std::unique_ptr<juce::AudioFormatManager> formats;
    static inline std::unique_ptr<juce::TemporaryFile> dir;
};

std::unique_ptr<juce::AudioFormatReader> readerFromMemory (const juce::MemoryBlock& data)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (new juce::MemoryInputStream (data, true), true));
}

juce::MemoryBlock floatWavInMemory (const juce::AudioBuffer<float>& b, double rate)
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (
            new juce::MemoryOutputStream (block, false), rate, (unsigned) b.getNumChannels(), 32, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    return block;
}
} // namespace

TEST_F (TrackImport, ConvertsEveryFormatAndRateToInternalRate)
{
    struct Case { const char* ext; double rate; int length; int expected; };
    const Case cases[] = {
        { ".wav", 48000.0, 480000, 441000 },
        { ".wav", 22050.0, 220500, 441000 },
        { ".wav", 96000.0, 960000, 441000 },
        { ".wav", 32000.0, 160000, 220500 },
        { ".wav", 44100.0, 300000, 300000 },
        { ".aiff", 48000.0, 480000, 441000 },
        { ".flac", 48000.0, 480000, 441000 },
        { ".ogg", 48000.0, 480000, 441000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ext) + " at " + juce::String (c.rate));
        const auto name = "take_" + juce::String ((int) c.rate) + juce::String (c.ext).substring (1);
        const auto f = file (name + c.ext);
        ASSERT_TRUE (writeAudio (f, makeBuffer (2, c.length, sine (441.0, c.rate)), c.rate));
        EXPECT_EQ (import (f), ImportResult::loaded);
        EXPECT_EQ (model->trackLength.load(), c.expected);
        char stored[48];
        model->getTrackName (stored, 48);
        EXPECT_EQ (juce::String (stored), name);

        // A 441 Hz tone at 44.1 kHz repeats every 100 samples, normalised to a peak of 0.25.
        for (int i = 20000; i < 20100; ++i)
            EXPECT_NEAR (model->track[i], model->track[i + 100], 2e-3f) << i;
        float peak = 0.0f;
        for (int i = 0; i < c.expected; ++i)
            peak = std::max (peak, std::abs (model->track[i]));
        EXPECT_NEAR (peak, 0.25f, 1e-6f);
    }
}

TEST_F (TrackImport, ReadsMp3)
{
    if (! haveLame())
        GTEST_SKIP() << "lame is not installed (Debian package lame)";
    const auto f = file ("riff.mp3");
    ASSERT_TRUE (writeMp3 (f, makeBuffer (2, 480000, sine (441.0, 48000.0)), 48000.0));
    EXPECT_EQ (import (f), ImportResult::loaded);
    // The encoder adds its delay and pads the last frame: a few MP3 frames more than the source.
    EXPECT_GE (model->trackLength.load(), 441000);
    EXPECT_LE (model->trackLength.load(), 441000 + 4 * 1152);
}

TEST_F (TrackImport, PassesInternalRateSampleForSample)
{
    const auto source = makeBuffer (1, 50000, [] (int, int i) { return (float) std::sin (i * 0.37) * (0.2f + 0.7f * (float) ((i * 7919) % 1000) / 1000.0f); });
    const auto f = file ("exact.wav");
    ASSERT_TRUE (writeAudio (f, source, 44100.0, 32));
    ASSERT_EQ (import (f), ImportResult::loaded);
    ASSERT_EQ (model->trackLength.load(), 50000);

    float peak = 0.0f;
    for (int i = 0; i < 50000; ++i)
        peak = std::max (peak, std::abs (source.getSample (0, i)));
    const float scale = 0.25f / peak;
    int mismatches = 0;
    for (int i = 0; i < 50000; ++i)
        mismatches += model->track[i] != source.getSample (0, i) * scale;
    EXPECT_EQ (mismatches, 0);
}

// The decode streams the file through the interpolator chunk by chunk; the result must be the
// one a single pass over the whole channel gives.
TEST (AudioDecode, StreamedConversionEqualsOnePass)
{
    const int length = 3 * vq::decodeChunk + 12345;
    for (double rate : { 48000.0, 22050.0, 96000.0, 32000.0, 11025.0, 192000.0, 44056.0, 9000.0 })
    {
        SCOPED_TRACE (rate);
        const auto source = makeBuffer (2, length, [] (int c, int i) { return c == 0 ? (float) std::sin (i * 0.05) * 0.5f : 0.9f; });
        auto reader = readerFromMemory (floatWavInMemory (source, rate));
        ASSERT_NE (reader, nullptr);
        DecodedSignal out;
        ASSERT_EQ (decodeToInternalRate (*reader, false, vq::trackCapacity, {}, out), DecodeStatus::done);

        const float ratio = (float) (rate / 44100.0);
        const int expected = (int) std::floor ((float) length / ratio);
        ASSERT_EQ (out.count, expected);

        std::vector<float> padded ((size_t) length + 4096, 0.0f);
        std::memcpy (padded.data(), source.getReadPointer (0), (size_t) length * sizeof (float));
        std::vector<float> reference ((size_t) expected);
        juce::LagrangeInterpolator onePass;
        onePass.process ((double) ratio, padded.data(), reference.data(), expected);

        int mismatches = 0;
        for (int i = 0; i < expected; ++i)
            mismatches += out.samples[(size_t) i] != reference[(size_t) i];
        EXPECT_EQ (mismatches, 0);
    }
}

TEST (AudioDecode, DecodesEachSignalOfTheFirstTwoChannelsAndCapsLength)
{
    const auto source = makeBuffer (3, 100000, [] (int c, int i) { return c == 0 ? 0.25f : (c == 1 ? (i % 2 ? 0.5f : -0.5f) : 9.0f); });
    const auto mono = makeBuffer (1, 100000, [] (int, int i) { return i % 2 ? 0.5f : -0.5f; });
    // The first and the last sample kept: channel 1 is -0.5 there, then 0.5.
    const struct { SourceSignal signal; float first, last, monoFirst; } rows[] = {
        { SourceSignal::left, 0.25f, 0.25f, -0.5f },
        { SourceSignal::right, -0.5f, 0.5f, -0.5f },
        { SourceSignal::mid, -0.125f, 0.375f, -0.5f },
        { SourceSignal::side, 0.375f, -0.125f, -0.5f },
        { SourceSignal::sum, -0.25f, 0.75f, -0.5f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ((int) row.signal);
        auto reader = readerFromMemory (floatWavInMemory (source, 44100.0));
        DecodedSignal out;
        ASSERT_EQ (decodeToInternalRate (*reader, row.signal, 70000, {}, out), DecodeStatus::done);
        ASSERT_EQ (out.count, 70000);
        EXPECT_EQ (out.samples[0], row.first);
        EXPECT_EQ (out.samples[69999], row.last);
        // A mono source has only its channel to give.
        auto monoReader = readerFromMemory (floatWavInMemory (mono, 44100.0));
        ASSERT_EQ (decodeToInternalRate (*monoReader, row.signal, 70000, {}, out), DecodeStatus::done);
        EXPECT_EQ (out.samples[0], row.monoFirst);
    }
}

// A stereo reference becomes the signal holding the most guitar, or the one asked for; the track
// is that signal sample for sample, and a mono file stays its one channel whatever is asked.
TEST_F (TrackImport, KeepsTheChosenSignalOfAStereoFile)
{
    const int length = 5 * 44100;
    const auto guitar = testsignal::guitarPhrase (5.0);
    const auto band = testsignal::atRms (testsignal::drumKit (5.0), testsignal::rmsOf (guitar));
    const auto bass = testsignal::atRms (testsignal::bassLine (5.0), 0.7 * testsignal::rmsOf (guitar));
    // The guitar hard right over a centred band: the side is the guitar alone.
    const auto panned = makeBuffer (2, length, [&] (int c, int i) { return (c == 1 ? guitar[(size_t) i] : 0.0f) + band[(size_t) i] + bass[(size_t) i]; });
    const auto stereoFile = file ("panned.wav"), monoFile = file ("mono_guitar.wav");
    ASSERT_TRUE (writeAudio (stereoFile, panned, 44100.0, 32));
    ASSERT_TRUE (writeAudio (monoFile, makeBuffer (1, length, [&] (int, int i) { return guitar[(size_t) i]; }), 44100.0, 32));
    // Nothing at all on the left: the track comes from the right, not refused as silence.
    const auto silentLeft = makeBuffer (2, length, [] (int c, int i) { return c == 0 ? 0.0f : (float) std::sin (i * 0.1); });
    const auto silentLeftFile = file ("silentleft.wav");
    ASSERT_TRUE (writeAudio (silentLeftFile, silentLeft, 44100.0, 32));
    const auto l = [&] (int i) { return panned.getSample (0, i); };
    const auto r = [&] (int i) { return panned.getSample (1, i); };

    using vq::ChannelChoice;
    const struct
    {
        const char* label;
        juce::File f;
        ChannelChoice asked, kept;
        std::function<float (int)> expected;
    } rows[] = {
        { "automatic", stereoFile, ChannelChoice::automatic, ChannelChoice::side, [&] (int i) { return (l (i) + -r (i)) * 0.5f; } },
        { "left", stereoFile, ChannelChoice::left, ChannelChoice::left, l },
        { "right", stereoFile, ChannelChoice::right, ChannelChoice::right, r },
        { "mid", stereoFile, ChannelChoice::mid, ChannelChoice::mid, [&] (int i) { return (l (i) + r (i)) * 0.5f; } },
        // Right, mid and side are all the one sine there: the mid is first among equals.
        { "a silent left channel", silentLeftFile, ChannelChoice::automatic, ChannelChoice::mid,
          [&] (int i) { return (silentLeft.getSample (0, i) + silentLeft.getSample (1, i)) * 0.5f; } },
        { "mono, automatic", monoFile, ChannelChoice::automatic, ChannelChoice::left, [&] (int i) { return guitar[(size_t) i]; } },
        { "mono, the side asked", monoFile, ChannelChoice::side, ChannelChoice::left, [&] (int i) { return guitar[(size_t) i]; } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        ImportDetail detail;
        ASSERT_EQ (importTrackFile (*formats, row.f, model.get(), {}, &detail, row.asked), ImportResult::loaded);
        EXPECT_EQ (detail.channel, row.kept);
        EXPECT_EQ (detail.stereo, row.f != monoFile);
        ASSERT_EQ (model->trackLength.load(), length);
        float peak = 0.0f;
        for (int i = 0; i < length; ++i)
            peak = std::max (peak, std::abs (row.expected (i)));
        int mismatches = 0;
        for (int i = 0; i < length; ++i)
            mismatches += model->track[i] != row.expected (i) * (0.25f / peak);
        EXPECT_EQ (mismatches, 0);
    }
    model->notices.take();
}

TEST_F (TrackImport, FailedImportsKeepThePreviousTrack)
{
    loadKnownTrack();

    auto write = [] (const juce::String& name, const juce::MemoryBlock& data)
    {
        const auto f = file (name);
        f.replaceWithData (data.getData(), data.getSize());
        return f;
    };
    auto header = [] (uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes, size_t actualBytes)
    {
        auto b = wavHeader (format, channels, rate, bits, dataBytes);
        b.append (randomBytes (actualBytes, 7).getData(), actualBytes);
        return b;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();

    std::vector<juce::File> bad;
    {
        const auto f = file ("short48k.wav");
        writeAudio (f, makeBuffer (1, 100, sine (441.0, 48000.0)), 48000.0);
        bad.push_back (f);
    }
    {
        const auto f = file ("track.xyz");
        writeAudio (file ("valid.wav"), makeBuffer (1, 441000, sine (441.0, 44100.0)), 44100.0);
        file ("valid.wav").copyFileTo (f);
        bad.push_back (f);
    }
    {
        const auto f = file ("allnan.wav");
        writeAudio (f, makeBuffer (1, 441000, [nan] (int, int) { return nan; }), 44100.0, 32);
        bad.push_back (f);
    }
    {
        // A whole file cut off after its first thousand bytes: its header promises ten seconds.
        juce::MemoryBlock whole;
        file ("valid.wav").loadFileAsData (whole);
        bad.push_back (write ("cutoff.wav", juce::MemoryBlock (whole.getData(), 1000)));
    }
    {
        const auto f = file ("empty.wav");
        f.deleteFile();
        ASSERT_TRUE (f.create().wasOk());
        bad.push_back (f);
    }
    for (double rate : { 44100.0, 48000.0 })
    {
        // Far below the smallest normal float: normalising it would overflow to infinity.
        const auto f = file ("subnormal" + juce::String ((int) rate) + ".wav");
        writeAudio (f, makeBuffer (1, 100000, [] (int, int i) { return (float) std::sin (i * 0.1) * 1e-40f; }), rate, 32);
        bad.push_back (f);
    }
    bad.push_back (write ("zeroframes.wav", wavHeader (1, 1, 44100, 16, 0)));
    bad.push_back (write ("rate0.wav", header (1, 1, 0, 16, 200000, 200000)));
    bad.push_back (write ("rate4g.wav", header (1, 1, 0xffffffffu, 16, 200000, 200000)));
    bad.push_back (write ("rate7.wav", header (1, 1, 7, 16, 200000, 200000)));
    bad.push_back (write ("channels0.wav", header (1, 0, 44100, 16, 200000, 200000)));
    bad.push_back (write ("channels65535.wav", header (1, 65535, 44100, 16, 200000, 200000)));
    bad.push_back (write ("claims4gb.wav", header (1, 1, 44100, 16, 0xfffffff0u, 1000)));
    bad.push_back (write ("bits0.wav", header (1, 1, 44100, 0, 200000, 200000)));
    // The AIFF reader takes this one, works out a frame of 0 bytes and divides by it.
    bad.push_back (write ("bits0.aiff", aiffHeader (2, 100000, 0)));
    {
        // No "SSND" chunk: the reader would decode the header and whatever follows as audio.
        auto noSound = aiffHeader (1, 100000, 16);
        noSound.append (randomBytes (200000, 3).getData(), 200000);
        bad.push_back (write ("nossnd.aiff", noSound));
    }
    for (const char* ext : { ".wav", ".mp3", ".flac", ".ogg", ".aiff" })
        bad.push_back (write (juce::String ("noise") + ext, randomBytes (2000, 99)));

    for (const auto& f : bad)
    {
        SCOPED_TRACE (f.getFileName());
        EXPECT_EQ (import (f), ImportResult::failed);
        expectFailureReport();
        expectKnownTrackKept();
    }
}

// The failure notice says what was wrong, so the window can tell the user.
TEST_F (TrackImport, FailuresSayWhatWasWrong)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; int length; double rate; SampleFn fn; bool loads; ImportFailure why; };
    const Case cases[] = {
        { "shortest.wav", 24576, 44100.0, sine (441.0, 44100.0), true, {} },
        { "oneless.wav", 24575, 44100.0, sine (441.0, 44100.0), false, ImportFailure::tooShort },
        { "oldminimum.wav", 16384, 44100.0, sine (441.0, 44100.0), false, ImportFailure::tooShort },
        // 26750 samples at 48 kHz give 24576 at 44.1 kHz; one sample fewer gives 24575.
        { "shortest48k.wav", 26750, 48000.0, sine (441.0, 48000.0), true, {} },
        { "oneless48k.wav", 26749, 48000.0, sine (441.0, 48000.0), false, ImportFailure::tooShort },
        { "silence20s.wav", 20 * 44100, 44100.0, [] (int, int) { return 0.0f; }, false, ImportFailure::silent },
        { "allnan20s.wav", 20 * 44100, 44100.0, [nan] (int, int) { return nan; }, false, ImportFailure::silent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadKnownTrack();
        const auto f = file (c.name);
        ASSERT_TRUE (writeAudio (f, makeBuffer (1, c.length, c.fn), c.rate, 32));
        ASSERT_EQ (import (f), c.loads ? ImportResult::loaded : ImportResult::failed);
        uint32_t detail = 99;
        EXPECT_EQ (model->notices.take (&detail), c.loads ? Notice::trackLoaded : Notice::trackImportFailed);
        if (! c.loads)
        {
            EXPECT_EQ (detail, (uint32_t) c.why);
            expectKnownTrackKept();
        }
    }

    // Words, and bytes no format claims.
    loadKnownTrack();
    file ("words.wav").replaceWithText ("just some words");
    EXPECT_EQ (import (file ("words.wav")), ImportResult::failed);
    uint32_t detail = 99;
    EXPECT_EQ (model->notices.take (&detail), Notice::trackImportFailed);
    EXPECT_EQ (detail, (uint32_t) ImportFailure::unreadable);
}

// Damaged files that still hold audio either load what they hold or fail cleanly.
TEST_F (TrackImport, DamagedFilesNeverCostTheLoadedTrack)
{
    const auto source = makeBuffer (2, 441000, sine (441.0, 44100.0));
    for (const char* ext : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        SCOPED_TRACE (ext);
        const auto whole = file (juce::String ("whole") + ext);
        if (juce::String (ext) == ".mp3")
        {
            if (! haveLame())
                continue;
            ASSERT_TRUE (writeMp3 (whole, source, 44100.0));
        }
        else
        {
            ASSERT_TRUE (writeAudio (whole, source, 44100.0, 16));
        }
        juce::MemoryBlock data;
        whole.loadFileAsData (data);

        for (double keep : { 0.5, 0.02 })
        {
            loadKnownTrack();
            juce::MemoryBlock part (data.getData(), (size_t) (data.getSize() * keep));
            // Flip some bytes past the header too, as a damaged disk or download would.
            auto* p = static_cast<uint8_t*> (part.getData());
            for (size_t i = 200; i < part.getSize(); i += 997)
                p[i] ^= 0x5a;
            const auto f = file (juce::String ("damaged") + ext);
            f.replaceWithData (part.getData(), part.getSize());

            const auto result = import (f);
            ASSERT_TRUE (result == ImportResult::loaded || result == ImportResult::failed);
            if (result == ImportResult::failed)
                expectKnownTrackKept();
            else
                EXPECT_GE (model->trackLength.load(), vq::minTrackLength);
            for (int i = 0; i < model->trackLength.load(); i += 97)
                ASSERT_TRUE (std::isfinite (model->track[i]));
        }
    }
}

TEST_F (TrackImport, TakesTheFramesACutOffWavReallyHolds)
{
    // The header claims about 4 GB; two seconds of sound follow it.
    auto data = wavHeader (1, 1, 44100, 16, 0xfffffff0u);
    auto sound = randomBytes (2 * 88200, 5);
    data.append (sound.getData(), sound.getSize());
    const auto f = file ("hugeclaim.wav");
    f.replaceWithData (data.getData(), data.getSize());

    EXPECT_EQ (import (f), ImportResult::loaded);
    // Bound by the file's size, header bytes included.
    EXPECT_GE (model->trackLength.load(), 88200);
    EXPECT_LE (model->trackLength.load(), 88200 + 22);
}

namespace
{
// One chunk of a RIFF file; `declared` stands in for the body's size where a header lies.
struct Chunk
{
    const char* id;
    juce::MemoryBlock body;
    int64_t declared = -1;
};

// "RIFF" or "RF64" + "WAVE" and the chunks, odd bodies padded. RF64 puts the sizes in "ds64"
// and 0xffffffff in the RIFF and data headers, as its writers do; `ds64Data` replaces the data
// length there.
juce::MemoryBlock wavFile (const std::vector<Chunk>& chunks, bool rf64 = false, int64_t ds64Data = -1)
{
    juce::MemoryOutputStream body;
    int64_t dataBytes = 0;
    for (const auto& c : chunks)
    {
        const bool isData = std::strcmp (c.id, "data") == 0;
        const int64_t size = (int64_t) c.body.getSize();
        if (isData)
            dataBytes = size;
        body.write (c.id, 4);
        body.writeInt (rf64 && isData ? -1 : (int) (uint32_t) (c.declared >= 0 ? c.declared : size));
        body.write (c.body.getData(), c.body.getSize());
        if (size & 1)
            body.writeByte (0);
    }
    const int64_t riffSize = 4 + (rf64 ? 36 : 0) + (int64_t) body.getDataSize();
    juce::MemoryOutputStream out;
    out.write (rf64 ? "RF64" : "RIFF", 4);
    out.writeInt (rf64 ? -1 : (int) riffSize);
    out.write ("WAVE", 4);
    if (rf64)
    {
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (riffSize);
        out.writeInt64 (ds64Data >= 0 ? ds64Data : dataBytes);
        out.writeInt64 (dataBytes / 2);
        out.writeInt (0);
    }
    out.write (body.getData(), body.getDataSize());
    return out.getMemoryBlock();
}

juce::MemoryBlock fmtMono16()
{
    juce::MemoryOutputStream out;
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (88200);
    out.writeShort (2);
    out.writeShort (16);
    return out.getMemoryBlock();
}

juce::MemoryBlock tone16 (int frames)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames; ++i)
        out.writeShort ((short) (12000.0 * std::sin (i * 0.0628)));
    return out.getMemoryBlock();
}

// A "smpl" body claiming `loops` loops and holding `held` of them, or a "cue " body likewise.
juce::MemoryBlock smplBody (uint32_t loops, int held)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < 7; ++i)
        out.writeInt (0);
    out.writeInt ((int) loops);
    out.writeInt (0);
    for (int i = 0; i < held * 6; ++i)
        out.writeInt (i);
    return out.getMemoryBlock();
}

juce::MemoryBlock cueBody (uint32_t cues, int held)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) cues);
    for (int i = 0; i < held * 6; ++i)
        out.writeInt (i);
    return out.getMemoryBlock();
}

// An "adtl" list of labels, each `length` bytes as declared (an honest label is 4 + its text).
juce::MemoryBlock labels (int count, uint32_t length)
{
    juce::MemoryOutputStream out;
    out.write ("adtl", 4);
    for (int i = 0; i < count; ++i)
    {
        out.write ("labl", 4);
        out.writeInt ((int) length);
        if (length >= 4)
        {
            out.writeInt (i);
            for (uint32_t k = 4; k < length + (length & 1); ++k)
                out.writeByte ('a');
        }
    }
    return out.getMemoryBlock();
}

// A format chunk, 70000 empty data chunks and then the sound.
std::vector<Chunk> manyEmptyDataChunks()
{
    std::vector<Chunk> chunks { { "fmt ", fmtMono16() } };
    chunks.resize (70001, Chunk { "data", {} });
    chunks.push_back ({ "data", tone16 (44100) });
    return chunks;
}
} // namespace

// The WAV reader believes the sizes chunks declare: a loop or cue list that claims gigabytes
// the file does not have took it minutes and gigabytes. Such files are refused before it runs,
// as unreadable; honest metadata and a cut-off data chunk still load.
TEST_F (TrackImport, RefusesWavChunksTheReaderWouldDrownIn)
{
    const uint32_t huge = 0x7ffffff0u;
    const auto second = tone16 (44100);
    const Chunk fmt { "fmt ", fmtMono16() }, data { "data", second };
    const Chunk odd { "junk", juce::MemoryBlock ("odd", 3) };   // padded to an even length
    // The reader counts loops and cue points in an int: the largest count it walks through.
    const Chunk smplOverrun { "smpl", smplBody (INT32_MAX, 4), huge };
    const Chunk smpl { "smpl", smplBody (2, 2) }, cue { "cue ", cueBody (2, 2) }, list { "LIST", labels (2, 9) };
    const Chunk manyCues { "cue ", cueBody (25000, 25000) };   // 600 kB: two are over the budget
    // A data length that runs the reader's position past the largest int sends it back to the
    // start of the file; RF64's own size, which it otherwise ignores, then leads it on to the
    // same chunks again, for ever.
    auto wrapping = wavFile ({ fmt, data, smpl }, true, INT64_MAX - 4);
    static_cast<char*> (wrapping.getData())[4] = 4;
    std::fill_n (static_cast<char*> (wrapping.getData()) + 5, 3, 0);

    struct Case { const char* name; juce::MemoryBlock bytes; bool loads; };
    const Case cases[] = {
        { "smploverrun.wav", wavFile ({ fmt, data, smplOverrun }), false },
        { "smploverrun.bwf", wavFile ({ fmt, data, smplOverrun }), false },
        { "cueoverrun.wav", wavFile ({ fmt, { "cue ", cueBody (INT32_MAX, 4), huge }, data }), false },
        { "listoverrun.wav", wavFile ({ fmt, data, { "LIST", labels (2, 9), huge } }), false },
        { "smpltoolarge.wav", wavFile ({ fmt, { "smpl", smplBody (50000, 50000) }, data }), false },
        { "cuestoolarge.wav", wavFile ({ fmt, manyCues, manyCues, data }), false },
        // A label shorter than its identifier makes the reader copy the rest of the file, once per label.
        { "emptylabels.wav", wavFile ({ fmt, { "LIST", labels (2000, 0) }, data }), false },
        // Found only past the data chunk, whose length is in "ds64", and an odd chunk's padding.
        { "rf64smploverrun.wav", wavFile ({ fmt, data, odd, smplOverrun }, true), false },
        { "rf64wrap.wav", wrapping, false },
        // The reader walks every chunk; a recording has a handful.
        { "manychunks.wav", wavFile (manyEmptyDataChunks()), false },
        { "rf64.wav", wavFile ({ fmt, data, odd, smpl, cue, list }, true), true },
        { "cutoff.wav", wavFile ({ fmt, odd, smpl, cue, list, { "data", second, 10 * 88200 } }), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadKnownTrack();
        const auto f = file (c.name);
        ASSERT_TRUE (f.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (import (f), c.loads ? ImportResult::loaded : ImportResult::failed);
        uint32_t detail = 99;
        EXPECT_EQ (model->notices.take (&detail), c.loads ? Notice::trackLoaded : Notice::trackImportFailed);
        if (c.loads)
        {
            // The whole second, and no more than the bytes have room for.
            EXPECT_GE (model->trackLength.load(), 44100);
            EXPECT_LE (model->trackLength.load(), (int) c.bytes.getSize() / 2);
        }
        else
        {
            EXPECT_EQ (detail, (uint32_t) ImportFailure::unreadable);
            expectKnownTrackKept();
        }
    }
    // A file stream stops where the wrapped position cannot be sought; a stream in memory goes
    // back to its start, and without the check the reader never returns.
    juce::WavAudioFormat wav;
    EXPECT_EQ (createCheckedReader (wav, std::make_unique<juce::MemoryInputStream> (wrapping, false)), nullptr);
}

// A header that claims 200 M frames (75 minutes) more than the stream holds changes nothing:
// the track is the one the honest file gives, sample for sample. A file cut in half loads what
// is left of it, not the rest of its claim as silence.
TEST_F (TrackImport, CompressedFilesEndWhereTheirAudioEnds)
{
    constexpr int64_t claim = 200000000;
    using Lie = std::function<bool (juce::MemoryBlock&)>;
    // Vorbis's final granule position also trims the padding of the last block, and the MP3
    // frame count leaves off the block of silence the framework's decoder ends on; a lying header
    // leaves up to a block of either in.
    struct Case { const char* ext; Lie lie; int extra; };
    const Case cases[] = {
        { ".flac", [] (juce::MemoryBlock& b) { return setFlacTotalSamples (b, (uint64_t) claim); }, 0 },
        { ".ogg", [] (juce::MemoryBlock& b) { return setLastOggGranule (b, claim); }, 2048 },
        { ".mp3", [] (juce::MemoryBlock& b) { return setMp3FrameCount (b, (uint32_t) (claim / 1152)); }, 1152 },
    };
    // A tone with some noise on it, so that half of even the Ogg file is mostly audio pages.
    const auto tone = sine (441.0, 44100.0);
    const auto source = makeBuffer (2, 2 * 44100, [&tone] (int ch, int i) {
        return tone (ch, i) + 0.1f * (float) (((i * 7919 + ch * 104729) % 2001) - 1000) / 1000.0f; });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ext);
        const juce::String ext (c.ext);
        const auto honest = file ("honest" + ext);
        if (ext == ".mp3")
        {
            if (! haveLame())
                continue;
            ASSERT_TRUE (writeMp3 (honest, source, 44100.0));
        }
        else
        {
            ASSERT_TRUE (writeAudio (honest, source, 44100.0, 16));
        }
        ASSERT_EQ (import (honest), ImportResult::loaded);
        const int length = model->trackLength.load();
        const std::vector<float> expected (model->track, model->track + length);
        juce::MemoryBlock data;
        ASSERT_TRUE (honest.loadFileAsData (data));

        juce::MemoryBlock lying (data);
        ASSERT_TRUE (c.lie (lying));
        const auto liar = file ("liar" + ext);
        liar.replaceWithData (lying.getData(), lying.getSize());
        {
            auto reader = createRegularFileReader (*formats, liar);
            ASSERT_NE (reader, nullptr);
            EXPECT_GT (reader->lengthInSamples, claim / 2);   // the framework's reader believes it
            EXPECT_GE (decodableLength (*reader), length);
            EXPECT_LE (decodableLength (*reader), length + c.extra);
            // The pass over the stream stops when asked to, as the decode does.
            EXPECT_LT (decodableLength (*reader, [] { return true; }), length);
        }
        ASSERT_EQ (import (liar), ImportResult::loaded);
        EXPECT_GE (model->trackLength.load(), length);
        EXPECT_LE (model->trackLength.load(), length + c.extra);
        int mismatches = 0;
        for (int i = 0; i < length; ++i)
            mismatches += model->track[i] != expected[(size_t) i];
        EXPECT_EQ (mismatches, 0);

        const auto cut = file ("cut" + ext);
        cut.replaceWithData (data.getData(), data.getSize() / 2);
        ASSERT_EQ (import (cut), ImportResult::loaded);
        const int kept = model->trackLength.load();
        EXPECT_LE (kept, length / 2 + 4096);
        // The tone runs to the end of what is kept; at most one block of the decoder is silent.
        int silentTail = 0;
        while (silentTail < kept && std::abs (model->track[kept - 1 - silentTail]) < 1e-3f)
            ++silentTail;
        EXPECT_LE (silentTail, 1152);
    }
}

// Only a regular file is opened: a FIFO blocks open() until something writes to it, and a
// device holds no recording. A link to a regular file is followed.
TEST_F (TrackImport, ReadsOnlyRegularFiles)
{
    loadKnownTrack();
    const auto fifo = file ("pipe.wav");
    fifo.deleteFile();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto fifoLink = file ("pipelink.wav");
    const auto deviceLink = file ("zero.wav");
    ASSERT_TRUE (fifo.createSymbolicLink (fifoLink, true));
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (deviceLink, true));

    for (const auto& f : { fifo, fifoLink, deviceLink })
    {
        SCOPED_TRACE (f.getFileName());
        auto pending = std::async (std::launch::async, [&f] { return import (f); });
        if (pending.wait_for (std::chrono::seconds (20)) == std::future_status::timeout)
        {
            ADD_FAILURE() << "the import is still waiting";
            // A writer that leaves at once unblocks the open and gives it an empty file.
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
        }
        EXPECT_EQ (pending.get(), ImportResult::failed);
        expectFailureReport();
        expectKnownTrackKept();
    }

    const auto link = file ("linked.wav");
    ASSERT_TRUE (file ("known.wav").createSymbolicLink (link, true));
    EXPECT_EQ (import (link), ImportResult::loaded);
    EXPECT_EQ (model->trackLength.load(), 441000);
}

TEST_F (TrackImport, NonFiniteSamplesBecomeSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto f = file ("spikes.wav");
        ASSERT_TRUE (writeAudio (f, makeBuffer (1, 100000, [=] (int, int i) {
            return i % 5000 == 7 ? (i % 2 ? inf : nan) : (float) std::sin (i * 0.1) * 0.5f; }), rate, 32));
        ASSERT_EQ (import (f), ImportResult::loaded);
        float peak = 0.0f;
        for (int i = 0; i < model->trackLength.load(); ++i)
        {
            ASSERT_TRUE (std::isfinite (model->track[i])) << i;
            peak = std::max (peak, std::abs (model->track[i]));
        }
        EXPECT_NEAR (peak, 0.25f, 1e-6f);
    }
}

TEST_F (TrackImport, StoppedImportLeavesModelAlone)
{
    loadKnownTrack();
    const auto f = file ("long.wav");
    ASSERT_TRUE (writeAudio (f, makeBuffer (2, 20 * 48000, sine (441.0, 48000.0)), 48000.0));

    // Asked to stop after some chunks: not loaded, and neither the track nor the mailbox changes.
    for (int stopAfter : { 0, 1, 3 })
    {
        int asked = 0;
        EXPECT_EQ (import (f, [&] { return asked++ >= stopAfter; }), ImportResult::stopped);
        EXPECT_GT (asked, stopAfter);
        expectKnownTrackKept();
    }

    LoadTrackThread thread;
    thread.model = model.get();
    thread.trackFile = f;
    thread.signalThreadShouldExit();
    thread.run();   // on this thread, with the stop request already raised
    EXPECT_FALSE (model->notices.isPending());
    expectKnownTrackKept();
}

TEST_F (TrackImport, ThreadPostsOneQuestionOnSuccessAndNothingForAMissingFile)
{
    const auto f = file ("song.flac");
    ASSERT_TRUE (writeAudio (f, makeBuffer (2, 480000, sine (441.0, 48000.0)), 48000.0));

    LoadTrackThread thread;
    EXPECT_EQ (thread.getThreadName(), "LoadTrackThread");
    thread.model = model.get();
    thread.trackFile = f;
    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (thread.waitForThreadToExit (30000));

    EXPECT_EQ (model->notices.take(), Notice::trackLoaded);
    EXPECT_FALSE (model->notices.isPending());
    EXPECT_EQ (model->trackLength.load(), 441000);

    // Chosen, then deleted before the import ran: nothing happens.
    f.deleteFile();
    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (thread.waitForThreadToExit (30000));
    EXPECT_FALSE (model->notices.isPending());
    EXPECT_EQ (model->trackLength.load(), 441000);

    // No model: nothing either.
    thread.model = nullptr;
    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (thread.waitForThreadToExit (30000));
    EXPECT_FALSE (model->notices.isPending());
}

namespace
{
// Makes f `bytes` long; what was never written is a hole that reads as zeros and costs nothing on
// disk, so a test can hold gigabytes of nothing.
bool extendWithHole (const juce::File& f, int64_t bytes)
{
    return ::truncate (f.getFullPathName().toRawUTF8(), (off_t) bytes) == 0;
}

// Waits for work on another thread that once took minutes. No time is asserted: after a generous
// wait the work is told to stop and the test fails; work that does not even stop then ends the
// test program rather than hang the suite.
template <typename Result>
Result await (std::future<Result>& pending, std::atomic<bool>& stop, const char* what)
{
    if (pending.wait_for (std::chrono::seconds (60)) == std::future_status::timeout)
    {
        ADD_FAILURE() << what << " still runs after a minute";
        stop = true;
        if (pending.wait_for (std::chrono::seconds (10)) == std::future_status::timeout)
        {
            std::fprintf (stderr, "%s does not stop when asked to: ending the test program\n", what);
            std::fflush (stderr);
            std::_Exit (1);
        }
    }
    return pending.get();
}
} // namespace

// Files whose headers lead a reader over gigabytes of nothing each took minutes (a data chunk
// that claims 0xffffffff bytes over 4.6 GB of zeros: 6 minutes; an AIFF whose chunks are 2 GB of
// zeros: 8; a FLAC that goes on in zeros for 16 GB: 2) or gigabytes of memory (an "iXML" chunk
// of 4 GB, taken in whole). Each now ends with what its bytes call for.
TEST_F (TrackImport, GigabytesOfNothingAreNotReadThrough)
{
    constexpr int64_t gib = int64_t (1) << 30;
    const auto tone = makeBuffer (1, 2 * 44100, sine (441.0, 44100.0));
    const auto withZeroTail = [&tone] (const juce::File& f, const std::function<bool (juce::MemoryBlock&)>& edit,
                                       int64_t length = int64_t (16) << 30)
    {
        juce::MemoryBlock b;
        return writeAudio (f, tone, 44100.0, 16) && f.loadFileAsData (b) && edit (b)
               && f.replaceWithData (b.getData(), b.getSize()) && extendWithHole (f, std::max<int64_t> (length, b.getSize()));
    };
    using Maker = std::function<bool (const juce::File&)>;
    struct Case { const char* name; Maker make; ImportResult result; ImportFailure why; int length; };
    const Case cases[] = {
        // The reader pads the data length in 32 bits, to 0, and goes on at the data's first
        // bytes; at the first zeros it stops, with 900 s of them as the track.
        { "datawraps.wav", [] (const juce::File& f) {
              return f.replaceWithData (wavHeader (1, 1, 44100, 16, 0xffffffffu).getData(), 44)
                     && extendWithHole (f, 4 * gib + 600 * (1 << 20)); },
          ImportResult::failed, ImportFailure::silent, 0 },
        { "zerotail.flac", [&] (const juce::File& f) {
              return withZeroTail (f, [] (juce::MemoryBlock& b) { return setFlacTotalSamples (b, 3000 * 44100ull); }); },
          ImportResult::loaded, {}, 2 * 44100 },
        // No total in the header: the reader counts the frames itself, over the whole file, which
        // it may do where the frames go on to the end.
        { "nototal.flac", [&] (const juce::File& f) {
              return withZeroTail (f, [] (juce::MemoryBlock& b) { return setFlacTotalSamples (b, 0); }); },
          ImportResult::failed, ImportFailure::unreadable, 0 },
        { "nototalnotail.flac", [&] (const juce::File& f) {
              return withZeroTail (f, [] (juce::MemoryBlock& b) { return setFlacTotalSamples (b, 0); }, 0); },
          ImportResult::loaded, {}, 2 * 44100 },
        { "zerotail.ogg", [&] (const juce::File& f) { return withZeroTail (f, [] (juce::MemoryBlock&) { return true; }); },
          ImportResult::failed, ImportFailure::unreadable, 0 },
        { "zerowalk.aiff", [] (const juce::File& f) {
              auto b = aiffHeader (1, 441000, 16);
              std::fill_n (static_cast<uint8_t*> (b.getData()) + 4, 4, 0xff);
              static_cast<uint8_t*> (b.getData())[4] = 0x7f;   // FORM claims 2 GB
              return f.replaceWithData (b.getData(), b.getSize()) && extendWithHole (f, 2 * gib); },
          ImportResult::failed, ImportFailure::unreadable, 0 },
        { "hugeixml.wav", [] (const juce::File& f) {
              const uint32_t ixml = 0xf0000000u;
              auto head = wavFile ({ { "fmt ", fmtMono16() }, { "iXML", {}, ixml } });
              head.removeSection (4, 4);
              head.insert ("\xff\xff\xff\xff", 4, 4);   // RIFF size: as far as it goes
              if (! f.replaceWithData (head.getData(), head.getSize()) || ! extendWithHole (f, (int64_t) head.getSize() + ixml))
                  return false;
              juce::FileOutputStream out (f);
              out.write ("data", 4);
              out.writeInt (88200);
              const auto sound = tone16 (44100);
              return out.write (sound.getData(), sound.getSize()); },
          ImportResult::failed, ImportFailure::unreadable, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadKnownTrack();
        const auto f = file (c.name);
        ASSERT_TRUE (c.make (f));
        std::atomic<bool> stop { false };
        auto pending = std::async (std::launch::async, [&] { return import (f, [&stop] { return stop.load(); }); });
        EXPECT_EQ (await (pending, stop, c.name), c.result);
        uint32_t detail = 99;
        EXPECT_EQ (model->notices.take (&detail), c.result == ImportResult::loaded ? Notice::trackLoaded : Notice::trackImportFailed);
        if (c.result == ImportResult::loaded)
        {
            EXPECT_EQ (model->trackLength.load(), c.length);
        }
        else
        {
            EXPECT_EQ (detail, (uint32_t) c.why);
            expectKnownTrackKept();
        }
        f.deleteFile();
    }
}

// A stop asked from another thread ends an import under way. The file is 900 s of nothing at
// 1 MHz, 3.6 GB of hole on disk, which keeps the import busy for seconds.
TEST_F (TrackImport, AStopFromAnotherThreadEndsAnImportUnderWay)
{
    loadKnownTrack();
    const auto f = file ("long1mhz.wav");
    const uint32_t bytes = 900u * 1000000u * 4u;
    ASSERT_TRUE (f.replaceWithData (wavHeader (3, 1, 1000000, 32, bytes).getData(), 44));
    ASSERT_TRUE (extendWithHole (f, 44 + (int64_t) bytes));

    std::atomic<bool> stop { false };
    std::atomic<int> asked { 0 };
    auto pending = std::async (std::launch::async, [&] { return import (f, [&] { ++asked; return stop.load(); }); });
    // Under way: it has asked a thousand times, and asks on until it ends.
    while (asked < 1000 && pending.wait_for (std::chrono::milliseconds (1)) == std::future_status::timeout)
        ;
    stop = true;
    EXPECT_EQ (await (pending, stop, "the import"), ImportResult::stopped);
    EXPECT_FALSE (model->notices.isPending());
    expectKnownTrackKept();
    f.deleteFile();
}

// What the decode keeps of a source that goes on past it is said, at every rate and for a
// compressed stream too, whose frames are counted only as far as the cut needs.
TEST_F (TrackImport, TheDecodeSaysWhenTheSourceGoesOnPastWhatIsKept)
{
    constexpr int kept = 44100;
    struct Case { const char* name; int rate; int frames; bool cut; };
    const Case cases[] = {
        { "exact.wav", 44100, kept, false },
        { "onemore.wav", 44100, kept + 1, true },
        { "exact48k.wav", 48000, 48000, false },
        { "more48k.wav", 48000, 48002, true },
        { "ten.flac", 44100, 10 * kept, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = file (c.name);
        ASSERT_TRUE (writeAudio (f, makeBuffer (1, c.frames, sine (441.0, c.rate)), c.rate, 16));
        auto reader = createRegularFileReader (*formats, f);
        ASSERT_NE (reader, nullptr);
        DecodedSignal out;
        ASSERT_EQ (decodeToInternalRate (*reader, false, kept, {}, out), DecodeStatus::done);
        EXPECT_EQ (out.count, kept);
        EXPECT_EQ (out.cut, c.cut);
        if (juce::String (c.name).endsWith (".flac"))
            EXPECT_LT (guardedInputOf (*reader)->bytesRead(), f.getSize() / 2);
    }
}

// A reference longer than a track can be is cut at 15 minutes, and its notice says where. Past
// its first second of tone the file is a hole.
TEST_F (TrackImport, ALongerTrackIsCutAtFifteenMinutesAndSaysWhere)
{
    const auto f = file ("long.wav");
    const int64_t frames = vq::trackCapacity + 1;
    auto head = wavHeader (1, 1, 44100, 16, (uint32_t) (2 * frames));
    const auto sound = tone16 (44100);
    head.append (sound.getData(), sound.getSize());
    ASSERT_TRUE (f.replaceWithData (head.getData(), head.getSize()));
    ASSERT_TRUE (extendWithHole (f, 44 + 2 * frames));

    ASSERT_EQ (import (f), ImportResult::loaded);
    uint32_t detail = 99;
    EXPECT_EQ (model->notices.take (&detail), Notice::trackLoaded);
    EXPECT_EQ (detail, (uint32_t) vq::trackCapacity);
    EXPECT_EQ (model->trackLength.load(), vq::trackCapacity);
    float peak = 0.0f;
    for (int i = 0; i < 44100; ++i)
        peak = std::max (peak, std::abs (model->track[i]));
    EXPECT_GT (peak, 0.1f);   // the tone at the start
    f.deleteFile();
}
