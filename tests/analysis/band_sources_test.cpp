#include "analysis/band_sources.h"
#include "analysis/model_fit.h"
#include "analysis/spectrum.h"
#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "engine/filters.h"
#include "guitar_signal.h"
#include "live_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

double hz (int midi)
{
    return 440.0 * std::pow (2.0, (midi - 69) / 12.0);
}

void filter (std::vector<float>& x, int32_t type, float frequency, float q = 0.707f, float gainDb = 0.0f)
{
    BiquadObjExec f;
    f.type = type;
    f.frequency = frequency;
    f.q = q;
    f.gainDb = gainDb;
    BiquadObjExec_compile (&f);
    BiquadObjExec_run (f, x.data(), (int) x.size());
}

// A guitar through a soft clip: power chords and single notes from A2 up, every quarter second.
std::vector<float> guitar (double seconds, uint32_t seed)
{
    std::vector<float> x ((size_t) (seconds * rate));
    const int notes[] = { 45, 48, 50, 52, 55, 57, 60, 64 };
    int count = 0;
    for (double t = 0.02; t < seconds - 0.3; t += 0.25, ++count)
    {
        seed = seed * 1664525u + 1013904223u;
        const int note = notes[(seed >> 16) % 8];
        for (int k = 0; k < (count % 4 == 0 ? 3 : 1); ++k)
            testsignal::addPluck (x, { t + 0.004 * k, hz (note + (k == 1 ? 7 : 12 * (k / 2))), 0.3f, 0.9 }, seed);
    }
    for (auto& v : x)
        v = std::tanh (4.0f * v);
    filter (x, biquadType::lowPass, 5000.0f);
    return x;
}

// A bass on E1 and A1 every beat at 120 bpm.
std::vector<float> bass (double seconds)
{
    std::vector<float> x ((size_t) (seconds * rate));
    uint32_t seed = 5;
    int beat = 0;
    for (double t = 0.02; t < seconds - 0.5; t += 0.5, ++beat)
        testsignal::addPluck (x, { t, hz ((beat / 4) % 2 == 0 ? 28 : 33), 0.5f, 1.5 }, seed);
    filter (x, biquadType::lowPass, 1500.0f);
    return x;
}

// Kick on the beats, a snare on the offbeats, closed hi-hats on the eighths.
std::vector<float> drums (double seconds)
{
    std::vector<float> x ((size_t) (seconds * rate)), hats (x.size()), snare (x.size());
    uint32_t seed = 9;
    auto noise = [&seed] { seed = seed * 1664525u + 1013904223u; return (float) ((int32_t) seed) / 2147483648.0f; };
    int step = 0;
    for (double t = 0.02; t < seconds - 0.3; t += 0.25, ++step)
    {
        const size_t start = (size_t) (t * rate);
        for (size_t i = 0; i < (size_t) (0.15 * rate) && start + i < x.size(); ++i)
            hats[start + i] += noise() * std::exp (-(float) i / (0.02f * (float) rate));
        if (step % 2 == 0)
        {
            double phase = 0.0;
            for (size_t i = 0; i < (size_t) (0.4 * rate) && start + i < x.size(); ++i)
            {
                phase += 2.0 * 3.141592653589793 * (50.0 + 70.0 * std::exp (-(double) i / (0.015 * rate))) / rate;
                x[start + i] += (float) (std::sin (phase) * std::exp (-(double) i / (0.15 * rate)));
            }
        }
        else
            for (size_t i = 0; i < (size_t) (0.3 * rate) && start + i < x.size(); ++i)
                snare[start + i] += noise() * std::exp (-(float) i / (0.08f * (float) rate));
    }
    filter (hats, biquadType::highPass, 7000.0f);
    filter (snare, biquadType::bandPass, 2500.0f, 0.5f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += 0.5f * hats[i] + snare[i];
    return x;
}

double rms (const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += (double) v * v;
    return std::sqrt (s / (double) x.size());
}

// guitar + others, each other scaled to the guitar's RMS times its gain.
std::vector<float> mix (const std::vector<float>& g, const std::vector<std::pair<const std::vector<float>*, double>>& others)
{
    auto x = g;
    for (const auto& [part, gain] : others)
    {
        const float scale = (float) (gain * rms (g) / rms (*part));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += scale * (*part)[i];
    }
    return x;
}

std::vector<float> longTerm (const std::vector<float>& x)
{
    SpectrumWork work;
    std::vector<float> p (spectrumSize);
    averagePowerSpectrum (work, x.data(), 1.0f, 0, (int) x.size(), p.data(), nullptr);
    return p;
}

// Level in dB of the power between two frequencies.
double levelDb (const std::vector<float>& p, double fromHz, double toHz)
{
    double s = 1e-30;
    for (int k = (int) (fromHz * fftSize / rate); k <= (int) (toHz * fftSize / rate); ++k)
        s += p[(size_t) k];
    return 10.0 * std::log10 (s);
}

double bandCentre (int b)
{
    return 1000.0 * std::pow (2.0, (b - 10) / 3.0);
}

std::vector<double> thirdOctaves (const std::vector<float>& x)
{
    const auto p = longTerm (x);
    std::vector<double> levels;
    for (int b = 0; b < 21; ++b)
        levels.push_back (levelDb (p, bandCentre (b) * std::pow (2.0, -1.0 / 6.0), bandCentre (b) * std::pow (2.0, 1.0 / 6.0)));
    return levels;
}
} // namespace

// Mixes of known proportions: what is found in them, and how near the guitar's share of the
// spectrum, held where it cannot be read, comes to the guitar alone where the guitar leads
// (400 Hz - 3 kHz) and under the guitar's lowest note (30 - 90 Hz), where the others lead.
TEST (BandSources, FindsWhatPlaysWithTheGuitar)
{
    const double seconds = 8.0;
    const auto g = guitar (seconds, 3), b = bass (seconds), d = drums (seconds);
    const auto alone = longTerm (g), take = longTerm (guitar (seconds, 5));
    const struct { const char* name; double bassGain, drumGain; bool drums, bass; } cases[] = {
        { "guitar alone", 0.0, 0.0, false, false },
        // A kit 6 dB under reads under the drums' threshold here (a guitar's own attacks come near it).
        { "drums 6 dB under", 0.0, 0.5, false, false },
        { "drums at level", 0.0, 1.0, true, false },
        // A plucked bass's attacks read as percussive too: the drums are not asked about.
        { "bass 6 dB under", 0.5, 0.0, true, true },
        { "bass and drums at level", 1.0, 1.0, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::pair<const std::vector<float>*, double>> others;
        if (c.bassGain > 0.0)
            others.push_back ({ &b, c.bassGain });
        if (c.drumGain > 0.0)
            others.push_back ({ &d, c.drumGain });
        const auto x = mix (g, others);
        auto power = longTerm (x);
        const auto before = power;
        const auto content = separateGuitar (x.data(), (int) x.size(), power.data());
        if (c.drumGain > 0.0 || c.bassGain == 0.0)
            EXPECT_EQ (content.drums, c.drums) << content.percussiveShare;
        EXPECT_EQ (content.bass, c.bass) << content.bassShare;
        holdUnreadBands (content, power.data(), take.data());
        if (content.guitarAlone())
        {
            EXPECT_EQ (power, before);   // left exactly as it was
            EXPECT_EQ (content.unreadBands, 0u);
            continue;
        }
        const double low = levelDb (power, 30.0, 90.0) - levelDb (alone, 30.0, 90.0);
        const double mids = levelDb (power, 400.0, 3000.0) - levelDb (alone, 400.0, 3000.0);
        std::printf ("%s: 30 - 90 Hz %+.1f dB (the mix %+.1f dB), 400 Hz - 3 kHz %+.1f dB from the guitar alone\n", c.name, low,
                     levelDb (before, 30.0, 90.0) - levelDb (alone, 30.0, 90.0), mids);
        EXPECT_NEAR (mids, 0.0, 3.0);
        EXPECT_LT (std::abs (low - mids), 6.0);
        if (c.bass)
            EXPECT_NE (content.unreadBands & 1u, 0u);   // 100 Hz belongs to the bass
    }
}

// A track whose guitar plays alone from 8 s to 16 s, with bass and drums before and after: the
// most exposed stretch lies inside the solo part, and silence counts as no guitar.
TEST (BandSources, TheRegionFinderChoosesWhereTheGuitarPlaysAlone)
{
    const double seconds = 24.0;
    const auto g = guitar (seconds, 7), b = bass (seconds), d = drums (seconds);
    auto x = mix (g, { { &b, 1.0 }, { &d, 1.0 } });
    for (size_t i = (size_t) (8 * rate); i < (size_t) (16 * rate); ++i)
        x[i] = g[i];
    const auto exposure = guitarExposure (x.data(), (int) x.size());
    ASSERT_EQ (exposure.size(), 24u);
    const struct { int seconds, lowest, highest; } cases[] = { { 6, 8, 10 }, { 8, 8, 8 }, { 3, 8, 13 } };
    for (const auto& c : cases)
    {
        const int start = bestExposedStart (exposure, c.seconds);
        EXPECT_GE (start, c.lowest) << c.seconds << " s";
        EXPECT_LE (start, c.highest) << c.seconds << " s";
    }
    EXPECT_EQ (bestExposedStart (exposure, 30), 0);   // longer than the track

    auto quiet = std::vector<float> (g.begin(), g.begin() + (size_t) (12 * rate));
    std::fill (quiet.begin(), quiet.begin() + (size_t) (5 * rate), 0.0f);
    const auto e = guitarExposure (quiet.data(), (int) quiet.size());
    EXPECT_EQ (e[2], 0.0f);
    EXPECT_GE (bestExposedStart (e, 5), 5);
}

// The model trained on a reference with drums at the guitar's level comes within 3 dB, worst
// band, of the model trained on the same guitar alone, over the bands it reads (those it names
// unread are held, and the player is told); without the guitar's share it takes the kit for the tone.
TEST (BandSources, AMixedReferenceFitsLikeTheGuitarAlone)
{
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    const double seconds = 10.0;
    const auto di = guitar (seconds, 11);
    const auto recording = guitar (seconds, 13);
    auto chain = [] (std::vector<float> x)
    {
        filter (x, biquadType::peak, 800.0f, 1.0f, 6.0f);
        filter (x, biquadType::lowPass, 6000.0f);
        return x;
    };
    const auto reference = chain (di);
    const auto d = drums (seconds);
    const auto inBand = mix (reference, { { &d, 1.0 } });
    auto power = longTerm (inBand);
    const auto content = separateGuitar (inBand.data(), (int) inBand.size(), power.data());
    ASSERT_TRUE (content.drums);

    auto trainAndPlay = [&] (const std::vector<float>& track)
    {
        auto& model = processor->model;
        model.cancelTraining = false;
        EXPECT_TRUE (model.loadTrack (track.data(), (uint32_t) track.size(), "reference"));
        model.distortionCategory = 0;
        model.loadRecording (recording.data(), (int) recording.size());
        float drive, frequency;
        categoryPreset (0, drive, frequency);
        TrainingOptions options;
        options.guitarShare = true;
        for (int m = 1; m < vq::driveRows - 1; ++m)
            if (cellDrive (m) <= drive)
                options.firstRow = m;
        options.lastRow = options.firstRow + 1;
        EXPECT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
        return thirdOctaves (renderLive (*processor, di));
    };
    const auto alone = trainAndPlay (reference);
    const auto mixed = trainAndPlay (inBand);
    auto worstOver = [&] (bool readOnly)
    {
        double mean = 0.0, worst = 0.0;
        int n = 0;
        auto counted = [&] (size_t k) { return ! readOnly || (content.unreadBands & (1u << k)) == 0; };
        for (size_t k = 0; k < alone.size(); ++k)
            if (counted (k))
            {
                mean += mixed[k] - alone[k];
                ++n;
            }
        mean /= n;
        for (size_t k = 0; k < alone.size(); ++k)
            if (counted (k))
                worst = std::max (worst, std::abs (mixed[k] - alone[k] - mean));
        return worst;
    };
    std::printf ("drums in the reference: worst band %.1f dB from the guitar alone's model over the %d bands read, %.1f dB over all\n",
                 worstOver (true), 21 - __builtin_popcount (content.unreadBands), worstOver (false));
    EXPECT_GE (21 - __builtin_popcount (content.unreadBands), 14);
    EXPECT_LT (worstOver (true), 3.0);
}
