#include "analysis/spectrum.h"
#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "engine/safety_limiter.h"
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
    // 20 s of playing: the 1024-tap equaliser and the table's grid leave about 1.5 dB in the
    // low mids with synthetic strings (1.4 .. 2.0 dB over other phrases and lengths).
    const auto playing = testsignal::guitarPhrase (20.0, 41);
    const auto reference = testsignal::distortedReference (playing);

    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& model = processor->model;
    ASSERT_TRUE (model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));
    const auto referenceLevels = thirdOctaveLevels (model.track, model.trackLength.load());

    // What the player hears before any training.
    const auto untrained = renderLive (*processor, playing);
    const double untrainedDeviation = largestDeviation (thirdOctaveLevels (untrained.data(), (int) untrained.size()), referenceLevels);

    // Trained twice in one process, so both use the same FFT plans: with the equaliser's dip
    // fill and boost cap (as shipped), and with the bare target. A guitar is not what they are for.
    const int N = (int) std::min<size_t> (playing.size(), vq::recordingCapacity);
    auto trainAndRender = [&] (bool bounded)
    {
        model.loadRecording (playing.data(), N);
        model.cancelTraining = false;
        model.distortionCategory = 2;
        TrainingOptions options;
        options.boundEqualiser = bounded;
        EXPECT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
        return renderLive (*processor, playing);
    };
    const auto bare = trainAndRender (false);
    const double bareDeviation = largestDeviation (thirdOctaveLevels (bare.data(), (int) bare.size()), referenceLevels);
    const auto trained = trainAndRender (true);
    const double trainedDeviation = largestDeviation (thirdOctaveLevels (trained.data(), (int) trained.size()), referenceLevels);

    RecordProperty ("largestBandDeviationTrainedDb", std::to_string (trainedDeviation));
    RecordProperty ("largestBandDeviationBareTargetDb", std::to_string (bareDeviation));
    RecordProperty ("largestBandDeviationUntrainedDb", std::to_string (untrainedDeviation));
    std::printf ("third-octave bands 200 Hz - 8 kHz, largest deviation: trained %.2f dB (bare target %.2f dB), untrained %.2f dB\n",
                 trainedDeviation, bareDeviation, untrainedDeviation);
    EXPECT_LT (trainedDeviation, 2.0);
    EXPECT_NEAR (trainedDeviation, bareDeviation, 0.1);
    EXPECT_GT (untrainedDeviation, 3.0 * trainedDeviation);

    // Normal playing through a matched model never reaches the output's safety stage.
    EXPECT_EQ (processor->modelLimiter.bentFrames, 0u);
    EXPECT_EQ (processor->modelLimiter.nonFiniteSamples, 0u);
    SafetyLimiter limiter;
    auto out = trained;
    SafetyLimiter_process (limiter, out.data(), (int) out.size());
    EXPECT_EQ (limiter.bentFrames, 0u);
}
