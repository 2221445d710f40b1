#include "analysis/QuorvanaThread.h"
#include "analysis/model_fit.h"
#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "engine/quorvana.h"
#include "guitar_signal.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int regionLength = 40000;
constexpr int recordingLength = 40000;

// A model with a short track and a short recording of playing, ready to stop and train.
Quorvana& readyModel (int category = 2)
{
    auto& model = sharedTestModel();
    static const auto track = testsignal::guitarPhrase ((double) regionLength / 44100.0 + 0.2, 21);
    static const auto playing = testsignal::guitarPhrase ((double) recordingLength / 44100.0 + 0.2, 22);
    model.isRecording = 0;
    model.isTraining = 0;
    model.modelReady = 0;
    EXPECT_TRUE (model.loadTrack (track.data(), (uint32_t) track.size(), "track"));
    model.regionStart = 0;
    model.regionEnd = regionLength;
    model.loadRecording (playing.data(), recordingLength);
    model.cancelTraining = false;
    model.distortionCategory = category;
    model.trainingProgress = 0.5f;
    model.notices.take();
    return model;
}

void scaleToPeak (float* x, int n, float peak)
{
    float largest = 0.0f;
    for (int i = 0; i < n; ++i)
        largest = std::max (largest, std::abs (x[i]));
    for (int i = 0; i < n; ++i)
        x[i] *= peak / largest;
}

void expectIdleWithoutModel (const Quorvana& model)
{
    EXPECT_EQ (model.isRecording.load(), 0);
    EXPECT_EQ (model.isTraining.load(), 0);
    EXPECT_EQ (model.modelReady.load(), 0);
}
} // namespace

TEST (Training, StartsARecordingWhenNoneRuns)
{
    auto& model = readyModel();
    model.isRecording = 0;
    model.recordedSamples = 1234;
    EXPECT_EQ (runTrainingJob (model), TrainingOutcome::recordingStarted);
    EXPECT_EQ (model.isRecording.load(), 1);
    EXPECT_EQ (model.recordedSamples.load(), 0);
    EXPECT_FALSE (model.notices.isPending());
}

TEST (Training, FailuresInTheirOrderWithTheirMessages)
{
    // Every row breaks one check and, where it can, every check after it too; the progress
    // shows which check stopped the training. None of them touches the live model's trims.
    const struct
    {
        const char* name;
        std::function<void (Quorvana&)> breakIt;
        bool wasRecording;
        float progress;
        // A region too short for a training is the reference's fault, not the recording's.
        Notice notice = Notice::trainingFailed;
    } cases[] = {
        { "no track, starting a recording", [] (Quorvana& m) { m.trackLength = 0; m.isRecording = 0; }, false, 0.5f },
        { "no track, stopping a recording", [] (Quorvana& m) { m.trackLength = 0; }, true, 0.5f },
        { "reference span empty", [] (Quorvana& m) { m.regionStart = 1000; m.regionEnd = 1000 + 16384; m.recordedSamples = 0; }, true, 0.0f,
          Notice::trainingRegionTooShort },
        { "region shorter than 24576", [] (Quorvana& m) { m.regionEnd = 24575; m.recordedSamples = 0; }, true, 0.0f,
          Notice::trainingRegionTooShort },
        { "region silent", [] (Quorvana& m)
          {
              std::fill (m.track + 20000, m.track + regionLength, 0.0f);
              m.regionStart = 20000 - 8192;   // the analysed span starts at 20000
              m.recordedSamples = 0;
          }, true, 0.01f },
        { "recording silent", [] (Quorvana& m) { std::fill (m.recording, m.recording + recordingLength, 0.0f); m.recordedSamples = 20000; }, true, 0.01f,
          Notice::trainingSilentTake },
        { "recording under -60 dBFS", [] (Quorvana& m)
          {
              for (int i = 0; i < recordingLength; ++i)
                  m.recording[i] = 0.0009f * std::sin (0.1f * (float) i);
          }, true, 0.01f, Notice::trainingSilentTake },
        { "recording shorter than 24576", [] (Quorvana& m)
          {
              std::fill (m.recording, m.recording + recordingLength, 0.0f);
              m.recording[9000] = 0.5f;   // loud enough, but only 24575 samples long
              m.recordedSamples = 24575;
          }, true, 0.01f },
        { "recording spectrum zero", [] (Quorvana& m)
          {
              // Sound only past the last analysed frame (frames [8192, 16384) and [12288, 20480)),
              // but inside the span searched for the peak.
              std::fill (m.recording, m.recording + recordingLength, 0.0f);
              m.recording[21000] = -0.125f;
              m.recordedSamples = 30000;
          }, true, 0.01f },
        { "recording below the smallest normal float", [] (Quorvana& m)
          {
              for (int i = 0; i < recordingLength; ++i)
                  m.recording[i] = 1.0e-40f * std::sin (0.1f * (float) i);
          }, true, 0.01f, Notice::trainingSilentTake },
        // Nothing to match, and trims past what a saved state may hold.
        { "recording peaking at -150 dBFS", [] (Quorvana& m) { scaleToPeak (m.recording, recordingLength, 3.0e-8f); }, true, 0.01f,
          Notice::trainingSilentTake },
        { "region 150 dB below the track's peak, with a good recording", [] (Quorvana& m)
          {
              scaleToPeak (m.track + 20000, regionLength - 20000, 0.25f * 3.0e-8f);
              m.regionStart = 20000 - 8192;
          }, true, 0.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& model = readyModel();
        model.trackTrim = 1.0f;
        model.inputTrim = 1.0f;
        c.breakIt (model);
        EXPECT_EQ (runTrainingJob (model), TrainingOutcome::failed);
        expectIdleWithoutModel (model);
        EXPECT_FLOAT_EQ (model.trainingProgress.load(), c.progress);
        EXPECT_EQ (model.trackTrim.load(), 1.0f);
        EXPECT_EQ (model.inputTrim.load(), 1.0f);

        EXPECT_EQ (model.notices.take(), c.wasRecording ? c.notice : Notice::trainingNotStarted);
    }
}

TEST (Training, ShortestRegionAndRecordingAreAccepted)
{
    auto& model = readyModel();
    model.regionEnd = 24576;
    model.recordedSamples = 24576;
    TrainingOptions options;
    options.threads = 2;
    EXPECT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
    EXPECT_EQ (model.modelReady.load(), 1);
    EXPECT_FALSE (model.notices.isPending());
}

TEST (Training, QuietestRecordingAndRegionStillTrain)
{
    // A recording peaking just above the silent take's -60 dBFS, and a region peaking 110 dB below
    // the rest of the track: trained, with trims a saved state keeps.
    auto& model = readyModel();
    scaleToPeak (model.recording, recordingLength, 1.1e-3f);
    scaleToPeak (model.track + 20000, regionLength - 20000, 0.25f * 3.0e-6f);
    model.regionStart = 20000 - 8192;
    TrainingOptions options;
    options.threads = 2;
    ASSERT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
    EXPECT_GT (model.inputTrim.load(), 200.0f);
    EXPECT_LE (model.inputTrim.load(), largestInputTrim);
    EXPECT_GT (model.trackTrim.load(), 1.0e6f);
    EXPECT_LE (model.trackTrim.load(), largestTrackTrim);
}

TEST (Training, SuccessAppliesTheCategoryPreset)
{
    const struct { int category; float drive, frequency; } cases[] = {
        { 0, 1.6352f, 94.03852f }, { 1, 57.203f, 198.86722f }, { 2, 2001.06f, 268.32819f }, { 7, 2001.06f, 268.32819f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.category);
        auto& model = readyModel (c.category);
        TrainingOptions options;
        options.threads = 2;
        ASSERT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
        EXPECT_EQ (model.modelReady.load(), 1);
        EXPECT_EQ (model.isTraining.load(), 0);
        EXPECT_EQ (model.isRecording.load(), 0);
        EXPECT_FALSE (model.notices.isPending());
        EXPECT_NEAR (model.driveGain.load(), c.drive, c.drive * 1e-4f);
        EXPECT_FLOAT_EQ (model.getPreHighPassFrequency(), c.frequency);
        const auto design = model.getPublishedDesign();
        EXPECT_FLOAT_EQ (design.preLowPass.frequency, std::clamp (8000000.0f / model.driveGain.load(), 5000.0f, 19845.0f));
        EXPECT_GT (model.inputTrim.load(), 0.0f);
        EXPECT_NE (model.trackTrim.load(), 1.0f);
    }
}

TEST (Training, ProgressRunsThroughItsSteps)
{
    auto& model = readyModel();
    std::vector<float> seen;
    TrainingOptions options;
    options.threads = 2;
    options.onProgress = [&] (float p) { seen.push_back (p); };
    ASSERT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);

    ASSERT_EQ (seen.size(), 3u + 512u);
    EXPECT_EQ (seen[0], 0.0f);
    EXPECT_EQ (seen[1], 0.01f);
    EXPECT_EQ (seen[2], 0.02f);
    const float step = (0.02f + 1.0f) * 0.0019569471f;
    for (size_t i = 3; i < seen.size(); ++i)
        ASSERT_NEAR (seen[i] - seen[i - 1], step, 1e-6f) << "step " << i;
    EXPECT_NEAR (seen.back(), 1.042f, 1e-3f);
    EXPECT_EQ (model.trainingProgress.load(), seen.back());
}

TEST (Training, CancellationEndsSilentlyInEveryPhase)
{
    const struct { const char* phase; float cancelAt; } cases[] = {
        { "reference analysis", 0.0f }, { "recording analysis", 0.01f }, { "model table", 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.phase);
        auto& model = readyModel();
        TrainingOptions options;
        options.threads = 2;
        float last = -1.0f;
        options.onProgress = [&] (float p)
        {
            last = p;
            if (p >= c.cancelAt)
                model.cancelTraining = true;
        };
        EXPECT_EQ (runTrainingJob (model, options), TrainingOutcome::cancelled);
        expectIdleWithoutModel (model);
        EXPECT_FALSE (model.notices.isPending());
        EXPECT_LT (last, c.cancelAt + 0.05f);   // stopped within a few cells
    }
}

TEST (Training, ACancelRaisedBeforeTheJobBeginsIsNotLost)
{
    auto& model = readyModel();
    model.cancelTraining = true;   // e.g. the window closing while the thread is starting
    EXPECT_EQ (runTrainingJob (model), TrainingOutcome::cancelled);
    expectIdleWithoutModel (model);
    EXPECT_FALSE (model.notices.isPending());
}

TEST (Training, ThreadRunsOneJobPerStart)
{
    auto& model = readyModel();
    model.trackLength = 0;
    model.isRecording = 0;
    QuorvanaThread thread;
    EXPECT_EQ (thread.getThreadName(), "QuorvanaThread");
    thread.startThread();   // no model yet: nothing happens
    ASSERT_TRUE (thread.waitForThreadToExit (5000));
    EXPECT_FALSE (model.notices.isPending());

    thread.model = &model;
    thread.startThread();
    ASSERT_TRUE (thread.waitForThreadToExit (5000));
    EXPECT_EQ (model.notices.take(), Notice::trainingNotStarted);
    EXPECT_EQ (model.isRecording.load(), 0);
}

TEST (Training, WaitsForAnImportToLetGoOfTheTrack)
{
    auto& model = readyModel();
    QuorvanaThread thread;
    thread.model = &model;
    {
        std::lock_guard<std::mutex> importing (model.trackLock);
        thread.startThread();
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        EXPECT_EQ (model.isTraining.load(), 1);
        EXPECT_EQ (model.trainingProgress.load(), 0.0f);   // not past the reference analysis
    }
    ASSERT_TRUE (thread.waitForThreadToExit (600000));
    EXPECT_EQ (model.modelReady.load(), 1);
}

TEST (Training, RecordsAndTrainsWhileTheAudioThreadRuns)
{
    // The thread's two jobs against a real audio thread that captures and renders frames all
    // along (run this one under ThreadSanitizer).
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& model = processor->model;
    const auto track = testsignal::guitarPhrase (1.0, 31);
    ASSERT_TRUE (model.loadTrack (track.data(), (uint32_t) track.size(), "track"));
    const auto playing = testsignal::guitarPhrase (1.0, 32);
    model.distortionCategory = 1;

    std::atomic<bool> stop { false };
    std::atomic<int> silentFramesWhileTraining { 0 }, soundingFramesWhileTraining { 0 };
    std::thread audio ([&]
    {
        float y[16];
        size_t position = 0;
        while (! stop.load())
        {
            const bool training = model.isTraining.load() != 0;
            processor->renderFrame (playing.data() + position, y);
            if (training && model.isTraining.load() != 0)
                (std::all_of (y, y + 16, [] (float v) { return v == 0.0f; }) ? silentFramesWhileTraining : soundingFramesWhileTraining)++;
            position = (position + 16) % (playing.size() - 16);
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    QuorvanaThread thread;
    thread.model = &model;
    thread.startThread();
    ASSERT_TRUE (thread.waitForThreadToExit (5000));
    ASSERT_EQ (model.isRecording.load(), 1);
    while (model.recordedSamples.load() < 44100)
        std::this_thread::yield();

    thread.startThread();
    ASSERT_TRUE (thread.waitForThreadToExit (600000));
    stop = true;
    audio.join();

    EXPECT_EQ (model.modelReady.load(), 1);
    EXPECT_EQ (model.isRecording.load(), 0);
    EXPECT_FALSE (model.notices.isPending());
    // The first model is being made: the player hears their dry input meanwhile, not silence.
    EXPECT_GT (soundingFramesWhileTraining.load(), 0);
    EXPECT_NEAR (model.driveGain.load(), 57.203f, 0.01f);
}

TEST (Training, ARetakeThatFailsOrIsCancelledKeepsTheWorkingModel)
{
    auto& model = readyModel (1);
    TrainingOptions options;
    options.threads = 2;
    ASSERT_EQ (runTrainingJob (model, options), TrainingOutcome::trained);
    model.setModelParameters (123.0f, 456.0f);   // the player's own setting
    const auto design = model.getPublishedDesign();
    auto table = std::make_unique<ModelCell[]> (vq::driveRows * vq::freqColumns);
    model.copyTable (table.get());
    const float inputTrim = model.inputTrim.load(), trackTrim = model.trackTrim.load();

    auto expectKept = [&]
    {
        EXPECT_EQ (model.modelReady.load(), 1);
        EXPECT_EQ (model.inputTrim.load(), inputTrim);
        EXPECT_EQ (model.trackTrim.load(), trackTrim);
        const auto now = model.getPublishedDesign();
        EXPECT_EQ (now.driveGain, design.driveGain);
        EXPECT_EQ (now.preHighPass.frequency, design.preHighPass.frequency);
        EXPECT_EQ (std::memcmp (now.firTaps, design.firTaps, sizeof (design.firTaps)), 0);
        auto after = std::make_unique<ModelCell[]> (vq::driveRows * vq::freqColumns);
        model.copyTable (after.get());
        EXPECT_EQ (std::memcmp (after.get(), table.get(), sizeof (ModelCell) * vq::driveRows * vq::freqColumns), 0);
    };

    // A retake of silence, then stopped: the training fails.
    std::fill (model.recording, model.recording + recordingLength, 0.0f);
    model.recordedSamples = recordingLength;
    model.isRecording = 1;
    EXPECT_EQ (runTrainingJob (model, options), TrainingOutcome::failed);
    expectKept();

    // A good retake, cancelled while the table is fitted.
    model.loadRecording (testsignal::guitarPhrase (1.0, 23).data(), recordingLength);
    options.onProgress = [&] (float p) { if (p > 0.3f) model.cancelTraining = true; };
    EXPECT_EQ (runTrainingJob (model, options), TrainingOutcome::cancelled);
    expectKept();
    model.cancelTraining = false;
}
