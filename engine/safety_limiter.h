#pragma once

#include <cstdint>

// Last-resort guard on what leaves the plug-in, at the device rate after the output's rate
// converter, so nothing after it can overshoot. Non-finite samples become 0. Where the model or
// the track may sound, a look-ahead gain holds every sample at or below full scale: it comes
// down over the look-ahead before a peak arrives, holds, and goes back up slowly, so it never
// bends single peaks (which would add DC) and below full scale every sample passes bit for bit.
// Samples of the dry input alone pass as they came. The look-ahead is the stage's delay.
constexpr float safetyThreshold = 1.0f;       // 0 dBFS: the most a guarded sample leaves at
constexpr float safetyCeiling = 1.0592537f;   // +0.5 dBFS: what the output never passes

struct SafetyLimiter
{
    static constexpr int ringSize = 512;       // more than the longest look-ahead plus one
    static constexpr int maxLookAhead = 255;
    static constexpr int ringMask = ringSize - 1;
    static constexpr int holdSize = 8192;      // more than the longest hold (25 ms up to 327 kHz)
    static constexpr int holdMask = holdSize - 1;

    int32_t lookAhead = 0;    // device samples of delay and of warning before a peak
    int32_t holdLength = 1;   // samples a peak's gain is held (at least lookAhead + 1)
    float release = 1.0f;     // share of the way back up per sample once no peak holds it

    // The delayed samples and whether each may hold the model or the track.
    float delayed[ringSize] {};
    uint8_t guarded[ringSize] {};
    // Wanted gains of the last holdLength samples as a queue of rising minima.
    float minGain[holdSize] {};
    uint32_t minAt[holdSize] {};
    int32_t minHead = 0, minCount = 0;
    // The gains that the output's average runs over, the last lookAhead + 1 of them.
    float boxGain[ringSize] {};
    double boxSum = 0.0;
    int32_t boxBelowOne = 0;
    float envelope = 1.0f;
    uint32_t now = 0;         // samples seen since the reset (wraps harmlessly)
    int32_t write = 0;

    // What the stage has done, for the output meter and the tests. Only its own thread writes.
    uint32_t reducedBlocks = 0;     // blocks in which a guarded sample was turned down
    uint32_t nonFiniteSamples = 0;  // NaN or infinite samples replaced by 0
};

// Sets the look-ahead (0.5 ms), hold (25 ms, longer than a low string's period, so a steady
// note holds one gain) and release (100 ms) for a device rate, and clears every sample and gain.
// Allocates nothing.
void SafetyLimiter_reset (SafetyLimiter& limiter, double deviceRate) noexcept;

// A block in place, delayed by limiter.lookAhead. `guarded`: these samples may hold the model or
// the track, so they are held under full scale; otherwise they only lose non-finite values.
// `limit` false leaves the gain at 1 (to check a model's own bounds) but keeps the delay. While
// nothing comes near full scale it costs a scan and a copy. Never allocates, locks or waits.
void SafetyLimiter_process (SafetyLimiter& limiter, float* samples, int n, bool guarded, bool limit = true) noexcept;
