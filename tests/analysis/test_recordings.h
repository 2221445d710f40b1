#pragma once

// Recordings a player might hand the training by mistake: a constant, a test tone, a hum with the
// guitar's volume down, a guitar through a very steep low-pass; and the distorted reference the
// quality tests match against.

#include "engine/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace testsignal
{
inline std::vector<float> constant (double seconds, float value)
{
    return std::vector<float> ((size_t) (seconds * 44100.0), value);
}

inline std::vector<float> sine (double seconds, double frequency, float amplitude)
{
    std::vector<float> x ((size_t) (seconds * 44100.0));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float) std::sin (2.0 * 3.141592653589793 * frequency * (double) i / 44100.0);
    return x;
}

// Mains hum as a pickup catches it: 50 Hz and its harmonics 2 .. harmonics, each at 1/h, scaled
// to the given peak.
inline std::vector<float> mainsHum (double seconds, int harmonics, float peak)
{
    std::vector<float> x ((size_t) (seconds * 44100.0));
    for (size_t i = 0; i < x.size(); ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += std::sin (2.0 * 3.141592653589793 * 50.0 * h * (double) i / 44100.0 + h) / h;
        x[i] = (float) v;
    }
    const float largest = std::max (*std::max_element (x.begin(), x.end()), -*std::min_element (x.begin(), x.end()));
    for (auto& v : x)
        v *= peak / largest;
    return x;
}

// x over white noise of the given RMS: the interface's own floor.
inline std::vector<float> overNoise (std::vector<float> x, float rms)
{
    uint32_t seed = 5;
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v += rms * 1.7320508f * (float) ((int32_t) seed) / 2147483648.0f;   // uniform, RMS 1/sqrt(3) before
    }
    return x;
}

// x through `sections` second-order Butterworth low-passes in a row (12 dB per octave each).
inline std::vector<float> lowPassed (std::vector<float> x, float frequency, int sections)
{
    for (int s = 0; s < sections; ++s)
    {
        BiquadObjExec lowPass;
        lowPass.type = 0;
        lowPass.frequency = frequency;
        lowPass.q = 0.707f;
        BiquadObjExec_compile (&lowPass);
        BiquadObjExec_run (lowPass, x.data(), (int) x.size());
    }
    return x;
}

// The reference of the quality tests: the playing through a fixed chain of gain 20, a hard clip
// at 1.0, a two-pole low-pass at 3 kHz and a +6 dB peak at 800 Hz (Q 1).
inline std::vector<float> distortedReference (std::vector<float> x)
{
    BiquadObjExec lowPass, peak;
    lowPass.type = 0;
    lowPass.frequency = 3000.0f;
    peak.type = 5;
    peak.frequency = 800.0f;
    peak.gainDb = 6.0f;
    peak.q = 1.0f;
    BiquadObjExec_compile (&lowPass);
    BiquadObjExec_compile (&peak);
    for (auto& v : x)
        v = std::clamp (20.0f * v, -1.0f, 1.0f);
    BiquadObjExec_run (lowPass, x.data(), (int) x.size());
    BiquadObjExec_run (peak, x.data(), (int) x.size());
    return x;
}
} // namespace testsignal
