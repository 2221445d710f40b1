// The plug-in as a host keeps it: saved state, restored state, host parameters.
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "engine/saved_state.h"
#include "support/trained_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

std::vector<float> testInput()
{
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3f * std::sin (0.031f * (float) i) + 0.1f * std::sin (0.17f * (float) i);
    return x;
}

juce::File writeTrack (const juce::File& file)
{
    juce::AudioBuffer<float> b (1, 44100 * 3);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.5f * std::sin (0.02f * (float) i));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 24, {}, 0));
    w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return file;
}

class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile ("vq-session");
        dir.createDirectory();
    }
    void TearDown() override { dir.deleteRecursively(); }

    // A processor with a track from a file, a trained-looking model and every switch moved.
    std::unique_ptr<NewProjectAudioProcessor> madeByAPlayer (const juce::File& track)
    {
        auto p = std::make_unique<NewProjectAudioProcessor>();
        prepareForDevice (*p, 48000.0, 256);
        p->importTrack (track);
        EXPECT_TRUE (waitFor ([&] { return ! p->isImporting() && p->model.trackLength.load() > 0; }));
        auto& m = p->model;
        m.notices.take();
        fillTrainedTable (m, [] (int r, int c, int i) { return i == firLength - 1 - (r + c) % 7 ? 0.8f : 0.001f * (float) ((i * 7 + r) % 5); });
        m.inputTrim = 1.7f;
        m.trackTrim = 0.6f;
        m.setModelParameters (vq::driveForPosition (0.633f), vq::frequencyForPosition (0.271f));
        m.outputVolume = 1.4f;
        m.trackVolume = 0.7f;
        m.loopPlayback = 1;
        m.distortionCategory = 2;
        m.setRegion (10000, 90000);
        return p;
    }

    juce::File dir;
};
} // namespace

TEST_F (Session, RestoredPluginSoundsTheSameAndShowsTheSameControls)
{
    const auto track = writeTrack (dir.getChildFile ("Reference.wav"));
    auto original = madeByAPlayer (track);
    juce::MemoryBlock blob;
    original->getStateInformation (blob);

    auto restored = std::make_unique<NewProjectAudioProcessor>();
    prepareForDevice (*restored, 48000.0, 256);
    restored->setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (waitFor ([&] { return ! restored->isImporting() && restored->model.trackLength.load() > 0; }));
    ASSERT_TRUE (waitFor ([&] { return restored->model.regionStart.load() == 10000; }));

    auto& a = original->model;
    auto& b = restored->model;
    EXPECT_FALSE (b.notices.isPending());   // no category question for a restored track
    EXPECT_EQ (b.regionEnd.load(), 90000);
    EXPECT_EQ (b.modelReady.load(), 1);
    EXPECT_EQ (b.loopPlayback.load(), 1);
    EXPECT_EQ (b.distortionCategory.load(), 2);
    EXPECT_EQ (b.outputVolume.load(), a.outputVolume.load());
    EXPECT_EQ (b.trackVolume.load(), a.trackVolume.load());
    EXPECT_EQ (b.driveGain.load(), a.driveGain.load());
    EXPECT_EQ (b.getPreHighPassFrequency(), a.getPreHighPassFrequency());
    EXPECT_EQ (b.trackLength.load(), a.trackLength.load());
    ASSERT_TRUE (waitFor ([&] { return std::abs (restored->distortionParameter->get() - 0.633f) < 1e-4f; }));
    EXPECT_NEAR (restored->detailParameter->get(), 0.271f, 1e-4f);

    // Both play the same input to the same bits, through the model and through the track.
    const auto input = testInput();
    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing);
        for (auto* p : { original.get(), restored.get() })
        {
            prepareForDevice (*p, 48000.0, 256);
            p->model.playPosition = 20000;
            p->model.isPlaying = playing ? 1 : 0;
        }
        const auto x = renderMono (*original, input.data(), (int) input.size(), 256);
        const auto y = renderMono (*restored, input.data(), (int) input.size(), 256);
        ASSERT_EQ (x.size(), y.size());
        EXPECT_EQ (std::memcmp (x.data(), y.data(), x.size() * sizeof (float)), 0);
    }

    // Saved again, the blob is the same: nothing was lost or rounded on the way.
    juce::MemoryBlock again;
    restored->getStateInformation (again);
    EXPECT_EQ (again, blob);
}

TEST_F (Session, BadBlobsChangeNothingAndAreReported)
{
    const auto track = writeTrack (dir.getChildFile ("Reference.wav"));
    auto p = madeByAPlayer (track);
    juce::MemoryBlock good;
    p->getStateInformation (good);
    const auto before = p->model.getPublishedDesign();

    const juce::MemoryBlock blobs[] = {
        juce::MemoryBlock ("0.", 2),                                   // what the hosts stored before
        juce::MemoryBlock (good.getData(), good.getSize() / 3),        // truncated
        juce::MemoryBlock (good.getData(), 0),
    };
    for (const auto& blob : blobs)
    {
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (p->model.notices.take(), Notice::stateRefused);
        const auto after = p->model.getPublishedDesign();
        EXPECT_EQ (std::memcmp (after.firTaps, before.firTaps, sizeof (before.firTaps)), 0);
        EXPECT_EQ (p->model.regionStart.load(), 10000);
        EXPECT_EQ (p->model.modelReady.load(), 1);
        EXPECT_GT (p->model.trackLength.load(), 0);
    }
}

TEST_F (Session, AMissingReferenceLeavesAPlayingModelAndSaysSo)
{
    const auto track = writeTrack (dir.getChildFile ("Reference.wav"));
    juce::MemoryBlock blob;
    madeByAPlayer (track)->getStateInformation (blob);
    track.deleteFile();

    auto p = std::make_unique<NewProjectAudioProcessor>();
    prepareForDevice (*p, 48000.0, 256);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (p->model.notices.take(), Notice::referenceMissing);
    EXPECT_EQ (p->model.trackLength.load(), 0);
    EXPECT_EQ (p->model.modelReady.load(), 1);

    // Saved again, the session still names its reference.
    juce::MemoryBlock again;
    p->getStateInformation (again);
    SavedState s;
    ASSERT_EQ (decodeState (again.getData(), again.getSize(), s), StateError::none);
    EXPECT_EQ (s.trackPath, track.getFullPathName());
    EXPECT_EQ (s.regionStart, 10000);
}

TEST_F (Session, HostAutomationReachesTheModelOffTheAudioThreadAndTheHostSeesTheWindow)
{
    const auto track = writeTrack (dir.getChildFile ("Reference.wav"));
    auto p = madeByAPlayer (track);
    auto& m = p->model;

    // The host automates from its audio thread, which also runs the plug-in.
    std::atomic<bool> stop { false };
    std::thread::id audioThread;
    std::thread audio ([&]
    {
        audioThread = std::this_thread::get_id();
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int n = 0; ! stop; ++n)
        {
            p->distortionParameter->setValueNotifyingHost (0.2f + 0.0001f * (float) (n % 100));   // a burst
            buffer.clear();
            p->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        p->distortionParameter->setValueNotifyingHost (0.8f);
        p->volumeParameter->setValueNotifyingHost (0.75f);
        p->modelParameter->setValueNotifyingHost (0.0f);
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    stop = true;
    audio.join();

    ASSERT_TRUE (waitFor ([&] { return std::abs (m.driveGain.load() - vq::driveForPosition (0.8f)) < 1e-3f * vq::driveForPosition (0.8f); }, 2000));
    EXPECT_NE (m.lastDesignWriter(), audioThread);
    EXPECT_NE (m.lastDesignWriter(), std::this_thread::get_id());   // the service thread did it
    EXPECT_TRUE (waitFor ([&] { return std::abs (m.outputVolume.load() - vq::gainForVolumePosition (0.75f)) < 1e-5f; }, 2000));
    EXPECT_TRUE (waitFor ([&] { return m.modelEnabled.load() == 0; }, 2000));

    // The window moves the engine: the host's parameters follow.
    m.setModelParameters (vq::driveForPosition (0.1f), vq::frequencyForPosition (0.9f));
    m.modelEnabled = 1;
    EXPECT_TRUE (waitFor ([&] { return std::abs (p->detailParameter->get() - 0.9f) < 1e-4f && p->modelParameter->get(); }, 2000));
    EXPECT_NEAR (p->distortionParameter->get(), 0.1f, 1e-4f);
}
