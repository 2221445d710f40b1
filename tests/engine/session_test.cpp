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
#include <mutex>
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

juce::File writeTrack (const juce::File& file, double seconds = 3.0)
{
    juce::AudioBuffer<float> b (1, (int) (44100 * seconds));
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

TEST_F (Session, ASaveWhileAnImportOrATrainingRunsKeepsTheReference)
{
    // The test holds the track lock, so an import stops inside loadTrack and a training in
    // its reference analysis: either is still running when the host saves.
    const auto trackA = writeTrack (dir.getChildFile ("A.wav"));
    const auto trackB = writeTrack (dir.getChildFile ("B.wav"));
    const auto notAudio = dir.getChildFile ("notaudio.wav");
    notAudio.replaceWithText (juce::String::repeatedString ("not audio ", 1000));
    juce::MemoryBlock blob;
    madeByAPlayer (trackA)->getStateInformation (blob);
    // The same session naming a file that is there, unchanged, and not audio.
    juce::MemoryBlock refusedBlob;
    {
        SavedState s;
        ASSERT_EQ (decodeState (blob.getData(), blob.getSize(), s), StateError::none);
        s.trackPath = notAudio.getFullPathName();
        s.trackSize = notAudio.getSize();
        s.trackModified = notAudio.getLastModificationTime().toMilliseconds();
        refusedBlob = encodeState (s);
    }
    struct Saved { juce::String path; int64_t size; int32_t start, end; };
    auto saved = [] (NewProjectAudioProcessor& p)
    {
        juce::MemoryBlock b;
        p.getStateInformation (b);
        SavedState s;
        EXPECT_EQ (decodeState (b.getData(), b.getSize(), s), StateError::none);
        return Saved { s.trackPath, s.trackSize, s.regionStart, s.regionEnd };
    };
    auto expectSaved = [] (const Saved& s, const juce::File& track, int32_t start, int32_t end)
    {
        EXPECT_EQ (s.path, track.getFullPathName());
        EXPECT_EQ (s.size, track.getSize());
        EXPECT_EQ (s.start, start);
        EXPECT_EQ (s.end, end);
    };
    const int32_t wholeTrack = 44100 * 3;

    {
        SCOPED_TRACE ("a restore whose import runs");
        auto p = std::make_unique<NewProjectAudioProcessor>();
        {
            std::unique_lock<std::mutex> held (p->model.trackLock);
            p->setStateInformation (blob.getData(), (int) blob.getSize());
            ASSERT_TRUE (p->isImporting());
            expectSaved (saved (*p), trackA, 10000, 90000);
        }
        ASSERT_TRUE (waitFor ([&] { return ! p->isImporting(); }));
        p->model.setRegion (20000, 30000);
        expectSaved (saved (*p), trackA, 20000, 30000);
    }
    {
        SCOPED_TRACE ("a restore whose import fails");
        auto p = std::make_unique<NewProjectAudioProcessor>();
        p->setStateInformation (refusedBlob.getData(), (int) refusedBlob.getSize());
        ASSERT_TRUE (waitFor ([&] { return ! p->isImporting(); }));
        EXPECT_EQ (p->model.notices.take(), Notice::referenceMissing);
        expectSaved (saved (*p), notAudio, 10000, 90000);
    }
    {
        SCOPED_TRACE ("a new import while a track plays");
        auto p = madeByAPlayer (trackA);
        {
            std::unique_lock<std::mutex> held (p->model.trackLock);
            p->importTrack (trackB);
            ASSERT_TRUE (p->isImporting());
            expectSaved (saved (*p), trackA, 10000, 90000);
            p->model.setRegion (20000, 80000);   // the region still moves on the track that plays
            expectSaved (saved (*p), trackA, 20000, 80000);
        }
        ASSERT_TRUE (waitFor ([&] { return ! p->isImporting() && p->model.trackSerial.load() == 2; }));
        expectSaved (saved (*p), trackB, 0, wholeTrack);
    }
    {
        SCOPED_TRACE ("a new import after a restore with its reference missing");
        const auto moved = writeTrack (dir.getChildFile ("moved.wav"));
        juce::MemoryBlock movedBlob;
        madeByAPlayer (moved)->getStateInformation (movedBlob);
        moved.deleteFile();
        auto p = std::make_unique<NewProjectAudioProcessor>();
        p->setStateInformation (movedBlob.getData(), (int) movedBlob.getSize());
        {
            // A file that is not audio is refused before it would wait for the lock, so the
            // import may already be over here: the save names the missing reference either way.
            std::unique_lock<std::mutex> held (p->model.trackLock);
            p->importTrack (notAudio);
            EXPECT_EQ (saved (*p).path, moved.getFullPathName());
        }
        // Refused: the missing one is still the session's reference.
        ASSERT_TRUE (waitFor ([&] { return ! p->isImporting(); }));
        EXPECT_EQ (saved (*p).path, moved.getFullPathName());
        EXPECT_EQ (saved (*p).end, 90000);
    }
    {
        SCOPED_TRACE ("a training");
        auto p = madeByAPlayer (trackA);
        const auto playing = testInput();
        p->model.loadRecording (playing.data(), (int) playing.size());
        {
            std::unique_lock<std::mutex> held (p->model.trackLock);
            p->startTrainingJob();
            ASSERT_TRUE (waitFor ([&] { return p->model.isTraining.load() != 0; }));
            expectSaved (saved (*p), trackA, 10000, 90000);
        }
        ASSERT_TRUE (waitFor ([&] { return p->model.isTraining.load() == 0; }));
        expectSaved (saved (*p), trackA, 10000, 90000);
    }
}

// A host may save at any moment of a restore's import, its end included: each save names the
// session's reference and its region. Two sessions take turns so every restore imports again;
// a second thread runs the service ticks so the saves meet the import's end at many points.
TEST_F (Session, SavesAtEveryMomentOfARestoresImportNameTheReference)
{
    const juce::File tracks[] = { writeTrack (dir.getChildFile ("A.wav"), 1.0), writeTrack (dir.getChildFile ("B.wav"), 1.0) };
    juce::MemoryBlock blobs[2];
    for (int k = 0; k < 2; ++k)
    {
        auto p = std::make_unique<NewProjectAudioProcessor>();
        p->importTrack (tracks[k]);
        ASSERT_TRUE (waitFor ([&] { return ! p->isImporting() && p->model.trackLength.load() > 0; }));
        p->model.setRegion (100 + k, 2000 + k);
        p->getStateInformation (blobs[k]);
    }

    auto p = std::make_unique<NewProjectAudioProcessor>();
    std::atomic<bool> done { false };
    std::thread ticks ([&] { while (! done) p->serviceTick(); });
    int wrong = 0, saves = 0;
    for (int round = 0; round < 60 && wrong == 0; ++round)
    {
        const int k = round % 2;
        p->setStateInformation (blobs[k].getData(), (int) blobs[k].getSize());
        bool importing = true;
        while (importing)
        {
            importing = p->isImporting();
            const auto s = p->captureSession();
            ++saves;
            if (s.trackPath != tracks[k].getFullPathName() || s.regionStart != 100 + k || s.regionEnd != 2000 + k)
            {
                ++wrong;
                ADD_FAILURE() << "round " << round << ": saved \"" << s.trackPath << "\" " << s.regionStart << ".." << s.regionEnd;
                break;
            }
        }
    }
    done = true;
    ticks.join();
    EXPECT_EQ (wrong, 0) << "of " << saves << " saves";
}

TEST_F (Session, HostParametersSurviveASaveAndAReopenWithOrWithoutAModel)
{
    // The host moves Distortion and Detail, the service thread takes them to the engine; the
    // session is saved and reopened. Without a model the engine only keeps them, yet they must
    // come back; Volume always did.
    const auto track = writeTrack (dir.getChildFile ("Reference.wav"));
    const struct { const char* name; bool savedWithModel, reopenedWithModel; } cases[] = {
        { "saved without a model, reopened in a fresh plug-in", false, false },
        { "saved without a model, reopened over a trained one", false, true },
        { "saved with a model", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = c.savedWithModel ? madeByAPlayer (track) : std::make_unique<NewProjectAudioProcessor>();
        p->distortionParameter->setValueNotifyingHost (0.8f);
        p->detailParameter->setValueNotifyingHost (0.3f);
        p->volumeParameter->setValueNotifyingHost (0.7f);
        p->serviceTick();
        juce::MemoryBlock blob;
        p->getStateInformation (blob);

        auto q = c.reopenedWithModel ? madeByAPlayer (track) : std::make_unique<NewProjectAudioProcessor>();
        q->setStateInformation (blob.getData(), (int) blob.getSize());
        q->serviceTick();
        EXPECT_NEAR (q->distortionParameter->get(), 0.8f, 1e-4f);
        EXPECT_NEAR (q->detailParameter->get(), 0.3f, 1e-4f);
        EXPECT_NEAR (q->volumeParameter->get(), 0.7f, 1e-4f);
        EXPECT_EQ (q->model.modelReady.load(), c.savedWithModel ? 1 : 0);
        const auto [drive, frequency] = q->model.getModelParameters();
        EXPECT_NEAR (drive, vq::driveForPosition (0.8f), 1e-4f * drive);
        EXPECT_NEAR (frequency, vq::frequencyForPosition (0.3f), 1e-4f * frequency);
        if (c.savedWithModel)
            EXPECT_FLOAT_EQ (q->model.getPublishedDesign().driveGain, drive);

        // A model arriving later plays them when it is installed with them, as a restore does.
        if (! c.savedWithModel)
        {
            juce::MemoryBlock again;
            q->getStateInformation (again);
            SavedState s;
            ASSERT_EQ (decodeState (again.getData(), again.getSize(), s), StateError::none);
            EXPECT_EQ (s.drive, drive);
            auto withModel = madeByAPlayer (track);
            s.modelReady = true;
            s.table.reset (new ModelCell[(size_t) SavedState::cellCount]);
            withModel->model.copyTable (s.table.get());
            applyState (s, q->model);
            EXPECT_FLOAT_EQ (q->model.getPublishedDesign().driveGain, drive);
            EXPECT_FLOAT_EQ (q->model.getPublishedDesign().preHighPass.frequency, frequency);
        }
    }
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

// An instance with nothing to do costs nothing: its service thread sleeps until the host or
// the window changes something, takes the change, and sleeps again.
TEST_F (Session, AnIdleInstanceSleepsUntilSomethingChanges)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    auto& m = p->model;
    auto asleep = [&]
    {
        // No pass for 300 ms on end; a thread that looks on a timer never gets there.
        return waitFor ([&]
        {
            const auto looks = p->serviceLooks.load();
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            return p->serviceLooks.load() == looks;
        }, 5000);
    };
    ASSERT_TRUE (asleep());

    // The host sets a value from a thread of its own, with no audio running.
    std::thread host ([&] { p->volumeParameter->setValueNotifyingHost (0.75f); });
    host.join();
    EXPECT_TRUE (waitFor ([&] { return std::abs (m.outputVolume.load() - vq::gainForVolumePosition (0.75f)) < 1e-5f; }, 2000));
    ASSERT_TRUE (asleep());

    // The window switches the model off: the host hears of it.
    m.toggleModel();
    EXPECT_TRUE (waitFor ([&] { return ! p->modelParameter->get(); }, 2000));
    EXPECT_TRUE (asleep());
}

TEST_F (Session, TheWindowScaleAndTheToneNameAreKeptWithTheSession)
{
    const auto track = writeTrack (dir.getChildFile ("Reference.wav"));
    auto p = madeByAPlayer (track);
    p->windowScale = 1.5f;
    p->setToneName ("Verse crunch", 1765500000123);
    juce::MemoryBlock blob;
    p->getStateInformation (blob);
    SavedState s;
    ASSERT_EQ (decodeState (blob.getData(), blob.getSize(), s), StateError::none);
    EXPECT_EQ (s.windowScale, 1.5f);
    EXPECT_EQ (s.toneName, "Verse crunch");
    EXPECT_EQ (s.toneDate, 1765500000123);
    EXPECT_EQ (s.trackLength, 44100 * 3);

    auto q = std::make_unique<NewProjectAudioProcessor>();
    EXPECT_EQ (q->windowScale.load(), 0.0f);   // no window yet: the editor keeps its default
    q->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (q->windowScale.load(), 1.5f);
    EXPECT_EQ (q->currentToneName(), "Verse crunch");

    // A tone brings its sound, not the window: the scale stays; a state without one leaves it too.
    q->windowScale = 2.0f;
    s.windowScale = 1.0f;
    q->loadTone (s);
    EXPECT_EQ (q->windowScale.load(), 2.0f);
    s.windowScale = 0.0f;
    const auto noScale = encodeState (s);
    q->setStateInformation (noScale.getData(), (int) noScale.getSize());
    EXPECT_EQ (q->windowScale.load(), 2.0f);

    // Another model (a training installs one) is no longer the tone.
    ModelCell cells[vq::driveRows][vq::freqColumns];
    q->model.copyTable (&cells[0][0]);
    q->model.installModel (&cells[0][0], 1.0f, 1.0f, 1.0f, 400.0f);
    EXPECT_TRUE (q->currentToneName().isEmpty());
    juce::MemoryBlock after;
    q->getStateInformation (after);
    ASSERT_EQ (decodeState (after.getData(), after.getSize(), s), StateError::none);
    EXPECT_TRUE (s.toneName.isEmpty());
    EXPECT_EQ (s.toneDate, 0);
}

TEST_F (Session, AMissingReferenceIsNamedAndALocatedOneOfTheSameLengthGetsItsRegion)
{
    const auto track = writeTrack (dir.getChildFile ("Reference.wav"));
    juce::MemoryBlock blob;
    madeByAPlayer (track)->getStateInformation (blob);
    SavedState withoutLength;
    ASSERT_EQ (decodeState (blob.getData(), blob.getSize(), withoutLength), StateError::none);
    withoutLength.trackLength = 0;   // as a state saved before the length was kept
    const auto oldBlob = encodeState (withoutLength);
    const auto moved = dir.getChildFile ("moved.wav");
    ASSERT_TRUE (track.moveFileTo (moved));
    const auto longer = writeTrack (dir.getChildFile ("longer.wav"), 4.0);
    const auto notAudio = dir.getChildFile ("notes.txt");
    notAudio.replaceWithText (juce::String::repeatedString ("not audio ", 1000));
    // Re-encoded elsewhere: the same samples in a file of another size.
    const auto reencoded = dir.getChildFile ("reencoded.wav");
    {
        juce::AudioBuffer<float> b (1, 44100 * 3);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * std::sin (0.02f * (float) i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (reencoded), 44100.0, 1, 16, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    const struct
    {
        const char* name;
        const juce::MemoryBlock& state;
        juce::File located;
        bool loads;
        int32_t start, end;   // the region once it is in
    } cases[] = {
        { "the track, moved", blob, moved, true, 10000, 90000 },
        { "the same samples in another file", blob, reencoded, true, 10000, 90000 },
        { "a longer track", blob, longer, true, 0, 44100 * 4 },
        { "not audio", blob, notAudio, false, 0, 0 },
        { "an old state, the file of its size", oldBlob, moved, true, 10000, 90000 },
        { "an old state, a file of another size", oldBlob, reencoded, true, 0, 44100 * 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = std::make_unique<NewProjectAudioProcessor>();
        p->setStateInformation (c.state.getData(), (int) c.state.getSize());
        EXPECT_EQ (p->model.notices.take(), Notice::referenceMissing);
        EXPECT_EQ (p->missingReference().file, track);
        EXPECT_EQ (p->model.modelReady.load(), 1);

        p->locateReference (c.located);
        ASSERT_TRUE (waitFor ([&] { return ! p->isImporting(); }));
        p->serviceTick();
        uint32_t detail = 0;
        const auto notice = p->model.notices.take (&detail);
        if (! c.loads)
        {
            // Refused as an import is, and the reference is still the missing one.
            EXPECT_EQ (notice, Notice::trackImportFailed);
            EXPECT_EQ (p->missingReference().file, track);
            EXPECT_EQ (p->model.trackLength.load(), 0);
            continue;
        }
        EXPECT_EQ (notice, Notice::none);   // no category question: the session has its own
        EXPECT_EQ (p->missingReference().file, juce::File());
        EXPECT_EQ (p->model.regionStart.load(), c.start);
        EXPECT_EQ (p->model.regionEnd.load(), c.end);
        juce::MemoryBlock again;
        p->getStateInformation (again);
        SavedState s;
        ASSERT_EQ (decodeState (again.getData(), again.getSize(), s), StateError::none);
        EXPECT_EQ (s.trackPath, c.located.getFullPathName());
        EXPECT_EQ (s.regionEnd, c.end);
    }

    // A reference that is there is never called missing, nor one whose import runs.
    ASSERT_TRUE (moved.moveFileTo (track));
    auto p = std::make_unique<NewProjectAudioProcessor>();
    {
        std::unique_lock<std::mutex> held (p->model.trackLock);
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        p->serviceTick();
        EXPECT_EQ (p->missingReference().file, juce::File());
    }
    ASSERT_TRUE (waitFor ([&] { return ! p->isImporting(); }));
    p->serviceTick();
    EXPECT_EQ (p->missingReference().file, juce::File());
    EXPECT_EQ (p->model.regionEnd.load(), 90000);
}

TEST_F (Session, ATonePutInTheSessionStopsARecordingOrTrainingAndKeepsItsName)
{
    const auto track = writeTrack (dir.getChildFile ("Reference.wav"));
    auto source = madeByAPlayer (track);
    auto tone = source->captureSession();
    tone.toneName = "Chorus lead";
    tone.toneDate = 1765500000000;
    tone.regionStart = 20000;
    tone.regionEnd = 60000;
    const auto taps = source->model.getPublishedDesign();

    for (const bool training : { false, true })
    {
        SCOPED_TRACE (training ? "while training" : "while recording");
        auto p = madeByAPlayer (writeTrack (dir.getChildFile ("Other.wav")));
        const auto playing = testInput();
        if (training)
        {
            // The training waits on the track lock until the tone is on its way in.
            p->model.loadRecording (playing.data(), (int) playing.size());
            std::unique_lock<std::mutex> held (p->model.trackLock);
            p->startTrainingJob();
            ASSERT_TRUE (waitFor ([&] { return p->model.isTraining.load() != 0; }));
            std::thread loader ([&] { p->loadTone (tone); });
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            held.unlock();
            loader.join();
        }
        else
        {
            p->model.prepareRecording();
            p->model.startRecording();
            ASSERT_EQ (p->model.isRecording.load(), 1);
            p->loadTone (tone);
        }
        EXPECT_EQ (p->model.isRecording.load(), 0);
        EXPECT_EQ (p->model.isTraining.load(), 0);
        EXPECT_EQ (p->currentToneName(), "Chorus lead");
        ASSERT_TRUE (waitFor ([&] { return ! p->isImporting() && p->model.regionEnd.load() == 60000; }));
        EXPECT_EQ (p->model.regionStart.load(), 20000);
        const auto now = p->model.getPublishedDesign();
        EXPECT_EQ (std::memcmp (now.firTaps, taps.firTaps, sizeof (taps.firTaps)), 0);
    }

    // A tone whose reference is gone loads as a restored session does: it plays, and says so.
    tone.trackPath = dir.getChildFile ("gone.wav").getFullPathName();
    auto p = std::make_unique<NewProjectAudioProcessor>();
    p->loadTone (tone);
    EXPECT_EQ (p->model.notices.take(), Notice::referenceMissing);
    EXPECT_EQ (p->model.modelReady.load(), 1);
    EXPECT_EQ (p->missingReference().file.getFileName(), "gone.wav");
}

// The player's choice of a stereo reference's signal keeps the region and asks nothing; the
// session saves the signal, and a restore reads the file as that signal without estimating again,
// an estimate's pick still shown as the estimate's.
TEST_F (Session, AStereoReferenceKeepsItsSignalThroughAChoiceASaveAndARestore)
{
    const auto track = dir.getChildFile ("stereo.wav");
    {
        juce::AudioBuffer<float> b (2, 44100 * 3);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            b.setSample (0, i, 0.5f * std::sin (0.02f * (float) i));
            b.setSample (1, i, 0.3f * std::sin (0.11f * (float) i));
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (track), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        ASSERT_TRUE (w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
    }
    auto p = madeByAPlayer (track);
    EXPECT_TRUE (p->loadTrackThread.loadedTrack().stereo);
    EXPECT_TRUE (p->loadTrackThread.loadedTrack().automatic);
    const uint32_t serial = p->model.trackSerial.load();

    p->chooseTrackChannel (vq::ChannelChoice::right);
    ASSERT_TRUE (waitFor ([&] { return ! p->isImporting() && p->model.trackSerial.load() != serial; }));
    const auto chosen = p->loadTrackThread.loadedTrack();
    EXPECT_EQ (chosen.channel, vq::ChannelChoice::right);
    EXPECT_FALSE (chosen.automatic);
    EXPECT_EQ (p->model.regionStart.load(), 10000);
    EXPECT_EQ (p->model.regionEnd.load(), 90000);
    EXPECT_EQ (p->model.notices.take(), Notice::none);

    juce::MemoryBlock blob;
    p->getStateInformation (blob);
    SavedState saved;
    ASSERT_EQ (decodeState (blob.getData(), blob.getSize(), saved), StateError::none);
    EXPECT_EQ (saved.trackChannel, vq::ChannelChoice::right);
    // The same state as an estimate that had picked the side.
    SavedState picked;
    ASSERT_EQ (decodeState (blob.getData(), blob.getSize(), picked), StateError::none);
    picked.trackChannel = vq::ChannelChoice::side;
    picked.trackChannelAutomatic = true;
    const auto pickedBlob = encodeState (picked);

    const struct { const char* name; const juce::MemoryBlock& state; vq::ChannelChoice channel; bool automatic; } cases[] = {
        { "chosen by the player", blob, vq::ChannelChoice::right, false },
        { "picked by the estimate", pickedBlob, vq::ChannelChoice::side, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto q = std::make_unique<NewProjectAudioProcessor>();
        q->setStateInformation (c.state.getData(), (int) c.state.getSize());
        ASSERT_TRUE (waitFor ([&] { return ! q->isImporting() && q->model.trackLength.load() > 0; }));
        const auto restored = q->loadTrackThread.loadedTrack();
        EXPECT_EQ (restored.channel, c.channel);
        EXPECT_EQ (restored.automatic, c.automatic);
        EXPECT_EQ (q->model.regionEnd.load(), 90000);
        q->serviceTick();
        EXPECT_EQ (q->missingReference().file, juce::File());
        // Restoring the same session over it changes nothing; another signal of it is read again.
        const uint32_t before = q->model.trackSerial.load();
        q->setStateInformation (c.state.getData(), (int) c.state.getSize());
        EXPECT_EQ (q->model.trackSerial.load(), before);
    }
}
