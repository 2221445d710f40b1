#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

// The live output at 44.1 kHz, handed from the audio thread to one reader (the window's
// spectrum view) without locks or allocation. The audio thread writes only while a reader has
// it open; a reader that falls more than a ring behind loses the oldest samples, never reads
// torn ones.
struct OutputTap
{
    static constexpr int size = 32768;   // 0.74 s
    static constexpr int mask = size - 1;

    std::atomic<bool> open { false };
    std::atomic<uint32_t> written { 0 };   // samples ever written (wraps harmlessly)
    std::atomic<float> ring[size] {};   // relaxed: a plain move each way on common hardware
};

// Audio side: one frame, when a reader is listening.
inline void OutputTap_write (OutputTap& tap, const float* samples, int n) noexcept
{
    if (! tap.open.load (std::memory_order_relaxed))
        return;
    const uint32_t w = tap.written.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        tap.ring[(w + (uint32_t) i) & OutputTap::mask].store (samples[i], std::memory_order_relaxed);
    tap.written.store (w + (uint32_t) n, std::memory_order_release);
}

// Reader side: copies up to `capacity` of the samples written since `readCount` into dest and
// advances readCount past them; returns how many. Samples the writer may have overwritten
// while they were copied are dropped.
inline int OutputTap_read (const OutputTap& tap, uint32_t& readCount, float* dest, int capacity) noexcept
{
    const uint32_t w = tap.written.load (std::memory_order_acquire);
    // Keep a quarter of the ring between the writer and what is read.
    const uint32_t keep = OutputTap::size * 3 / 4;
    if (w - readCount > keep)
        readCount = w - keep;
    const int n = (int) std::min<uint32_t> (w - readCount, (uint32_t) std::max (capacity, 0));
    for (int i = 0; i < n; ++i)
        dest[i] = tap.ring[(readCount + (uint32_t) i) & OutputTap::mask].load (std::memory_order_relaxed);
    // Whatever the writer reached meanwhile within the ring's reach of what was copied is kept.
    const uint32_t after = tap.written.load (std::memory_order_acquire);
    const int overwritten = (int) std::min<uint32_t> ((uint32_t) n, std::max<int64_t> (0, (int64_t) (after - readCount) - OutputTap::size));
    const int kept = n - overwritten;
    if (overwritten > 0)
        std::copy (dest + overwritten, dest + n, dest);
    readCount += (uint32_t) n;
    return kept;
}
