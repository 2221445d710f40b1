#include "bench/quality/Band.h"

#include "engine/filters.h"
#include "tools/demo/DemoAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double rate = 44100.0;
constexpr double beat = 0.5;   // 120 bpm, the tempo of the power chords

struct Noise
{
    uint32_t state;
    float next()   // -1 .. 1
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    }
};

void run (std::vector<float>& x, int32_t type, float frequency, float q = 0.707f)
{
    BiquadObjExec f;
    f.type = type;
    f.frequency = frequency;
    f.q = q;
    BiquadObjExec_compile (&f);
    BiquadObjExec_run (f, x.data(), (int) x.size());
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += (double) v * v;
    return std::sqrt (sum / (double) std::max<size_t> (1, x.size()));
}

void addScaled (std::vector<float>& to, const std::vector<float>& x, float gain)
{
    for (size_t i = 0; i < std::min (to.size(), x.size()); ++i)
        to[i] += gain * x[i];
}

// Decaying hits of a filtered noise: each hit at a time in seconds with its level.
std::vector<float> noiseHits (size_t length, const std::vector<std::pair<double, float>>& hits, double decaySeconds, uint32_t seed)
{
    std::vector<float> out (length, 0.0f);
    Noise noise { seed };
    for (const auto& [time, level] : hits)
    {
        const size_t start = (size_t) (time * rate);
        const size_t n = std::min (length - std::min (length, start), (size_t) (decaySeconds * 6.0 * rate));
        for (size_t i = 0; i < n; ++i)
            out[start + i] += level * noise.next() * (float) std::exp (-(double) i / (decaySeconds * rate));
    }
    return out;
}
} // namespace

BandTracks makeBand (const Performance& p)
{
    const size_t length = p.di.size();
    const double seconds = (double) length / rate;
    BandTracks band { std::vector<float> (length, 0.0f), {} };

    // The bass: the root of the second, moved into E1 .. D#2, plucked on every beat.
    uint32_t seed = 909;
    for (double t = 0.05; t < seconds - 0.5; t += beat)
    {
        int midi = p.roots.empty() ? 40 : p.roots[std::min (p.roots.size() - 1, (size_t) t)].midi;
        while (midi >= 40)
            midi -= 12;
        addPluckedString (band.bass, rate, (int) (t * rate), 440.0 * std::pow (2.0, (midi - 69) / 12.0), beat * 0.9, 0.5f,
                          0.997f, 0.45f, seed);
    }
    run (band.bass, biquadType::lowPass, 1800.0f, 0.9f);
    run (band.bass, biquadType::highPass, 30.0f);

    // The kit.
    std::vector<std::pair<double, float>> kicks, snares, hats, crashes;
    int step = 0;
    for (double t = 0.05; t < seconds - 0.3; t += beat / 2, ++step)
    {
        hats.push_back ({ t, step % 2 == 0 ? 1.0f : 0.6f });
        if (step % 4 == 0)
            kicks.push_back ({ t, 1.0f });
        if (step % 4 == 2)
            snares.push_back ({ t, 1.0f });
        if (step % 32 == 0)
            crashes.push_back ({ t, 1.0f });
    }
    std::vector<float> kit (length, 0.0f);
    for (const auto& [time, level] : kicks)
    {
        // A sine falling from 120 Hz to 50 Hz in the first 40 ms, with a click of its beater.
        const size_t start = (size_t) (time * rate);
        double phase = 0.0;
        for (size_t i = 0; start + i < length && i < (size_t) (0.6 * rate); ++i)
        {
            const double s = (double) i / rate;
            phase += 2.0 * 3.141592653589793 * (50.0 + 70.0 * std::exp (-s / 0.015)) / rate;
            kit[start + i] += level * (float) (std::sin (phase) * std::exp (-s / 0.18));
        }
    }
    auto click = noiseHits (length, kicks, 0.002, 11);
    run (click, biquadType::highPass, 2000.0f);
    addScaled (kit, click, 0.3f);
    auto snare = noiseHits (length, snares, 0.09, 12);
    run (snare, biquadType::bandPass, 3000.0f, 0.5f);
    addScaled (kit, snare, 1.2f);
    for (const auto& [time, level] : snares)
    {
        const size_t start = (size_t) (time * rate);
        for (size_t i = 0; start + i < length && i < (size_t) (0.3 * rate); ++i)
            kit[start + i] += 0.5f * level * (float) (std::sin (2.0 * 3.141592653589793 * 190.0 * (double) i / rate)
                                                      * std::exp (-(double) i / (0.06 * rate)));
    }
    auto hat = noiseHits (length, hats, 0.03, 13);
    run (hat, biquadType::highPass, 7000.0f);
    addScaled (kit, hat, 0.5f);
    auto crash = noiseHits (length, crashes, 1.2, 14);
    run (crash, biquadType::highPass, 4000.0f);
    addScaled (kit, crash, 0.35f);
    band.drums = std::move (kit);
    return band;
}

const std::vector<BandCase>& bandCases()
{
    static const std::vector<BandCase> cases {
        { BandMix::alone, "alone" },           { BandMix::bandUnder, "band -6 dB" },   { BandMix::bandAtLevel, "band at level" },
        { BandMix::drumsOnly, "drums only" },  { BandMix::pannedLeft, "panned left" }, { BandMix::pannedRight, "panned right" },
        { BandMix::centred, "centred" },
    };
    return cases;
}

BandReference mixBand (const std::vector<float>& guitar, const BandTracks& band, BandMix mix)
{
    const double g = rms (guitar);
    const float bassGain = (float) (g / std::max (1e-12, rms (band.bass)));
    const float drumGain = (float) (g / std::max (1e-12, rms (band.drums)));
    std::vector<float> others (guitar.size(), 0.0f);
    float under = 1.0f;
    switch (mix)
    {
        case BandMix::alone: return { guitar, 1.0f, "" };
        case BandMix::bandUnder: under = 0.5f; [[fallthrough]];
        case BandMix::bandAtLevel:
        case BandMix::pannedLeft:
        case BandMix::pannedRight:
        case BandMix::centred:
            addScaled (others, band.bass, under * bassGain);
            addScaled (others, band.drums, under * drumGain);
            break;
        case BandMix::drumsOnly: addScaled (others, band.drums, drumGain); break;
    }
    if (mix == BandMix::bandUnder || mix == BandMix::bandAtLevel || mix == BandMix::drumsOnly)
    {
        addScaled (others, guitar, 1.0f);
        return { others, 1.0f, "" };
    }

    // Stereo: left = a guitar + band, right = b guitar + band. Candidates hold c guitar + d band;
    // the one with the largest guitar share is kept.
    const float a = mix == BandMix::pannedRight ? 0.0f : 1.0f, b = mix == BandMix::pannedLeft ? 0.0f : 1.0f;
    struct Candidate { const char* name; float guitar, band; };
    const Candidate candidates[] = { { "left", a, 1.0f }, { "right", b, 1.0f }, { "mid", 0.5f * (a + b), 1.0f },
                                     { "side", 0.5f * (a - b), 0.0f } };
    const double bandPower = rms (others) * rms (others);
    const Candidate* best = nullptr;
    double bestShare = -1.0;
    for (const auto& c : candidates)
    {
        const double gp = (double) c.guitar * c.guitar * g * g, bp = (double) c.band * c.band * bandPower;
        const double share = gp + bp > 0.0 ? gp / (gp + bp) : 0.0;
        if (share > bestShare + 1e-9)
        {
            bestShare = share;
            best = &c;
        }
    }
    BandReference r { std::vector<float> (guitar.size(), 0.0f), std::abs (best->guitar), best->name };
    addScaled (r.track, guitar, best->guitar);
    addScaled (r.track, others, best->band);
    if (best->guitar < 0.0f)
        for (auto& v : r.track)
            v = -v;
    return r;
}
