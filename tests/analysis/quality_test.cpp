#include "analysis/spectrum.h"
#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "guitar_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
// The reference: the playing through a fixed chain of gain 20, a hard clip at 1.0, a two-pole
// low-pass at 3 kHz and a +6 dB peak at 800 Hz (Q 1).
std::vector<float> referenceChain (std::vector<float> x)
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

// The live path at 44.1 kHz, one 512-sample block at a time, input on the first channel.
std::vector<float> render (NewProjectAudioProcessor& processor, const std::vector<float>& input)
{
    prepareForDevice (processor, 44100.0, 512);
    return renderMono (processor, input.data(), (int) (input.size() / 512 * 512), 512);
}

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
    const auto reference = referenceChain (playing);

    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& model = processor->model;
    ASSERT_TRUE (model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));
    const auto referenceLevels = thirdOctaveLevels (model.track, model.trackLength.load());

    // What the player hears before any training.
    const auto untrained = render (*processor, playing);
    const double untrainedDeviation = largestDeviation (thirdOctaveLevels (untrained.data(), (int) untrained.size()), referenceLevels);

    const int N = (int) std::min<size_t> (playing.size(), vq::recordingCapacity);
    model.loadRecording (playing.data(), N);
    model.distortionCategory = 2;
    ASSERT_EQ (runTrainingJob (model), TrainingOutcome::trained);

    const auto trained = render (*processor, playing);
    const double trainedDeviation = largestDeviation (thirdOctaveLevels (trained.data(), (int) trained.size()), referenceLevels);

    RecordProperty ("largestBandDeviationTrainedDb", std::to_string (trainedDeviation));
    RecordProperty ("largestBandDeviationUntrainedDb", std::to_string (untrainedDeviation));
    std::printf ("third-octave bands 200 Hz - 8 kHz, largest deviation: trained %.2f dB, untrained %.2f dB\n",
                 trainedDeviation, untrainedDeviation);
    EXPECT_LT (trainedDeviation, 2.0);
    EXPECT_GT (untrainedDeviation, 3.0 * trainedDeviation);
}
