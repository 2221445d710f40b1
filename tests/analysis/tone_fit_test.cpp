#include "analysis/model_fit.h"
#include "analysis/pitch.h"
#include "analysis/register_proxy.h"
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
double hz (int midi)
{
    return 440.0 * std::pow (2.0, (midi - 69) / 12.0);
}

// Notes from `notes`, one every `step` seconds in a shuffled order, each left ringing, with
// every `chord`-th one a chord of its note, the fifth and the octave (a power chord).
std::vector<float> playNotes (const std::vector<int>& notes, double seconds, uint32_t seed, int chord = 0, double step = 0.25)
{
    std::vector<float> out ((size_t) (seconds * 44100.0));
    uint32_t pick = seed;
    int count = 0;
    for (double t = 0.02; t < seconds - 0.3; t += step, ++count)
    {
        pick = pick * 1664525u + 1013904223u;
        const int note = notes[(pick >> 16) % notes.size()];
        const bool isChord = chord > 0 && count % chord == 0;
        for (int k = 0; k < (isChord ? 3 : 1); ++k)
            testsignal::addPluck (out, { t + 0.004 * k, hz (note + (k == 1 ? 7 : 12 * (k / 2))), 0.3f, 0.9 }, seed);
    }
    return out;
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

// Three reference chains: an amplifier-like EQ with no drive, a hard clip with a tone, and a
// dark clean tone whose top falls at 24 dB per octave from 1.6 kHz.
std::vector<float> cleanChain (std::vector<float> x)
{
    filter (x, biquadType::peak, 150.0f, 0.8f, -4.0f);
    filter (x, biquadType::highShelf, 2500.0f, 0.7f, 6.0f);
    return x;
}

std::vector<float> clipChain (std::vector<float> x)
{
    for (auto& v : x)
        v = std::clamp (25.0f * v, -1.0f, 1.0f);
    filter (x, biquadType::lowPass, 3500.0f);
    filter (x, biquadType::peak, 800.0f, 1.0f, 5.0f);
    return x;
}

std::vector<float> darkChain (std::vector<float> x)
{
    for (int s = 0; s < 2; ++s)
        filter (x, biquadType::lowPass, 1600.0f, s == 0 ? 0.5412f : 1.3066f);
    return x;
}

struct Trained
{
    std::vector<double> heldOut;   // third-octave deviations (dB, mean removed) 100 Hz - 10 kHz
};

double bandCentre (int b)
{
    return 1000.0 * std::pow (2.0, (b - 10) / 3.0);
}

// Third-octave levels 100 Hz - 10 kHz of a long-term spectrum.
std::vector<double> thirdOctaves (const std::vector<float>& x)
{
    SpectrumWork work;
    std::vector<float> p (spectrumSize);
    averagePowerSpectrum (work, x.data(), 1.0f, 8192, (int) x.size() - 8192, p.data(), nullptr);
    std::vector<double> levels;
    for (int b = 0; b < 21; ++b)
    {
        const int lo = (int) std::ceil (bandCentre (b) * std::pow (2.0, -1.0 / 6.0) * fftSize / 44100.0);
        const int hi = (int) std::floor (bandCentre (b) * std::pow (2.0, 1.0 / 6.0) * fftSize / 44100.0);
        double sum = 1e-30;
        for (int k = lo; k <= hi; ++k)
            sum += p[(size_t) k];
        levels.push_back (10.0 * std::log10 (sum));
    }
    return levels;
}

// Trains on chain(reference DI) with the recording, at the clean preset or the lead preset,
// fitting only the drive rows around the preset (the rendering plays no other), then plays the
// reference's own DI through the model: its deviations from the chain on that DI.
std::vector<double> heldOut (NewProjectAudioProcessor& processor, const std::vector<float>& referenceDi,
                             const std::vector<float>& reference, const std::vector<float>& recording, int category, FitMode fit)
{
    auto& model = processor.model;
    model.cancelTraining = false;
    EXPECT_TRUE (model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));
    model.distortionCategory = category;
    model.loadRecording (recording.data(), (int) recording.size());
    float drive, frequency;
    categoryPreset (category, drive, frequency);
    TrainingOptions options;
    options.fit = fit;
    for (int m = 1; m < vq::driveRows - 1; ++m)
        if (cellDrive (m) <= drive)
            options.firstRow = m;
    options.lastRow = options.firstRow + 1;
    EXPECT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
    const auto out = thirdOctaves (renderLive (processor, referenceDi));
    const auto want = thirdOctaves (reference);
    std::vector<double> d (out.size());
    double mean = 0.0;
    for (size_t b = 0; b < d.size(); ++b)
        mean += (d[b] = out[b] - want[b]) / (double) d.size();
    for (auto& v : d)
        v -= mean;
    return d;
}

double meanOver (const std::vector<double>& d, double fromHz, double toHz)
{
    double sum = 0.0;
    int n = 0;
    for (int b = 0; b < (int) d.size(); ++b)
        if (bandCentre (b) >= fromHz * 0.99 && bandCentre (b) <= toHz * 1.01)
        {
            sum += d[(size_t) b];
            ++n;
        }
    return sum / n;
}
} // namespace

TEST (Pitch, ReadsTheLowestPartialOfKnownNotes)
{
    const struct { const char* name; std::vector<int> notes; int chord; double lowestHz, highestHz; } cases[] = {
        { "single notes on the low strings, E2 - B2", { 40, 43, 45, 47 }, 0, hz (40), hz (47) },
        { "lead lines, E4 - A5", { 64, 67, 69, 71, 74, 76, 79, 81 }, 0, hz (64), hz (81) },
        // A power chord repeats at its root's lower octave, where it has no partial: read as its root.
        { "power chords on A2 and D3", { 45, 50 }, 1, hz (45), hz (50) },
    };
    PitchWork work;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto x = playNotes (c.notes, 6.0, 3, c.chord, 0.5);
        const auto r = registerOf (pitchTrack (x.data(), (int) x.size(), 2048, work));
        ASSERT_TRUE (r.known());
        // Within a quarter tone of the lowest and the highest notes.
        EXPECT_NEAR (r.at (0.05f), std::log2 (c.lowestHz), 1.0 / 24.0);
        EXPECT_NEAR (r.at (0.95f), std::log2 (c.highestHz), 1.0 / 24.0);
    }

    const std::vector<float> silence (44100, 0.0f);
    EXPECT_FALSE (registerOf (pitchTrack (silence.data(), (int) silence.size(), 2048, work)).known());
}

TEST (RegisterProxy, MovesTheRecordingIntoTheReferencesRegister)
{
    const auto low = playNotes ({ 40, 43, 45, 47 }, 8.0, 5);
    const auto high = playNotes ({ 64, 67, 69, 71 }, 8.0, 7);
    PitchWork work;
    const auto highRegister = registerOf (pitchTrack (high.data(), (int) high.size(), 2048, work));
    RegisterMatch match;
    const auto proxy = registerProxy (low.data(), (int) low.size(), highRegister, (int) low.size(), match);
    EXPECT_TRUE (match.moved);
    EXPECT_NEAR (match.meanShift, 2.0f, 0.15f);
    EXPECT_EQ (match.movedUp, 1.0f);
    const auto moved = registerOf (pitchTrack (proxy.data(), (int) proxy.size(), 2048, work));
    EXPECT_NEAR (moved.at (0.5f), highRegister.at (0.5f), 1.0 / 6.0);

    // A recording in the reference's own register stays as it is.
    const auto again = playNotes ({ 64, 67, 69, 71 }, 8.0, 9);
    const auto same = registerProxy (again.data(), (int) again.size(), highRegister, (int) again.size(), match);
    EXPECT_FALSE (match.moved);
    EXPECT_EQ (same, again);
}

// The reference plays in one register, the recording in another two octaves away. A fit that
// reads the notes instead of the chain cuts the bands where the recording has its notes and the
// reference has none, and the reference's own playing comes out without them.
TEST (ToneFit, NotesApartDoNotBecomeTheCorrection)
{
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    const auto low = playNotes ({ 40, 43, 45, 47, 50 }, 8.0, 11, 3);
    const auto high = playNotes ({ 64, 67, 69, 71, 74 }, 8.0, 13);
    const struct { const char* name; std::vector<float> (*chain) (std::vector<float>); int category; bool referenceHigh;
                   double fromHz, toHz; } cases[] = {
        // The bands of the recording's notes that the reference does not play.
        { "clean EQ, high reference, low recording", cleanChain, 0, true, 100.0, 250.0 },
        { "clean EQ, low reference, high recording", cleanChain, 0, false, 400.0, 630.0 },
        { "hard clip, low reference, high recording", clipChain, 2, false, 400.0, 630.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& di = c.referenceHigh ? high : low;
        const auto& recording = c.referenceHigh ? low : high;
        const auto reference = c.chain (di);
        const double classic = meanOver (heldOut (*processor, di, reference, recording, c.category, FitMode::classic), c.fromHz, c.toHz);
        const double tone = meanOver (heldOut (*processor, di, reference, recording, c.category, FitMode::tone), c.fromHz, c.toHz);
        std::printf ("%s: %.0f - %.0f Hz against the reference: classic %+.1f dB, tone %+.1f dB\n", c.name, c.fromHz, c.toHz,
                     classic, tone);
        EXPECT_LT (classic, -5.0);   // the fault, as the notes make it
        EXPECT_GT (tone, -3.0);
        // What the take covered comes from the registers the fit read: none of the reference's notes.
        const auto [referenceNotes, takeNotes] = processor->model.getTrainedNotes();
        ASSERT_TRUE (referenceNotes.known() && takeNotes.known());
        EXPECT_NEAR (std::log2 (referenceNotes.medianHz / takeNotes.medianHz), c.referenceHigh ? 2.0 : -2.0, 0.4);
        EXPECT_FALSE (coverageOf (referenceNotes, takeNotes).shared);
    }
}

// A dark reference: the chain cuts the top at 24 dB per octave from 1.6 kHz. That quiet top is
// what the chain does, whatever the recording plays, and the model must keep the cut.
TEST (ToneFit, ADarkReferenceKeepsItsCut)
{
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    const auto mid = playNotes ({ 52, 55, 57, 59, 62 }, 8.0, 17);
    const struct { const char* name; std::vector<float> recording; } cases[] = {
        { "the same register", playNotes ({ 50, 52, 55, 57, 60 }, 8.0, 19) },
        { "two octaves lower", playNotes ({ 28 + 12, 31 + 12, 33 + 12, 35 + 12 }, 8.0, 23, 2) },
        { "two octaves higher", playNotes ({ 74, 76, 79, 81 }, 8.0, 29) },
    };
    const auto reference = darkChain (mid);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = heldOut (*processor, mid, reference, c.recording, 0, FitMode::tone);
        std::printf ("dark reference, recording %s: 3.15 - 8 kHz %+.1f dB against the reference\n", c.name,
                     meanOver (d, 3150.0, 8000.0));
        // The reference is 24 - 56 dB down there: a correction that let the top through would be
        // 20 dB and more above it.
        for (int b = 15; b <= 19; ++b)
            EXPECT_LT (d[(size_t) b], 6.0) << bandCentre (b) << " Hz";
    }
}
