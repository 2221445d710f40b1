#pragma once

#include "engine/live_kernels.h"

#include <vector>

// One 2x stage of half-band equiripple filters: transition widths (of the higher rate) and
// stop-band levels, for the way up and the way down.
struct HalfBandDesign
{
    float upWidth, upDb, downWidth, downDb;
};

// A designed stage: the even taps of each filter (its odd taps are zero but the centre) and the
// histories that its block kernels continue from.
struct HalfBandStage
{
    std::vector<float> upTaps, downTaps;   // taps 0, 2, ..., span - 1
    float upCentre = 0.5f, downCentre = 0.5f;
    int upSpan = 0, downSpan = 0;          // (taps - 1) / 2
    int upOrder = 0, downOrder = 0;        // taps - 1
    int inputCount = 0;                    // samples per frame at the stage's lower rate
    std::vector<float> upHistory, downEven, downOdd;
    std::vector<float> output;             // 2 * inputCount samples at the higher rate
};

// Oversampling by a chain of 2x half-band stages with whole-sample latency: the same output as
// juce::dsp::Oversampling<float> built from the same stages with setUsingIntegerLatency (true),
// bit for bit, a block of samples per vector instruction instead of one.
struct Oversampler
{
    std::vector<HalfBandStage> stages;
    const LiveKernels* kernels = nullptr;
    int frameSize = 0;
    float latency = 0.0f;   // in input samples, whole

    // A first-order Thiran allpass delays the output by the fraction that makes the filters'
    // latency whole (never under 0.618 samples, where its phase would bend).
    float fractionalDelay = 0.0f;
    int delayWhole = 0;
    float delayFraction = 0.0f, allpassAlpha = 0.0f, allpassLast = 0.0f;
    float delayRing[9] {};
    int delayWrite = 0;
};

// Designs the stages (with JUCE's filter designer) and allocates everything the oversampler
// uses; frameSize is a multiple of 16, and every call of up and down takes one frame.
Oversampler Oversampler_make (const HalfBandDesign* designs, int stageCount, int frameSize, const LiveKernels& kernels);

// Clears every filter history and the fractional delay.
void Oversampler_reset (Oversampler& o) noexcept;

// One frame in; returns frameSize * Oversampler_factor samples at the high rate, in the
// oversampler's own buffer, for the caller to shape in place before Oversampler_down.
float* Oversampler_up (Oversampler& o, const float* x) noexcept;

// That buffer back down to one frame, into y.
void Oversampler_down (Oversampler& o, float* y) noexcept;

inline int Oversampler_factor (const Oversampler& o) noexcept { return 1 << (int) o.stages.size(); }
inline float Oversampler_latency (const Oversampler& o) noexcept { return o.latency; }
