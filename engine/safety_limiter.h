#pragma once

#include <cstdint>

// Last-resort guard on what leaves the engine towards the speakers: a non-finite sample becomes
// 0, and peaks above -1 dBFS bend smoothly towards a ceiling of +0.5 dBFS. The curve has no
// memory, so it adds no latency and nothing can hang on in it; below the knee every sample
// passes bit for bit.
constexpr float safetyKnee = 0.89125094f;    // -1 dBFS
constexpr float safetyCeiling = 1.0592537f;  // +0.5 dBFS

// What the stage has done, for a meter or a test. Written only by the thread that runs it.
struct SafetyLimiter
{
    uint32_t bentFrames = 0;        // frames in which a sample went past the knee
    uint32_t nonFiniteSamples = 0;  // NaN or infinite samples replaced by 0
};

// The curve for one sample: x itself up to the knee; above it
// knee + (ceiling - knee) * tanh((|x| - knee) / (ceiling - knee)) with the sign of x, which
// leaves the knee with slope 1 and never reaches the ceiling. Non-finite samples give 0.
float safetyCurve (float x) noexcept;

// A block in place, 16 samples at a time (a shorter tail is a frame of its own). A frame whose
// samples all lie within the knee costs one compare per sample and is not written. Never
// allocates, locks or waits.
void SafetyLimiter_process (SafetyLimiter& limiter, float* samples, int n) noexcept;
