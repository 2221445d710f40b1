#pragma once

// A guitar-like test signal: plucked strings (Karplus-Strong), single notes and strummed chords.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace testsignal
{
struct Pluck
{
    double start;      // seconds
    double frequency;  // Hz
    float level;
    double decay;      // seconds to fall by 60 dB
};

// Adds one plucked string to out until it has decayed by 90 dB.
inline void addPluck (std::vector<float>& out, const Pluck& p, uint32_t& seed, double rate = 44100.0)
{
    const double period = rate / p.frequency;
    const int length = (int) period;
    const float frac = (float) (period - length);
    std::vector<float> line ((size_t) length + 2);
    // A noise burst, low-passed once, as the pick's excitation.
    float previous = 0.0f;
    for (auto& v : line)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (float) ((int32_t) seed) / 2147483648.0f;
        v = 0.5f * (noise + previous);
        previous = noise;
    }
    const float loss = (float) std::pow (0.001, 1.0 / (p.decay * p.frequency));
    const int first = (int) (p.start * rate);
    int index = 0;
    const int size = (int) line.size();
    const int last = std::min ((int) out.size(), first + (int) (1.5 * p.decay * rate));
    for (int n = first; n < last; ++n)
    {
        const float a = line[(size_t) index];
        const float b = line[(size_t) ((index + 1) % size)];
        const float c = line[(size_t) ((index + 2) % size)];
        out[(size_t) n] += p.level * a;
        // Averaging loop filter with a fractional tap for the tuning.
        line[(size_t) index] = loss * 0.5f * ((1.0f - frac) * (a + b) + frac * (b + c));
        index = (index + 1) % size;
    }
}

// Notes and chords over the given length: a short riff of single notes followed by strummed
// chords, repeated.
inline std::vector<float> guitarPhrase (double seconds, uint32_t seed = 7)
{
    std::vector<float> out ((size_t) (seconds * 44100.0));
    const double e2 = 82.41, a2 = 110.0, d3 = 146.83, g3 = 196.0, b3 = 246.94, e4 = 329.63;
    const std::vector<std::vector<double>> chords {
        { e2, 123.47, 164.81, 207.65, b3, e4 },   // E major
        { a2, 164.81, 220.0, 277.18, e4 },        // A major
        { d3, 220.0, 293.66, 369.99 },            // D major
        { e2, 123.47, 164.81, g3, b3, e4 },       // E minor
    };
    const std::vector<double> riff { e2, g3, a2, d3, 392.0, 440.0, 493.88, e4 };
    double t = 0.05;
    int bar = 0;
    while (t < seconds)
    {
        for (double f : riff)
        {
            if (t >= seconds)
                break;
            addPluck (out, { t, f, 0.6f, 1.2 }, seed);
            t += 0.25;
        }
        const auto& chord = chords[(size_t) (bar++ % (int) chords.size())];
        for (int strum = 0; strum < 2 && t < seconds; ++strum)
        {
            for (size_t s = 0; s < chord.size(); ++s)
                addPluck (out, { t + 0.012 * (double) s, chord[s], 0.35f, 2.0 }, seed);
            t += 1.0;
        }
    }
    return out;
}
} // namespace testsignal
