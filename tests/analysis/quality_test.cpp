#include "analysis/match_figure.h"
#include "analysis/spectrum.h"
#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "engine/safety_limiter.h"
#include "band_match.h"
#include "guitar_signal.h"
#include "live_render.h"
#include "test_recordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
// Levels in dB of the third-octave bands from 200 Hz to 8 kHz of a long-term spectrum.
std::vector<double> thirdOctaveLevels (const float* signal, int length)
{
    SpectrumWork work;
    std::vector<float> power (spectrumSize);
    averagePowerSpectrum (work, signal, 1.0f, 8192, length - 8192, power.data(), nullptr);
    std::vector<double> levels;
    for (int band = 0; band <= 16; ++band)   // centres 200 Hz * 2^(band/3) up to 8 kHz
    {
        const double centre = 200.0 * std::pow (2.0, band / 3.0);
        const int lo = (int) std::ceil (centre * std::pow (2.0, -1.0 / 6.0) * fftSize / 44100.0);
        const int hi = (int) std::floor (centre * std::pow (2.0, 1.0 / 6.0) * fftSize / 44100.0);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += power[(size_t) k];
        levels.push_back (10.0 * std::log10 (sum));
    }
    return levels;
}

// Largest band deviation once the one overall gain that minimises it is taken out.
double largestDeviation (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    const auto [lo, hi] = std::minmax_element (d.begin(), d.end());
    return (*hi - *lo) / 2.0;
}

} // namespace

TEST (TrainingQuality, TrainedModelMatchesTheReferenceInThirdOctaves)
{
    // 20 s of playing. The classic fit leaves about 1.4 dB in the low mids with synthetic strings
    // (1.4 .. 2.0 dB over other phrases and lengths), where the 1024 taps cut off the ringing of a
    // target that carries the reference's partials; the refined fit leaves under 1 dB.
    const auto playing = testsignal::guitarPhrase (20.0, 41);
    const auto reference = testsignal::distortedReference (playing);

    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& model = processor->model;
    ASSERT_TRUE (model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));
    const int trackLength = model.trackLength.load();
    const auto referenceLevels = thirdOctaveLevels (model.track, trackLength);

    // What the player hears before any training.
    const auto untrained = renderLive (*processor, playing);
    const double untrainedDeviation = largestDeviation (thirdOctaveLevels (untrained.data(), (int) untrained.size()), referenceLevels);

    // Trained in one process, so all use the same FFT plans: the classic fit with the equaliser's
    // dip fill and boost cap (as shipped) and with the bare target (a guitar is not what they are
    // for), and the refined fit. Each rendering is measured twice: largest deviation 200 Hz - 8 kHz
    // after the best overall gain, and the match figure's bands, 100 Hz - 10 kHz, mean removed.
    const int N = (int) std::min<size_t> (playing.size(), vq::recordingCapacity);
    struct Result
    {
        double deviation;
        BandMatch bands;
        MatchFigure figure;   // the model's own figure at the preset
        uint32_t reducedBlocks, nonFinite;
        std::vector<float> rendering;
    };
    auto trainAndRender = [&] (FitMode fit, bool bounded)
    {
        model.loadRecording (playing.data(), N);
        model.cancelTraining = false;
        model.distortionCategory = 2;
        MatchMap map;
        TrainingOptions options;
        options.fit = fit;
        options.boundEqualiser = bounded;
        options.matchMap = &map;
        EXPECT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
        const auto design = model.getPublishedDesign();
        Result r;
        const auto stage = processor->outputLimiter;
        r.rendering = renderLive (*processor, playing);
        r.deviation = largestDeviation (thirdOctaveLevels (r.rendering.data(), (int) r.rendering.size()), referenceLevels);
        r.bands = bandMatch (r.rendering.data(), (int) r.rendering.size(), model.track, trackLength);
        r.figure = matchFigureAt (map, design.driveGain, design.preHighPass.frequency);
        r.reducedBlocks = processor->outputLimiter.reducedBlocks - stage.reducedBlocks;
        r.nonFinite = processor->outputLimiter.nonFiniteSamples - stage.nonFiniteSamples;
        return r;
    };
    const auto bare = trainAndRender (FitMode::classic, false);
    const auto classic = trainAndRender (FitMode::classic, true);
    const auto refined = trainAndRender (FitMode::refined, true);

    RecordProperty ("largestBandDeviationTrainedDb", std::to_string (classic.deviation));
    RecordProperty ("largestBandDeviationBareTargetDb", std::to_string (bare.deviation));
    RecordProperty ("largestBandDeviationUntrainedDb", std::to_string (untrainedDeviation));
    RecordProperty ("largestBandDeviationRefinedDb", std::to_string (refined.deviation));
    RecordProperty ("worstBand100HzTo10kHzClassicDb", std::to_string (classic.bands.worst));
    RecordProperty ("worstBand100HzTo10kHzRefinedDb", std::to_string (refined.bands.worst));
    std::printf ("third-octave bands 200 Hz - 8 kHz, largest deviation: classic %.2f dB (bare target %.2f dB), refined %.2f dB,"
                 " untrained %.2f dB\n",
                 classic.deviation, bare.deviation, refined.deviation, untrainedDeviation);
    for (const auto* r : { &classic, &refined })
        std::printf ("100 Hz - 10 kHz, mean removed, %s: rendering worst %.2f dB, RMS %.2f dB; model's figure worst %.2f dB (%s), "
                     "RMS %.2f dB\n",
                     r == &classic ? "classic" : "refined", r->bands.worst, r->bands.rms, r->figure.worstDb,
                     matchBandName (r->figure.worstBand), r->figure.rmsDb);

    EXPECT_LT (classic.deviation, 2.0);
    EXPECT_NEAR (classic.deviation, bare.deviation, 0.1);
    EXPECT_GT (untrainedDeviation, 3.0 * classic.deviation);
    EXPECT_LE (refined.deviation, 1.0);
    EXPECT_LE (refined.bands.worst, 1.0);
    EXPECT_LT (refined.bands.rms, classic.bands.rms);

    // Normal playing through a matched model never reaches the output's safety stage.
    for (const auto* r : { &classic, &refined })
    {
        EXPECT_EQ (r->reducedBlocks, 0u);
        EXPECT_EQ (r->nonFinite, 0u);
        float peak = 0.0f;
        for (float v : r->rendering)
            peak = std::max (peak, std::abs (v));
        EXPECT_LT (peak, safetyThreshold);
    }
}
