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
    // A noise burst, low-passed once, as the pick's excitation. A string carries no DC: the
    // loop filter would keep any mean of the burst for the whole note.
    float previous = 0.0f, mean = 0.0f;
    for (auto& v : line)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (float) ((int32_t) seed) / 2147483648.0f;
        v = 0.5f * (noise + previous);
        previous = noise;
        mean += v;
    }
    mean /= (float) line.size();
    for (auto& v : line)
        v -= mean;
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

// Notes and chords over the given length, as a player might noodle: bars of single notes
// picked from an E minor pentatonic over two and a half octaves, then a strummed chord from a
// few open shapes, every string a little off pitch as on a real guitar. Varied notes keep the
// long-term spectrum from being a handful of lines.
inline std::vector<float> guitarPhrase (double seconds, uint32_t seed = 7)
{
    std::vector<float> out ((size_t) (seconds * 44100.0));
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / 16777216.0;   // 0 .. 1
    };
    auto pitch = [] (int semitonesAboveE2) { return 82.41 * std::pow (2.0, semitonesAboveE2 / 12.0); };
    const int scale[] = { 0, 3, 5, 7, 10, 12, 15, 17, 19, 22, 24, 27, 29 };
    const std::vector<std::vector<int>> chords {
        { 0, 7, 12, 16, 19, 24 },    // E major
        { 5, 12, 17, 21, 24 },       // A major
        { 10, 17, 22, 26 },          // D major
        { 0, 7, 12, 15, 19, 24 },    // E minor
        { 3, 10, 15, 19, 22, 27 },   // G major
        { 8, 15, 20, 24, 27 },       // C major
    };
    auto cents = [&next] { return std::pow (2.0, (next() - 0.5) * 20.0 / 1200.0); };

    double t = 0.05;
    while (t < seconds)
    {
        const int notes = 4 + (int) (next() * 5.0);
        for (int i = 0; i < notes && t < seconds; ++i)
        {
            const int degree = scale[(size_t) (next() * 13.0)];
            addPluck (out, { t, pitch (degree) * cents(), 0.4f + 0.3f * (float) next(), 0.8 + next() }, seed);
            t += 0.15 + 0.25 * next();
        }
        const auto& chord = chords[(size_t) (next() * (double) chords.size())];
        const int strums = 1 + (int) (next() * 2.0);
        for (int strum = 0; strum < strums && t < seconds; ++strum)
        {
            for (size_t k = 0; k < chord.size(); ++k)
                addPluck (out, { t + 0.012 * (double) k, pitch (chord[k]) * cents(), 0.35f, 1.5 + next() }, seed);
            t += 0.6 + 0.6 * next();
        }
    }
    return out;
}
} // namespace testsignal
