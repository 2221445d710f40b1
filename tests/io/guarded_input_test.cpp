#include "io/GuardedInput.h"
#include "io/test_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

namespace
{
// The given bytes, then zeros for ever.
class ZerosForEver : public juce::InputStream
{
public:
    explicit ZerosForEver (juce::MemoryBlock start) : head (std::move (start)) {}

    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return false; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = std::max<juce::int64> (0, p);
        return true;
    }
    int read (void* dest, int n) override
    {
        auto* out = static_cast<char*> (dest);
        std::memset (out, 0, (size_t) std::max (0, n));
        const auto size = (juce::int64) head.getSize();
        if (position < size)
            std::memcpy (out, static_cast<const char*> (head.getData()) + position, (size_t) std::min<juce::int64> (n, size - position));
        position += std::max (0, n);
        return std::max (0, n);
    }

private:
    juce::MemoryBlock head;
    juce::int64 position = 0;
};

// The metadata of a real FLAC file: "fLaC" and its blocks, up to the first frame.
juce::MemoryBlock flacMetadata()
{
    const auto f = juce::File::createTempFile (".flac");
    juce::MemoryBlock data;
    if (! testaudio::writeAudio (f, testaudio::makeBuffer (1, 44100, testaudio::sine (441.0, 44100.0)), 44100.0, 16)
        || ! f.loadFileAsData (data))
        return {};
    f.deleteFile();
    const auto* p = static_cast<const uint8_t*> (data.getData());
    size_t at = 4;
    for (bool last = false; ! last && at + 4 <= data.getSize();)
    {
        last = (p[at] & 0x80) != 0;
        at += 4 + ((size_t) p[at + 1] << 16 | (size_t) p[at + 2] << 8 | p[at + 3]);
    }
    return juce::MemoryBlock (data.getData(), std::min (at, data.getSize()));
}
} // namespace

// The FLAC reader searches an endless run of zeros for its next frame inside libFLAC, where
// nothing can ask it to stop. Its reads end once a stop is raised from another thread, or once
// the budget is spent. (A watchdog ends the program instead of hanging the suite.)
TEST (GuardedInput, ALoopInsideACodecEndsOnceAStopIsAskedOrTheBudgetIsSpent)
{
    const auto head = flacMetadata();
    ASSERT_GT (head.getSize(), 42u);
    constexpr int64_t budget = int64_t (8) << 20;
    for (const bool byStop : { true, false })
    {
        SCOPED_TRACE (byStop ? "a stop" : "the budget");
        std::atomic<bool> stop { false };
        std::atomic<int> asked { 0 };
        auto* guarded = new GuardedInputStream (std::make_unique<ZerosForEver> (head), byStop ? INT64_MAX : budget,
                                                [&] { ++asked; return stop.load(); });
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (guarded, true));
        ASSERT_NE (reader, nullptr);

        auto reading = std::async (std::launch::async, [&reader]
        {
            juce::AudioBuffer<float> b (1, 4096);
            return reader->read (&b, 0, 4096, 0, true, false);
        });
        if (byStop)
        {
            // Deep in the search: a thousand reads in, and reading on.
            while (asked < 1000 && reading.wait_for (std::chrono::milliseconds (1)) == std::future_status::timeout)
                ;
            EXPECT_GE (asked.load(), 1000);
            stop = true;
        }
        if (reading.wait_for (std::chrono::seconds (60)) == std::future_status::timeout)
        {
            std::fprintf (stderr, "the reader still searches after a minute: ending the test program\n");
            std::fflush (stderr);
            std::_Exit (1);
        }
        reading.get();
        EXPECT_TRUE (guarded->isCut());
        EXPECT_TRUE (guarded->isExhausted());
        if (! byStop)
            EXPECT_EQ (guarded->bytesRead(), budget);
        char more[16];
        EXPECT_EQ (guarded->read (more, sizeof (more)), 0);
    }
}

// Within the budget a guarded stream is its source; allowMore gives room from where it stands.
TEST (GuardedInput, PassesItsSourceThroughUntilTheBudgetIsSpent)
{
    juce::MemoryBlock bytes (100);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        static_cast<char*> (bytes.getData())[i] = (char) i;
    GuardedInputStream in (std::make_unique<juce::MemoryInputStream> (bytes, false), 30, {});
    EXPECT_EQ (in.getTotalLength(), 100);
    char got[64] {};
    EXPECT_EQ (in.read (got, 20), 20);
    EXPECT_EQ (got[19], 19);
    EXPECT_EQ (in.read (got, 20), 10);   // the rest of the budget
    EXPECT_EQ (got[9], 29);
    EXPECT_EQ (in.read (got, 20), 0);
    EXPECT_TRUE (in.isCut());

    // A skip moves the position without spending the budget.
    GuardedInputStream skipping (std::make_unique<juce::MemoryInputStream> (bytes, false), 10, {});
    skipping.skipNextBytes (50);
    EXPECT_EQ (skipping.getPosition(), 50);
    EXPECT_EQ (skipping.read (got, 10), 10);
    EXPECT_EQ (got[0], 50);
    skipping.allowMore (5);
    EXPECT_EQ (skipping.read (got, 10), 5);
    EXPECT_EQ (skipping.bytesRead(), 15);
}
