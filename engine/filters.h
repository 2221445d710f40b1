#pragma once

#include "engine/live_kernels.h"

#include <cstdint>

// Kinds of BiquadObjExec; the values are stored in its type field (and in exported files).
namespace biquadType
{
constexpr int32_t lowPass = 0, highPass = 1, bandPass = 2, lowShelf = 3, highShelf = 4, peak = 5;
}

// Second-order filter: design parameters, transposed direct form II state and normalised
// coefficients. Always designed for 44100 Hz.
struct BiquadObjExec
{
    int32_t type = biquadType::lowPass;   // one of biquadType; anything else passes through
    float gainDb = 0.0f;
    float frequency = 1000.0f;
    float q = 0.707f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
    float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
};

// Designs the coefficients from type, gainDb, frequency and q; never touches s1/s2.
void BiquadObjExec_compile (BiquadObjExec* filter);

// A compiled filter of the given type at q 0.707 (Butterworth for the passes), 0 dB, zero state.
BiquadObjExec BiquadObjExec_make (int32_t type, float frequency);

// Runs the filter in place over n samples: coefficients and state are loaded once and the
// state is stored back at the end, so a redesign by another owner lands between calls.
inline void BiquadObjExec_run (BiquadObjExec& f, float* samples, int n) noexcept
{
    const float b0 = f.b0, b1 = f.b1, b2 = f.b2, na1 = -f.a1, na2 = -f.a2;
    float s1 = f.s1, s2 = f.s2;
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        const float y = b0 * x + s1;
        s1 = (b1 * x + na1 * y) + s2;
        s2 = b2 * x + na2 * y;
        samples[i] = y;
    }
    f.s1 = s1;
    f.s2 = s2;
}

constexpr int firLength = 1024;
constexpr int firFrame = 16;

// 1024-tap FIR run on 16-sample frames. coefficients[j] weighs the input delayed by
// 1024 - j samples; coefficients 0..15 stay zero because they would meet samples of the
// frame that has just been stored.
struct FIRExecObj
{
    float coefficients[firLength] {};
    float ring[firLength + firFrame] {};
    int32_t writeIndex = 0;
    int32_t length = firLength;
    int32_t ringBits = 11;
    FirSpectra spectra;   // the full-length filter's past, as spectra (see FIRExecObj_process)
};

// Clears the coefficients and sets the last one to 1: a one-sample delay. Ring untouched.
void FIRExecObj_reset (FIRExecObj* fir);

// Clears the ring and the spectra of past inputs: the filter forgets its input. Taps untouched.
void FIRExecObj_clear (FIRExecObj& fir) noexcept;

// One frame of 16 samples: stores x in the ring and writes 16 outputs to y (x and y may alias).
// The full-length filter runs lags 1..16 directly and the rest as a partitioned convolution of
// 16-sample blocks, so it adds no latency; a changed tap costs its block's spectrum on the next
// frame. It rounds differently from a running sum of products, by no more than 2e-6 of the
// largest output its taps allow (their absolute sum times the input's peak), and gives the same
// bits on every instruction set.
void FIRExecObj_process (FIRExecObj& fir, const float* x, float* y) noexcept;
// The same on a given kernel table; the form above uses LiveKernels_widest().
void FIRExecObj_process (FIRExecObj& fir, const float* x, float* y, const LiveKernels& kernels) noexcept;
