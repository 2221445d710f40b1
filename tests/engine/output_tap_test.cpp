#include "engine/output_tap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// A real audio-like writer against the window's reader: every sample the reader keeps is one
// the writer wrote, in order; a reader that falls behind loses the oldest samples, never mixes
// old and new.
TEST (OutputTap, ReaderGetsWhatWasWrittenInOrderOrLosesTheOldest)
{
    auto tap = std::make_unique<OutputTap>();
    uint32_t readCount = 0;
    std::vector<float> got (OutputTap::size);

    // Closed: nothing is written.
    const float frame[16] {};
    OutputTap_write (*tap, frame, 16);
    EXPECT_EQ (OutputTap_read (*tap, readCount, got.data(), (int) got.size()), 0);

    tap->open = true;
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        float samples[16];
        for (uint32_t n = 0; n < 3000000; n += 16)
        {
            for (int i = 0; i < 16; ++i)
                samples[i] = (float) (n + (uint32_t) i);
            OutputTap_write (*tap, samples, 16);
        }
        done = true;
    });
    float last = -1.0f;
    size_t kept = 0;
    while (! done.load() || tap->written.load() != readCount)
    {
        const int n = OutputTap_read (*tap, readCount, got.data(), (int) got.size());
        for (int i = 0; i < n; ++i)
        {
            ASSERT_GT (got[(size_t) i], last);
            if (i > 0)
                ASSERT_EQ (got[(size_t) i], got[(size_t) i - 1] + 1.0f);
            last = got[(size_t) i];
        }
        kept += (size_t) n;
    }
    writer.join();
    EXPECT_EQ (last, 2999999.0f);
    EXPECT_GE (kept, (size_t) OutputTap::size * 3 / 4);   // at least the last reach of the ring
}
