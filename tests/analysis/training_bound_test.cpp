#include "analysis/band_coverage.h"
#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "guitar_signal.h"
#include "live_render.h"
#include "test_recordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
double peakDb (const std::vector<float>& y, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < y.size(); ++i)
        peak = std::max (peak, std::abs (y[i]));
    return 20.0 * std::log10 ((double) peak);
}
} // namespace

TEST (TrainingBound, BadRecordingsAreRefusedOrStayBelowSixDbfs)
{
    // Each recording trains against 3 s of distorted playing, as the tool does it, with both fits. The model's
    // rendering of it (category Lead, no safety stage after the chain) must stay below +6 dBFS,
    // and so must every corner of the table after its first 0.2 s. Those hold the recording's
    // onset into a fresh chain through a low-drive cell's large level match (a hum's reaches
    // +12 dBFS): a transient of the live chain, which the output's safety stage is there for.
    using namespace testsignal;
    const struct
    {
        const char* name;
        std::vector<float> recording;
        const char* missingBands;   // nullptr: trains
    } cases[] = {
        { "DC", constant (2.0, 0.5f), "250 Hz, 500 Hz, 1 kHz and 2 kHz" },
        { "a 220 Hz sine", sine (2.0, 220.0, 0.5f), "500 Hz, 1 kHz and 2 kHz" },
        { "mains hum at -40 dBFS", mainsHum (2.0, 4, 0.01f), "500 Hz, 1 kHz and 2 kHz" },
        { "a guitar through a 96 dB/octave low-pass at 500 Hz", lowPassed (guitarPhrase (2.0, 5), 500.0f, 8), "1 kHz and 2 kHz" },
        // These reach every band, so only the fit's own bounds stand between them and the
        // speakers. Guitar volume down: a pickup's hum up to 2 kHz over the interface's floor.
        // A test tone over a noisy floor: the taps would spread the boost meant for the floor
        // over the tone's harmonics.
        { "a 220 Hz sine over a -50 dBFS noise floor", overNoise (sine (2.0, 220.0, 0.5f), 3.0e-3f), nullptr },
        { "hum up to 2 kHz at -40 dBFS over a -100 dBFS floor", overNoise (mainsHum (2.0, 39, 0.01f), 1.0e-5f), nullptr },
        { "a guitar", guitarPhrase (2.0, 5), nullptr },
    };
    const auto reference = distortedReference (guitarPhrase (3.0, 9));

    for (const auto fit : { FitMode::refined, FitMode::classic })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (fit == FitMode::refined ? "refined fit" : "classic fit");
            auto processor = std::make_unique<NewProjectAudioProcessor>();
            processor->limitOutput = false;   // the fit alone must keep these bounded
            auto& model = processor->model;
            ASSERT_TRUE (model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));
            model.loadRecording (c.recording.data(), (int) c.recording.size());
            model.distortionCategory = 2;
            TrainingOptions options;
            options.threads = 2;
            options.fit = fit;
            const auto outcome = runTrainingJob (model, options);

            if (c.missingBands != nullptr)
            {
                ASSERT_EQ (outcome, TrainingOutcome::failed);
                uint32_t missing = 0;
                EXPECT_EQ (model.notices.take (&missing), Notice::trainingBandsMissing);
                EXPECT_EQ (bandList (missing), c.missingBands);
                // Turned away after the recording's check, before any cell was fitted.
                EXPECT_EQ (model.modelReady.load(), 0);
                EXPECT_EQ (model.isTraining.load(), 0);
                EXPECT_EQ (model.isRecording.load(), 0);
                EXPECT_FLOAT_EQ (model.trainingProgress.load(), 0.01f);
                if (fit == FitMode::refined)
                    std::printf ("%-52s refused\n", c.name);
                continue;
            }

            ASSERT_EQ (outcome, TrainingOutcome::trained);
            // The fit's own bound at unit output volume, and again at the volume the training
            // set to match the dry recording's loudness, which the player then hears (the
            // tone over a floor would ask for the top, +12 dB).
            const float matched = model.outputVolume.load();
            // Each setting plays from a chain at rest that already runs its taps, as after a pause.
            auto peakAt = [&] (float drive, float frequency, size_t from)
            {
                model.setModelParameters (drive, frequency);
                renderLive (*processor, std::vector<float> (8192, 0.0f));
                return peakDb (renderLive (*processor, c.recording), from);
            };
            float drive, frequency;
            categoryPreset (2, drive, frequency);
            for (const float volume : { 1.0f, matched })
            {
                SCOPED_TRACE (volume == 1.0f ? "unit volume" : "loudness-matched volume");
                model.outputVolume = volume;
                const double preset = peakAt (drive, frequency, 0);
                EXPECT_LT (preset, 6.0);
                double corners = -1000.0;
                for (float distortion : { 0.0f, 1.0f })
                    for (float detail : { 0.0f, 1.0f })
                    {
                        const double corner = peakAt (vq::driveForPosition (distortion), vq::frequencyForPosition (detail), 8820);
                        EXPECT_LT (corner, 6.0) << "Distortion " << distortion << ", Detail " << detail;
                        corners = std::max (corners, corner);
                    }
                std::printf ("%-52s %s at %+5.1f dB: peak %+.1f dBFS (Lead), %+.1f dBFS (worst corner)\n", c.name,
                             fit == FitMode::refined ? "refined" : "classic", 20.0 * std::log10 (volume), preset, corners);
            }
        }
    }
}
