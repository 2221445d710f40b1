#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "guitar_signal.h"
#include "support/trained_table.h"
#include "test_recordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// A model as the processor holds it, to install into fresh processors.
struct InstalledModel
{
    std::vector<ModelCell> table = std::vector<ModelCell> ((size_t) (vq::driveRows * vq::freqColumns));
    float inputTrim = 1.0f, trackTrim = 1.0f;
};

const std::vector<float>& referenceTrack()
{
    static const auto reference = testsignal::distortedReference (testsignal::guitarPhrase (3.0, 9));
    return reference;
}

// Trained once: Lead, a guitar against the distorted reference, as a player would.
const InstalledModel& trainedModel()
{
    static const InstalledModel model = [] {
        auto p = std::make_unique<NewProjectAudioProcessor>();
        auto& m = p->model;
        const auto& reference = referenceTrack();
        EXPECT_TRUE (m.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));
        const auto playing = testsignal::guitarPhrase (2.0, 5);
        m.loadRecording (playing.data(), (int) playing.size());
        m.distortionCategory = 2;
        TrainingOptions options;
        options.threads = 2;
        EXPECT_EQ (runTrainingJob (m, options), TrainingOutcome::trained);
        InstalledModel r;
        m.copyTable (r.table.data());
        r.inputTrim = m.inputTrim.load();
        r.trackTrim = m.trackTrim.load();
        return r;
    }();
    return model;
}

const InstalledModel& blastingModel()
{
    static const InstalledModel model = [] {
        Quorvana m;
        fillTrainedTable (m, [] (int, int, int i) { return i == firLength - 1 ? 300.0f : 0.0f; });
        InstalledModel r;
        m.copyTable (r.table.data());
        return r;
    }();
    return model;
}

enum class Moment { steady, trackStarts, parametersJump };

// Half a second of a full-scale 100 Hz square at the device rate through a fresh processor with
// the model at Distortion 0 / Detail 0 and the Volume slider at its top; the moment comes
// halfway: Play pressed, or a jump to Distortion 1 / Detail 1.
std::vector<float> render (const InstalledModel& installed, double rate, Moment moment, bool limit)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    auto& m = p->model;
    const auto& reference = referenceTrack();
    EXPECT_TRUE (m.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"));
    m.installModel (installed.table.data(), installed.inputTrim, installed.trackTrim, vq::driveForPosition (0.0f),
                    vq::frequencyForPosition (0.0f));
    m.outputVolume = vq::gainForVolumePosition (1.0f);
    m.trackVolume = vq::gainForVolumePosition (1.0f);
    p->limitOutput = limit;
    const int block = 256;
    prepareForDevice (*p, rate, block);

    const int length = (int) rate;
    const int period = (int) std::lround (rate / 100.0);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    for (int i = 0; i < length; ++i)
        audio.setSample (0, i, (i % period) < period / 2 ? 1.0f : -1.0f);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        if (start == length / 2 && moment == Moment::trackStarts)
            m.togglePlayback();
        if (start == length / 2 && moment == Moment::parametersJump)
            m.setModelParameters (vq::driveForPosition (1.0f), vq::frequencyForPosition (1.0f));
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, std::min (block, length - start));
        p->processBlock (view, midi);
    }
    return std::vector<float> (audio.getReadPointer (0), audio.getReadPointer (0) + length);
}
} // namespace

// Whatever the device rate, the model, the moment: nothing the model or the track sends passes
// the ceiling, nothing non-finite leaves, and the stage adds no DC. The DC it adds over each
// 100 ms is what the output's mean holds beyond the unlimited output's, scaled by the stage's
// average gain there: a steady gain adds none, bending the peaks of an asymmetric wave does
// (the unlimited output's own DC, as the model starts from silence, is not the stage's).
TEST (OutputSafety, NoRateModelOrMomentPassesTheCeilingOrAddsDc)
{
    const struct { const char* name; const InstalledModel& model; } models[] = {
        { "trained model", trainedModel() }, { "taps far past full scale", blastingModel() } };
    const struct { const char* name; Moment moment; } moments[] = {
        { "steady", Moment::steady }, { "track just started", Moment::trackStarts }, { "parameter jump", Moment::parametersJump } };
    for (const auto& model : models)
        for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const auto& moment : moments)
            {
                SCOPED_TRACE (testing::Message() << model.name << ", " << rate << " Hz, " << moment.name);
                const auto limited = render (model.model, rate, moment.moment, true);
                const auto unlimited = render (model.model, rate, moment.moment, false);
                float peak = 0.0f, unlimitedPeak = 0.0f;
                for (size_t i = 0; i < limited.size(); ++i)
                {
                    ASSERT_TRUE (std::isfinite (limited[i])) << i;
                    peak = std::max (peak, std::abs (limited[i]));
                    unlimitedPeak = std::max (unlimitedPeak, std::abs (unlimited[i]));
                }
                EXPECT_LE (peak, safetyCeiling);
                EXPECT_GT (unlimitedPeak, 1.0f);   // the stage had work to do

                const size_t window = (size_t) (rate / 10.0);
                double worstDc = 0.0;
                for (size_t start = 0; start + window <= limited.size(); start += window)
                {
                    double sumLimited = 0.0, sumUnlimited = 0.0, energyLimited = 0.0, energyUnlimited = 0.0;
                    for (size_t i = start; i < start + window; ++i)
                    {
                        sumLimited += limited[i], sumUnlimited += unlimited[i];
                        energyLimited += (double) limited[i] * limited[i];
                        energyUnlimited += (double) unlimited[i] * unlimited[i];
                    }
                    const double gain = energyUnlimited > 0.0 ? std::sqrt (energyLimited / energyUnlimited) : 1.0;
                    worstDc = std::max (worstDc, (std::abs (sumLimited) - gain * std::abs (sumUnlimited)) / (double) window);
                }
                EXPECT_LT (worstDc, 1.0e-3);
                std::printf ("%-26s %6.0f Hz %-20s peak %+6.2f dBFS (unlimited %+6.1f), DC added %.1e\n", model.name, rate,
                             moment.name, 20.0 * std::log10 (peak), 20.0 * std::log10 (unlimitedPeak), worstDc);
            }
}
