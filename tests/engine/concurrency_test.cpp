// A real second thread plays the audio thread while the window and the background threads
// change the model, as they do in the application. Run under ThreadSanitizer to see races.
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "support/trained_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Each row's equaliser is a pure delay of a few samples.
void fillTable (Quorvana& q)
{
    fillTrainedTable (q, [] (int r, int, int i) { return i == firLength - 1 - (r % 8) ? 1.0f : 0.0f; });
}

class AudioThread
{
public:
    explicit AudioThread (NewProjectAudioProcessor& p) : processor (p)
    {
        prepareForDevice (processor, 48000.0, 256);
        thread = std::thread ([this] { run(); });
    }
    ~AudioThread() { stop = true; thread.join(); }
    int blocks() const { return done.load(); }
    bool finite() const { return allFinite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int n = 0;
        while (! stop)
        {
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, 0.3f * std::sin (0.05f * (float) (n * 256 + i)));
            processor.processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    allFinite = false;
            done = ++n;
        }
    }

    NewProjectAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> done { 0 };
    std::atomic<bool> allFinite { true };
    std::thread thread;
};

void waitForBlocks (const AudioThread& audio, int count)
{
    const int target = audio.blocks() + count;
    while (audio.blocks() < target)
        std::this_thread::yield();
}
} // namespace

TEST (Concurrency, ParameterChangesTrackLoadsAndAModelSwapWhileAudioRuns)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    auto& q = p->model;
    std::vector<float> track (100000);
    for (size_t i = 0; i < track.size(); ++i)
        track[i] = std::sin (0.01f * (float) i);

    AudioThread audio (*p);

    // Window: play the track while another import replaces it.
    ASSERT_TRUE (q.loadTrack (track.data(), (uint32_t) track.size(), "first"));
    q.loopPlayback = 1;
    q.isPlaying = 1;
    waitForBlocks (audio, 20);
    ASSERT_TRUE (q.loadTrack (track.data(), (uint32_t) track.size(), "second"));
    EXPECT_EQ (q.isPlaying.load(), 0);

    // Training thread: record, stop, fit a table of its own while the chain plays on, swap it in.
    q.startRecording();
    waitForBlocks (audio, 40);
    q.isTraining = 1;
    q.isRecording = 0;
    q.waitForFrameBoundary();
    float energy = 0.0f;
    for (int i = 0; i < q.recordedSamples.load(); ++i)
        energy += q.recording[i] * q.recording[i];
    EXPECT_GT (energy, 0.0f);
    auto fitted = std::make_unique<Quorvana>();
    fillTable (*fitted);
    q.installModel (&fitted->modelTable[0][0], 1.0f, 1.0f, 100.0f, 300.0f);
    q.isTraining = 0;

    // Training thread and window both move the parameters while the audio runs.
    std::thread sliders ([&q] {
        for (int i = 0; i < 300; ++i)
            q.setModelParameters (vq::driveForPosition ((float) (i % 31) / 31.0f), q.getPreHighPassFrequency());
    });
    for (int i = 0; i < 300; ++i)
        q.setModelParameters (q.driveGain.load(), vq::frequencyForPosition ((float) (i % 15) / 15.0f));
    sliders.join();
    waitForBlocks (audio, 20);

    EXPECT_TRUE (audio.finite());
    char name[48];
    q.getTrackName (name, 48);
    EXPECT_STREQ (name, "second");
}

TEST (Concurrency, NewestDesignReachesTheRenderer)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    auto& q = p->model;
    fillTable (q);
    q.modelReady = 1;
    q.setModelParameters (10.0f, 100.0f);
    q.setModelParameters (1000.0f, 700.0f);

    float x[16] {}, y[16] {};
    p->renderFrame (x, y);
    EXPECT_FLOAT_EQ (q.runningDrive, 1000.0f);
    EXPECT_FLOAT_EQ (q.preHighPass.frequency, 700.0f);
    const auto published = q.getPublishedDesign();
    for (int i = 0; i < firLength; ++i)
        ASSERT_EQ (q.matchFir.coefficients[i], published.firTaps[i]) << i;
}
