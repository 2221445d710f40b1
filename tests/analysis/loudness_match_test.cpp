#include "analysis/loudness_match.h"
#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "guitar_signal.h"
#include "live_render.h"
#include "test_recordings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
double rmsDb (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (x.size() - from));
}

std::vector<float> scaledTo (std::vector<float> x, float peakDb)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    const float g = std::pow (10.0f, peakDb / 20.0f) / peak;
    for (auto& v : x)
        v *= g;
    return x;
}
} // namespace

// After a training, switching the model on or off must not change the level: the player
// compares two sounds, not a louder and a quieter one. Measured as the live path plays the
// recording, with the model on and with it off.
TEST (LoudnessMatch, ModelOnAndOffPlayTheRecordingEquallyLoud)
{
    const auto phrase = testsignal::guitarPhrase (12.0, 51);
    const auto reference = testsignal::distortedReference (testsignal::guitarPhrase (12.0, 52));
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& model = processor->model;
    ASSERT_TRUE (model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));

    const struct { const char* name; float peakDb; int category; } cases[] = {
        // The model plays near the reference's level whatever the input's; these ask for
        // about +1.5, -4.5 and -10.5 dB.
        { "hot playing, lead", -1.0f, 2 },
        { "moderate playing, clean", -7.0f, 0 },
        { "quiet playing, crunch", -13.0f, 1 },
    };
    const size_t settled = 22050;   // the chain's filters and equaliser have started
    double largestBefore = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto playing = scaledTo (phrase, c.peakDb);
        model.outputVolume = 1.0f;
        model.modelEnabled = 1;
        model.distortionCategory = c.category;
        model.cancelTraining = false;
        model.loadRecording (playing.data(), (int) playing.size());
        TrainingOptions options;
        options.threads = 2;
        ASSERT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
        const float volume = model.outputVolume.load();
        // The host's "Volume" follows (the service thread does this on a change).
        processor->serviceTick();
        EXPECT_NEAR (processor->volumeParameter->get(), vq::volumePositionForGain (volume), 1e-5f);

        const double wet = rmsDb (renderLive (*processor, playing), settled);
        model.modelEnabled = 0;
        const double dry = rmsDb (renderLive (*processor, playing), settled);
        model.modelEnabled = 1;
        model.outputVolume = 1.0f;
        const double unmatched = rmsDb (renderLive (*processor, playing), settled);

        std::printf ("%s: volume %+.2f dB, model %.2f dB RMS, dry %.2f dB RMS (at 0 dB volume the model was %.2f dB)\n",
                     c.name, 20.0 * std::log10 (volume), wet, dry, unmatched);
        EXPECT_NEAR (wet, dry, 0.5);
        largestBefore = std::max (largestBefore, std::abs (unmatched - dry));
    }
    // The cases ask for different volumes: a fixed one would not have done.
    EXPECT_GT (largestBefore, 6.0);
}

// The volume control reaches only 12 dB either way; a recording further off gets the end of it.
TEST (LoudnessMatch, StaysWithinTheVolumeRangeAndLeavesItWithoutAModel)
{
    const auto phrase = testsignal::guitarPhrase (6.0, 53);
    const auto reference = testsignal::distortedReference (testsignal::guitarPhrase (6.0, 54));
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& model = processor->model;
    ASSERT_TRUE (model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));

    // No model yet: nothing to measure, the volume stays.
    model.outputVolume = 0.7f;
    auto playing = scaledTo (phrase, -60.0f);
    model.loadRecording (playing.data(), (int) playing.size());
    EXPECT_EQ (loudnessMatchedVolume (model, (int) playing.size()), 0.0f);
    matchOutputLoudness (model, (int) playing.size());
    EXPECT_EQ (model.outputVolume.load(), 0.7f);

    // A recording at -60 dBFS: the model plays at the reference's level, 40 dB and more above it.
    TrainingOptions options;
    options.threads = 2;
    ASSERT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
    EXPECT_FLOAT_EQ (model.outputVolume.load(), vq::gainForVolumePosition (0.0f));

    // Too short to measure.
    EXPECT_EQ (loudnessMatchedVolume (model, 24575), 0.0f);
}
