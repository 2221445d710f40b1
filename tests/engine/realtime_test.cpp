// Counts heap allocations made on the calling thread, to show that the live path allocates
// nothing once the processor is prepared. Sanitizers bring their own allocator, so the
// counter is only installed in plain builds.
#include "engine/PluginProcessor.h"
#include "support/trained_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VQ_COUNT_ALLOCATIONS 0
#else
 #define VQ_COUNT_ALLOCATIONS 1
#endif

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;

struct AllocationCounter
{
    AllocationCounter() { allocations = 0; counting = true; }
    ~AllocationCounter() { counting = false; }
    int count() const { return allocations; }
};
} // namespace

#if VQ_COUNT_ALLOCATIONS
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

extern "C" void* malloc (size_t n)
{
    if (counting) ++allocations;
    return __libc_malloc (n);
}
extern "C" void* calloc (size_t a, size_t b)
{
    if (counting) ++allocations;
    return __libc_calloc (a, b);
}
extern "C" void* realloc (void* p, size_t n)
{
    if (counting) ++allocations;
    return __libc_realloc (p, n);
}
void* operator new (size_t n)
{
    if (counting) ++allocations;
    if (void* p = __libc_malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n) { return operator new (n); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }
#endif

TEST (RealTime, CounterSeesAllocations)
{
#if ! VQ_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is off under sanitizers";
#endif
    AllocationCounter counter;
    auto v = std::make_unique<std::vector<float>> (100);
    void* raw = std::malloc (64);
    juce::HeapBlock<float> block (32);
    std::free (raw);
    EXPECT_GE (counter.count(), 3);
}

TEST (RealTime, LivePathAllocatesNothing)
{
#if ! VQ_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is off under sanitizers";
#endif
    auto p = std::make_unique<NewProjectAudioProcessor>();
    std::vector<float> t (50000, 0.0f);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = (float) (i % 100) / 100.0f - 0.5f;
    ASSERT_TRUE (p->model.loadTrack (t.data(), (uint32_t) t.size(), "t"));

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        p->setRateAndBufferSizeDetails (rate, 480);
        p->prepareToPlay (rate, 480);
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;

        // A real recording buffer, so capture writes into it; a trained table, so parameter
        // changes hand the taps over lag by lag.
        p->model.startRecording();
        fillTrainedTable (p->model, [] (int r, int, int i) { return i == firLength - 1 ? 0.5f + (float) r : 0.0f; });
        p->model.setModelParameters (vq::driveForPosition (0.5f), 300.0f);

        p->outputTap.open = true;   // the window's spectrum view listens
        AllocationCounter counter;
        for (int b = 0; b < 200; ++b)
        {
            // Loud enough, at times, for the safety stage to turn the output down.
            for (int i = 0; i < 480; ++i)
                buffer.setSample (0, i, (b % 30 < 5 ? 3.0f : 0.1f) * (float) ((b * 480 + i) % 37));
            // Walk every output source: model, recording, playback, dry, training silence.
            p->model.isRecording = b % 50 < 25 ? 1 : 0;
            p->model.isPlaying = b % 40 == 10 ? 1 : p->model.isPlaying.load();
            p->model.modelEnabled = b % 60 < 50 ? 1 : 0;
            p->model.isTraining = b % 70 == 69 ? 1 : 0;
            // Designs are published by other threads; the audio thread takes them over.
            if (b % 45 == 20)
                p->model.setModelParameters (vq::driveForPosition ((float) (b % 4) / 3.0f), 100.0f + (float) b);
            // A chain poisoned however it got there is cleared at the next frame.
            if (b == 120)
                p->model.matchFir.ring[5] = std::numeric_limits<float>::quiet_NaN();
            p->processBlock (buffer, midi);
        }
        EXPECT_EQ (counter.count(), 0) << rate;
        EXPECT_GT (p->model.recordedSamples.load(), 0);
        EXPECT_GT (p->limitedBlocks.load(), 0u);
    }
}
