#pragma once

// A band to mix under the test guitar: a plucked bass on chord roots under the guitar's lowest
// string, and a synthetic kit (a kick on the beats, a closed hi-hat on the eighths).

#include "analysis/guitar_signal.h"

#include <cmath>
#include <vector>

namespace testsignal
{
inline std::vector<float> bassLine (double seconds, uint32_t seed = 11)
{
    std::vector<float> out ((size_t) (seconds * 44100.0));
    const double roots[] = { 41.20, 55.00, 73.42, 49.00 };   // E1, A1, D2, G1
    for (int i = 0; i * 0.5 < seconds; ++i)
        addPluck (out, { i * 0.5, roots[(i / 4) % 4], 0.8f, 1.2 }, seed);
    return out;
}

inline std::vector<float> drumKit (double seconds, uint32_t seed = 5)
{
    const double rate = 44100.0;
    std::vector<float> out ((size_t) (seconds * rate));
    for (int beat = 0; beat * 0.25 < seconds; ++beat)
    {
        const int at = (int) (beat * 0.25 * rate);
        if (beat % 2 == 0)
        {
            // A kick: a sine falling from 120 to 50 Hz, gone in about 150 ms.
            double phase = 0.0;
            for (int i = 0; i < (int) (0.25 * rate) && at + i < (int) out.size(); ++i)
            {
                const double t = i / rate;
                phase += 2.0 * M_PI * (50.0 + 70.0 * std::exp (-t / 0.03)) / rate;
                out[(size_t) (at + i)] += (float) (0.9 * std::exp (-t / 0.05) * std::sin (phase));
            }
        }
        // A closed hat: differenced noise, gone in about 30 ms.
        float previous = 0.0f;
        for (int i = 0; i < (int) (0.08 * rate) && at + i < (int) out.size(); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = (float) ((int32_t) seed) / 2147483648.0f;
            out[(size_t) (at + i)] += 0.3f * (float) std::exp (-i / (0.01 * rate)) * (noise - previous);
            previous = noise;
        }
    }
    return out;
}

inline double rmsOf (const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += (double) v * v;
    return std::sqrt (sum / (double) std::max<size_t> (1, x.size()));
}

// x scaled to the given RMS.
inline std::vector<float> atRms (std::vector<float> x, double rms)
{
    const double current = rmsOf (x);
    for (auto& v : x)
        v = (float) (v * rms / current);
    return x;
}
} // namespace testsignal
