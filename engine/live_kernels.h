#pragma once

// The live path's inner loops, one table per instruction set: the half-band stages of the
// oversampler, the waveshaper and the equaliser's FIR. Each table is compiled in a file of its
// own with its instruction set switched on and products never fused into multiply-adds, so one
// baseline binary runs everywhere and every table gives the same numbers.

#include <cstdint>

// The state of the equaliser's 1024-tap FIR run as a partitioned convolution that adds no
// latency: lags 1..16 run directly, lags 17..1008 as 62 partitions of 16 lags whose 32-point
// spectra (bins 0..15 as lanes, the real bin 16 apart) multiply those of past input windows.
constexpr int firPartitions = 62, firBins = 16;
struct FirSpectra
{
    float tapRe[firPartitions][firBins] {}, tapIm[firPartitions][firBins] {}, tapNyquist[firPartitions] {};
    float taps[firPartitions][16] {};   // what those spectra were made from, in coefficient order
    bool tapsReady = false;
    // The spectra of the last 62 input windows, each written twice (at n and n + 62) so that
    // the newest 62 lie in a row ending at newest + 62.
    float inRe[2 * firPartitions][firBins] {}, inIm[2 * firPartitions][firBins] {}, inNyquist[2 * firPartitions] {};
    int32_t newest = 0;
    // The spectrum of the previous block alone (in the window's first half): the next window's
    // spectrum is it plus the new block's.
    float halfRe[firBins] {}, halfIm[firBins] {}, halfNyquist = 0.0f;
};

enum class LiveIsa
{
    baseline,   // SSE2 on x86-64; plain generic vectors elsewhere
    avx2,
    avx512
};

struct LiveKernels
{
    LiveIsa isa;
    const char* name;

    // One 2x up stage of a half-band filter over n input samples (n a multiple of 16): taps
    // holds the filter's even taps 0, 2, ..., span - 1 (span = (taps - 1) / 2, odd) and centre
    // its middle one. history holds span doubled inputs from before, then room for n + 16 more.
    // Writes 2n samples to y.
    void (*halfBandUp) (const float* taps, int span, float centre, float* history, const float* x, int n,
                        float* y) noexcept;
    // One 2x down stage: 2n samples of x in, n to y. even holds span even inputs from before,
    // odd (span + 1) / 2 odd ones, each with room for n + 16 more.
    void (*halfBandDown) (const float* taps, int span, float centre, float* even, float* odd, const float* x,
                          int n, float* y) noexcept;
    // u <- tanh(u) + tanh(u)^2 / 2 in place, n a multiple of 16.
    void (*waveshape) (float* u, int n) noexcept;
    // y[k] = sum over j < length of taps[j] * history[k + j] for k < 16.
    void (*firFrame) (const float* taps, const float* history, int length, float* y) noexcept;
    // The same for length 1024 (taps 0..15 zero) through FirSpectra: window holds the 32 inputs
    // from 17 samples before the frame to its second last (the spectra keep the past; the window
    // feeds lags 1..16 and the newest block). Refreshes the spectra of any taps that changed
    // since the last call.
    void (*firSpectral) (FirSpectra& s, const float* taps, const float* window, float* y) noexcept;
};

// The table for an instruction set, or nullptr where this CPU (or this build) lacks it.
const LiveKernels* LiveKernels_for (LiveIsa isa) noexcept;

// The widest table this CPU runs, unless VQ_LIVE_ISA names a narrower one that it also runs
// ("sse2", "avx2" or "avx512"), for measuring. Chosen once; cheap to call afterwards.
const LiveKernels& LiveKernels_widest() noexcept;
