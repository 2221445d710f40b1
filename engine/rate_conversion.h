#pragma once

#include "engine/quorvana.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>

// Device rate <-> 44.1 kHz around the 16-sample frames of the live path.
//
// Both directions use one fixed ratio, device rate : 44100 as a reduced fraction, and the two
// interpolators keep their sub-sample positions from block to block, so internal sample j always
// stands for device time j * ratio. How many internal samples a block yields follows from the
// count of device samples received, in whole numbers, so it never depends on how the host cuts
// its blocks and no error can pile up. Every fill is bounded by the design:
//   input queue              at most ratio + 3 device samples between blocks
//   input ring (unframed)    0..15 internal samples
//   output ring              1 .. 18 + 1 / ratio internal samples
struct RateConverter
{
    static constexpr int maxDevicePart = 4096;   // device samples taken in one pass
    static constexpr int queueSlack = 64;        // room for the samples one pass leaves behind
    static constexpr int queueCapacity = maxDevicePart + queueSlack;
    static constexpr int inputSlack = 1;         // zero in front of the queue, see RateConverter_reset

    double requestedRate = 0.0;        // the rate last asked for
    int32_t deviceRate = 0;            // Hz, rounded; 0 = not set up, blocks pass untouched
    int64_t ratioDevice = 1;           // device samples ...
    int64_t ratioInternal = 1;         // ... per this many internal samples (reduced fraction)
    double inputSpeed = 1.0;           // device samples per internal sample
    double outputSpeed = 1.0;          // internal samples per device sample
    int32_t maxPart = maxDevicePart;   // device samples per pass, so one pass fits the rings

    juce::LagrangeInterpolator inputResampler;
    juce::LagrangeInterpolator outputResampler;

    // Device samples waiting for the input resampler; what one pass cannot use yet stays here.
    float inputQueue[queueCapacity] {};
    int32_t inputQueued = 0;
    // Device samples the input resampler may consume and internal samples made so far; both drop
    // by one whole period of the ratio whenever they can, so they stay small for ever.
    int64_t consumable = 0;
    int64_t converted = 0;

    float inputRing[vq::ringSize] {};
    float outputRing[vq::ringSize] {};
    float workBuffer[vq::ringSize] {};
    int32_t inputRingWrite = 0, inputRingRead = vq::ringSize - vq::frameSize;
    int32_t outputRingWrite = 0, outputRingRead = vq::ringSize - vq::frameSize;
    uint32_t samplesIn = 0;       // internal samples written into inputRing (wraps harmlessly)
    uint32_t samplesFramed = 0;   // of those, taken out as frames
};

// Sets the fixed ratio for a device rate (rounded to whole Hz; both directions share it, so a
// fractional rate only moves the internal rate by a fraction of a hertz) and clears every queue,
// ring and interpolator. A rate outside 1 Hz .. 1 MHz leaves the converter switched off.
void RateConverter_reset (RateConverter& c, double deviceRate) noexcept;

// Total delay from device input to device output in device samples, with a frame callback that
// copies its input: 3 + 34 * deviceRate / 44100. That is 2 for the input interpolator and 1 for
// the zero in front of the queue, both in device samples, then 2 for the output interpolator
// and 32 for the two 16-sample ring offsets, in internal samples. It is the same for every
// block size and stays so for ever: 37 at 44.1 kHz, 40.0 at 48 kHz, 151.0 at 192 kHz.
double RateConverter_latency (const RateConverter& c) noexcept;

// Internal side of one pass: the device samples enter the queue, the input resampler makes every
// internal sample they allow, and those go into inputRing. Returns how many whole frames may be
// rendered now: those waiting, as far as outputRing has room for them.
int RateConverter_takeInput (RateConverter& c, const float* device, int n) noexcept;

// Copies the next waiting frame out of inputRing.
void RateConverter_readFrame (RateConverter& c, float* x) noexcept;

// Stores one rendered frame in outputRing. False (and nothing written) if the ring is full.
bool RateConverter_writeFrame (RateConverter& c, const float* y) noexcept;

// Device side of one pass: n device samples from what waits in outputRing.
void RateConverter_giveOutput (RateConverter& c, float* device, int n) noexcept;

// Runs a block of mono device audio in place: device rate in, 16-sample frames through
// render (const float* x, float* y), device rate out. Any block size; large ones go in passes.
template <typename Render>
void RateConverter_process (RateConverter& c, float* mono, int n, Render&& render) noexcept
{
    if (c.deviceRate <= 0)
        return;
    for (int start = 0; start < n;)
    {
        const int part = std::min (c.maxPart, n - start);
        const int frames = RateConverter_takeInput (c, mono + start, part);
        for (int f = 0; f < frames; ++f)
        {
            float x[vq::frameSize], y[vq::frameSize];
            RateConverter_readFrame (c, x);
            render (static_cast<const float*> (x), y);
            RateConverter_writeFrame (c, y);
        }
        RateConverter_giveOutput (c, mono + start, part);
        start += part;
    }
}
