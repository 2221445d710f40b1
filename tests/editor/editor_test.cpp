// The window as a player uses it: the processor and the editor in a real window, driven through
// the same callbacks and synthesized clicks a user's mouse gives, while a test thread plays the
// audio device.
#include "analysis/match_figure.h"
#include "editor/PluginEditor.h"
#include "engine/offline_render.h"
#include "support/trained_table.h"
#include "../analysis/guitar_signal.h"
#include "../widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
// Runs the message loop until the condition holds or the time is up.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

juce::File writeWav (const juce::File& file, const std::vector<float>& samples, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

juce::AlertWindow* openAlert()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    for (int i = manager->getNumModalComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
            return alert;
    return nullptr;
}

juce::Button* alertButton (juce::AlertWindow& alert, const juce::String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            if (b->getButtonText() == text)
                return b;
    return nullptr;
}

// Plays the audio device: feeds a signal through processBlock in 512-sample blocks.
class FakeAudioDevice
{
public:
    FakeAudioDevice (NewProjectAudioProcessor& p, std::vector<float> signal)
        : processor (p), input (std::move (signal))
    {
        thread = std::thread ([this] { run(); });
    }
    ~FakeAudioDevice() { stop = true; thread.join(); }
    int64_t played() const { return position.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        size_t n = 0;
        while (! stop)
        {
            for (int i = 0; i < 512; ++i, ++n)
            {
                buffer.setSample (0, i, input[n % input.size()]);
                buffer.setSample (1, i, 0.0f);
            }
            processor.processBlock (buffer, midi);
            position = (int64_t) n;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }
    NewProjectAudioProcessor& processor;
    std::vector<float> input;
    std::atomic<bool> stop { false };
    std::atomic<int64_t> position { 0 };
    std::thread thread;
};

class EditorDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<NewProjectAudioProcessor>();
        prepareForDevice (*processor, 44100.0, 512);
        editor = std::make_unique<NewProjectAudioProcessorEditor> (*processor);
        driver = std::make_unique<widgettest::MouseDriver> (*editor);
        ASSERT_TRUE (driver->hasWindow()) << "these tests need an X display";
        driver->paint();
        dir = juce::File::createTempFile ("vq-editor");
        dir.createDirectory();
    }

    void TearDown() override
    {
        while (auto* alert = openAlert())
            alert->exitModalState (0), delete alert;
        driver.reset();
        editor.reset();
        processor.reset();
        dir.deleteRecursively();
    }

    void repaintNow() { driver->paint(); }

    // The user's pick in the track chooser, through the chooser's completion path.
    void importTrack (const juce::File& file)
    {
        editor->trackChosen (file);
        ASSERT_TRUE (pumpUntil ([this] { return ! editor->loadTrackThread.isThreadRunning() && openAlert() != nullptr; }));
    }

    void answer (const juce::String& button)
    {
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        auto* b = alertButton (*alert, button);
        ASSERT_NE (b, nullptr) << button;
        b->triggerClick();
        ASSERT_TRUE (pumpUntil ([] { return openAlert() == nullptr; }));
    }

    std::unique_ptr<NewProjectAudioProcessor> processor;
    std::unique_ptr<NewProjectAudioProcessorEditor> editor;
    std::unique_ptr<widgettest::MouseDriver> driver;
    juce::File dir;
};
} // namespace

TEST_F (EditorDisplay, UserRoadFromTrackToExport)
{
    auto& m = processor->model;
    auto& e = *editor;

    // No track: nothing to record or export, no model to adjust.
    EXPECT_FALSE (e.recordButton.isEnabled());
    EXPECT_FALSE (e.exportButton.isEnabled());
    EXPECT_FALSE (e.distortionSlider.isEnabled());
    EXPECT_FALSE (e.modelToggleButton.isEnabled());
    EXPECT_EQ (e.recordButton.text, "Start Recording");
    EXPECT_TRUE (e.trackView.title.isEmpty());
    EXPECT_TRUE (e.statusLine.isVisible());
    EXPECT_EQ (e.statusLine.line, "Load a reference track");

    // A reference: the phrase through a hard clip, at 48 kHz so the import resamples it.
    auto phrase = testsignal::guitarPhrase (8.0);
    std::vector<float> reference (phrase.size());
    for (size_t i = 0; i < phrase.size(); ++i)
        reference[i] = std::tanh (20.0f * phrase[i]);
    std::vector<float> at48 ((size_t) ((double) reference.size() * 48000.0 / 44100.0));
    juce::LagrangeInterpolator up;
    up.process (44100.0 / 48000.0, reference.data(), at48.data(), (int) at48.size());
    importTrack (writeWav (dir.getChildFile ("Reference Riff.wav"), at48, 48000.0));

    auto* question = openAlert();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Track Loaded!");
    answer ("Crunch");
    EXPECT_EQ (m.distortionCategory.load(), 1);
    EXPECT_GT (m.trackLength.load(), 300000);

    repaintNow();
    EXPECT_EQ (e.trackView.title, "Reference Riff");
    EXPECT_TRUE (e.recordButton.isEnabled());
    EXPECT_FALSE (e.distortionSlider.isEnabled());
    EXPECT_EQ (e.statusLine.line, "Choose a region and record");
    EXPECT_NEAR (e.trackView.trackSeconds, 8.0, 0.01);
    ASSERT_EQ (e.trackView.envelope.size(), (size_t) vq::overviewBins);
    EXPECT_FLOAT_EQ (*std::max_element (e.trackView.envelope.begin(), e.trackView.envelope.end()), 1.0f);

    // Record while the device plays the player's phrase.
    {
        FakeAudioDevice device (*processor, phrase);
        driver->clickCentre (e.recordButton);
        ASSERT_TRUE (pumpUntil ([&] { return m.isRecording.load() != 0; }));
        repaintNow();
        EXPECT_EQ (e.recordButton.text, "Stop Recording");
        EXPECT_EQ (e.recordButton.backgroundColour.getARGB(), 0x40008000u);
        EXPECT_TRUE (e.recordStatus.isVisible());
        EXPECT_FALSE (e.statusLine.isVisible());
        EXPECT_TRUE (e.recordStatus.caption.endsWith (" left")) << e.recordStatus.caption;
        ASSERT_TRUE (pumpUntil ([&] { return m.recordedSamples.load() > 44100 * 5; }));
        repaintNow();
        EXPECT_TRUE (e.recordStatus.caption.startsWith ("0:05") || e.recordStatus.caption.startsWith ("0:06")) << e.recordStatus.caption;

        // Stop: the training starts, shows itself, and ends with the preset applied.
        driver->clickCentre (e.recordButton);
        ASSERT_TRUE (pumpUntil ([&] { return m.isTraining.load() != 0 || m.modelReady.load() != 0; }));
        repaintNow();
        if (m.isTraining.load() != 0)
        {
            EXPECT_EQ (e.recordButton.text, "Cancel Training");
            EXPECT_EQ (e.recordButton.backgroundColour.getARGB(), 0x40FF0000u);
            EXPECT_EQ (e.recordStatus.trainingMode, 1);
            EXPECT_TRUE (e.recordStatus.caption.startsWith ("Training Model.. ")) << e.recordStatus.caption;
        }
        // The training runs below normal priority: on a busy machine (sanitizers, parallel tests)
        // it may take minutes.
        ASSERT_TRUE (pumpUntil ([&] { return m.modelReady.load() != 0 && ! e.trainingThread.isThreadRunning(); }, 600000));
    }
    repaintNow();
    EXPECT_FALSE (m.notices.isPending());
    EXPECT_FALSE (e.popups.isPending());
    EXPECT_TRUE (e.distortionSlider.isEnabled());
    EXPECT_TRUE (e.detailSlider.isEnabled());
    EXPECT_TRUE (e.exportButton.isEnabled());
    EXPECT_EQ (e.modelToggleButton.backgroundColour.getARGB(), 0x66FFA500u);
    EXPECT_NEAR (e.distortionSlider.slider.value, 0.4f, 1e-3f);
    EXPECT_NEAR (e.detailSlider.slider.value, 0.4f, 1e-3f);
    EXPECT_FALSE (e.recordStatus.isVisible());
    EXPECT_EQ (e.statusLine.line, "Model ready: play through it");
    // The match figure at the preset, from the map on new playing the training installed with the table.
    MatchMap map;
    ASSERT_TRUE (m.copyNewPlayingMap (map));
    const auto atPreset = matchFigureAt (map, m.driveGain.load(), m.getPreHighPassFrequency());
    EXPECT_GT (atPreset.worstDb, 0.0f);
    EXPECT_EQ (e.statusLine.figure, matchFigureText (atPreset.worstDb));
    EXPECT_TRUE (e.statusLine.figure.startsWith (juce::String::fromUTF8 ("Match \xc2\xb1"))) << e.statusLine.figure;
    // The training set the volume so that the model is as loud as the dry playing.
    EXPECT_NE (m.outputVolume.load(), 1.0f);
    EXPECT_NEAR (e.outputVolumeWidget.bar.value, vq::volumePositionForGain (m.outputVolume.load()), 1e-6f);

    // Move the distortion slider with the mouse: the model follows.
    const float before = m.driveGain.load();
    auto& bar = e.distortionSlider.slider;
    driver->click (bar, { (int) (bar.getWidth() * 0.8f), bar.getHeight() / 2 });
    EXPECT_GT (m.driveGain.load(), before * 10.0f);
    EXPECT_NEAR (m.getPublishedDesign().driveGain, m.driveGain.load(), 1e-3f);
    // The figure follows the setting the model plays.
    repaintNow();
    const auto moved = matchFigureAt (map, m.driveGain.load(), m.getPreHighPassFrequency());
    EXPECT_EQ (e.statusLine.figure, matchFigureText (moved.worstDb));
    EXPECT_EQ (e.statusLine.getTooltip(), matchFigureTip (moved.rmsDb));

    // A model with only the figure on its own take (a session saved before the figure on new
    // playing) shows that one, and says so.
    {
        MatchMap inSample;
        ASSERT_TRUE (m.copyMatchMap (inSample));
        std::vector<ModelCell> table ((size_t) vq::driveRows * vq::freqColumns);
        m.copyTable (table.data());
        const float drive = m.driveGain.load(), frequency = m.getPreHighPassFrequency();
        m.installModel (table.data(), m.inputTrim.load(), m.trackTrim.load(), drive, frequency, &inSample, nullptr);
        repaintNow();
        const auto own = matchFigureAt (inSample, drive, frequency);
        EXPECT_EQ (e.statusLine.figure, matchFigureText (own.worstDb, true));
        EXPECT_TRUE (e.statusLine.figure.endsWith (" in sample")) << e.statusLine.figure;
        EXPECT_EQ (e.statusLine.getTooltip(), matchFigureTip (own.rmsDb, true));
        m.installModel (table.data(), m.inputTrim.load(), m.trackTrim.load(), drive, frequency, &inSample, &map);
        repaintNow();
        EXPECT_EQ (e.statusLine.figure, matchFigureText (moved.worstDb));
    }

    // The model toggle switches to the dry signal and greys the sliders.
    driver->clickCentre (e.modelToggleButton);
    EXPECT_EQ (m.modelEnabled.load(), 0);
    repaintNow();
    EXPECT_FALSE (e.distortionSlider.isEnabled());
    EXPECT_TRUE (e.modelToggleButton.isEnabled());
    EXPECT_EQ (e.modelToggleButton.backgroundColour.getARGB(), 0x33FFA500u);
    driver->clickCentre (e.modelToggleButton);

    // Export into a file the test names instead of the save dialog.
    const auto target = dir.getChildFile ("tone");
    e.chooseExportFile = [target] (std::function<void (const juce::File&)> write) { write (target); };
    driver->clickCentre (e.exportButton);
    EXPECT_EQ (dir.getChildFile ("tone.vivod").getSize(), 12288);
    repaintNow();
    EXPECT_EQ (e.statusLine.line, "Saved tone.vivod");

    // A second training, cancelled from the button: the working model stays, and nothing is said.
    const auto kept = m.getPublishedDesign();
    {
        FakeAudioDevice device (*processor, phrase);
        driver->clickCentre (e.recordButton);
        ASSERT_TRUE (pumpUntil ([&] { return m.isRecording.load() != 0; }));
        ASSERT_TRUE (pumpUntil ([&] { return m.recordedSamples.load() > 44100 * 4; }));
        driver->clickCentre (e.recordButton);
        ASSERT_TRUE (pumpUntil ([&] { return m.isTraining.load() != 0; }));
        repaintNow();
        driver->clickCentre (e.recordButton);
        EXPECT_TRUE (m.cancelTraining.load());
        ASSERT_TRUE (pumpUntil ([&] { return ! e.trainingThread.isThreadRunning(); }));
    }
    EXPECT_EQ (m.modelReady.load(), 1);
    EXPECT_EQ (m.isTraining.load(), 0);
    EXPECT_EQ (std::memcmp (m.getPublishedDesign().firTaps, kept.firTaps, sizeof (kept.firTaps)), 0);
    pump (60);
    EXPECT_EQ (openAlert(), nullptr);
    repaintNow();
    EXPECT_TRUE (e.exportButton.isEnabled());
    EXPECT_TRUE (e.distortionSlider.isEnabled());
    EXPECT_EQ (e.recordButton.text, "Start Recording");
}

TEST_F (EditorDisplay, ASecondChoiceStopsTheFirstImportAndWins)
{
    auto& m = processor->model;
    // A long first file, so its import is still decoding when the second choice arrives.
    std::vector<float> longOne (44100 * 300), shortOne (44100 * 10);
    for (size_t i = 0; i < longOne.size(); ++i)
        longOne[i] = 0.5f * std::sin (0.01f * (float) i);
    for (size_t i = 0; i < shortOne.size(); ++i)
        shortOne[i] = 0.5f * std::sin (0.02f * (float) i);
    const auto first = writeWav (dir.getChildFile ("First.wav"), longOne, 44100.0);
    const auto second = writeWav (dir.getChildFile ("Second.wav"), shortOne, 44100.0);

    editor->trackChosen (first);
    EXPECT_TRUE (editor->loadTrackThread.isThreadRunning());
    editor->trackChosen (second);
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->loadTrackThread.isThreadRunning() && m.trackLength.load() > 0; }));
    ASSERT_TRUE (pumpUntil ([] { return openAlert() != nullptr; }));

    char name[48];
    m.getTrackName (name, sizeof (name));
    EXPECT_STREQ (name, "Second");
    EXPECT_EQ (m.trackLength.load(), 44100 * 10);
    EXPECT_EQ (openAlert()->getName(), "Track Loaded!");
}

TEST_F (EditorDisplay, FullRecordingStartsTrainingFromTheTimer)
{
    auto& m = processor->model;
    std::vector<float> t (441000);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = std::sin (0.02f * (float) i);
    ASSERT_TRUE (m.loadTrack (t.data(), (uint32_t) t.size(), "t"));

    // A full buffer of silence: the training starts by itself and reports the silent recording.
    m.startRecording();
    m.recordedSamples = NewProjectAudioProcessorEditor::RECORD_LIMIT - 16;
    pump (60);
    EXPECT_FALSE (editor->trainingThread.isThreadRunning());
    m.recordedSamples = NewProjectAudioProcessorEditor::RECORD_LIMIT;
    repaintNow();
    EXPECT_FLOAT_EQ (editor->recordStatus.progress, 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return openAlert() != nullptr; }, 60000));
    EXPECT_EQ (openAlert()->getName(), "Silent take");
    EXPECT_EQ (m.isRecording.load(), 0);
    EXPECT_EQ (m.modelReady.load(), 0);
}

// Nothing plays the processor here, as when no device runs: two seconds into a recording the
// status says so, where the recording's times were.
TEST_F (EditorDisplay, ARecordingWithoutAudioSaysSoAfterTwoSeconds)
{
    auto& m = processor->model;
    std::vector<float> t (441000, 0.1f);
    ASSERT_TRUE (m.loadTrack (t.data(), (uint32_t) t.size(), "t"));
    m.startRecording();
    pump (500);
    repaintNow();
    EXPECT_EQ (editor->recordStatus.caption, juce::String::fromUTF8 ("0:00 \xc2\xb7 2:00 left"));
    ASSERT_TRUE (pumpUntil ([&] { repaintNow(); return editor->recordStatus.caption == "No audio is coming in"; }, 5000));
    m.isRecording = 0;
}

TEST_F (EditorDisplay, TrackCallbacksMoveRegionAndPosition)
{
    auto& m = processor->model;
    auto& tv = editor->trackView;

    // Without a track only the loop button acts.
    tv.onPlayClicked();
    tv.rangeStart = 0.3f;
    tv.onRangeChanged();
    tv.onLoopClicked();
    EXPECT_EQ (m.isPlaying.load(), 0);
    EXPECT_EQ (m.regionStart.load(), 0);
    EXPECT_EQ (m.loopPlayback.load(), 1);

    std::vector<float> t (441000, 0.0f);
    t[10] = 1.0f;
    ASSERT_TRUE (m.loadTrack (t.data(), (uint32_t) t.size(), "t"));

    m.playPosition = 1000;
    tv.rangeStart = 0.5f;
    tv.rangeEnd = 1.0f;
    tv.onRangeChanged();
    EXPECT_EQ (m.regionStart.load(), 220500);
    EXPECT_EQ (m.regionEnd.load(), 441000);
    EXPECT_EQ (m.playPosition.load(), 220500);

    tv.rangeStart = 0.2f;
    tv.rangeEnd = 0.5f;
    tv.onRangeChanged();
    tv.positionSlider.value = 0.9f;
    tv.onPositionChanged();
    EXPECT_EQ (m.playPosition.load(), 220500);

    tv.onPlayClicked();
    EXPECT_EQ (m.isPlaying.load(), 1);
    EXPECT_TRUE (tv.playing);
    tv.rangeEnd = 1.0f;
    tv.onRangeChanged();
    tv.positionSlider.value = 1.0f;
    tv.onPositionChanged();
    EXPECT_EQ (m.isPlaying.load(), 0);   // the very end stops playback
    EXPECT_EQ (m.playPosition.load(), 0);

    tv.onRewindClicked();
    EXPECT_EQ (m.playPosition.load(), 88200);

    struct Row { float position, gain; };
    for (const Row r : { Row { 0.0f, 0.2512f }, Row { 0.5f, 1.0f }, Row { 1.0f, 3.981f } })
    {
        tv.volume.bar.value = r.position;
        tv.onVolumeChanged();
        EXPECT_NEAR (m.trackVolume.load(), r.gain, 1e-3f);
        editor->outputVolumeWidget.bar.value = r.position;
        editor->outputVolumeWidget.onChange();
        EXPECT_NEAR (m.outputVolume.load(), r.gain, 1e-3f);
    }
}

TEST_F (EditorDisplay, AnswersMapToCategories)
{
    struct Row { int result, category; };
    for (const Row r : { Row { 1, 0 }, Row { 2, 1 }, Row { 0, 2 }, Row { 7, 1 } })
        EXPECT_EQ (categoryForAnswer (r.result), r.category) << r.result;

    // Escape on the question stores "Lead"; a plain message has one "OK" button.
    auto& m = processor->model;
    editor->popups.postMessage ("Model computation error", "first", 2);
    editor->popups.postQuestion ("Track Loaded!", "which?", 1, "Clean", "Crunch", "Lead");
    ASSERT_TRUE (pumpUntil ([] { return openAlert() != nullptr; }));
    auto* alert = openAlert();
    EXPECT_EQ (alert->getName(), "Track Loaded!");  // the later post replaced the earlier one
    EXPECT_EQ (alert->getNumButtons(), 3);
    static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([] { return openAlert() == nullptr; }));
    EXPECT_EQ (m.distortionCategory.load(), 2);

    editor->popups.postMessage ("Track import error", "bad", 2);
    ASSERT_TRUE (pumpUntil ([] { return openAlert() != nullptr; }));
    EXPECT_EQ (openAlert()->getNumButtons(), 1);
    EXPECT_NE (alertButton (*openAlert(), "OK"), nullptr);
}

TEST_F (EditorDisplay, ClosingWithAQuestionOpenOrDuringTrainingIsSafe)
{
    auto& m = processor->model;
    editor->popups.postQuestion ("Track Loaded!", "which?", 1, "Clean", "Crunch", "Lead");
    ASSERT_TRUE (pumpUntil ([] { return openAlert() != nullptr; }));

    // A long recording, then close the window while it trains.
    std::vector<float> t (441000 * 2);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = std::sin (0.03f * (float) i) * std::sin (0.0001f * (float) i);
    ASSERT_TRUE (m.loadTrack (t.data(), (uint32_t) t.size(), "t"));
    m.prepareRecording();
    for (int i = 0; i < vq::recordingCapacity; ++i)
        m.recording[i] = 0.3f * std::sin (0.05f * (float) i) + 0.1f * std::sin (0.31f * (float) i);
    m.recordedSamples = vq::recordingCapacity;
    m.isRecording = 1;
    editor->recordButton.onClick();
    ASSERT_TRUE (pumpUntil ([&] { return m.isTraining.load() != 0; }));

    driver.reset();
    editor.reset();   // the training belongs to the processor and goes on without a window
    EXPECT_TRUE (processor->trainingThread.isThreadRunning());

    // The question outlives the window and still reaches the engine.
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    auto* clean = alertButton (*alert, "Clean");
    ASSERT_NE (clean, nullptr);
    clean->triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return openAlert() == nullptr; }));
    EXPECT_EQ (m.distortionCategory.load(), 0);

    // The plug-in's end does not wait for the training either.
    const auto started = juce::Time::getMillisecondCounter();
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
}

// In a host the plug-in's window is rarely in the middle of the screen: alerts centred on the
// screen could open behind it. Each alert must open over the window instead.
TEST_F (EditorDisplay, AlertsOpenCentredOnTheWindow)
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    driver->host.setTopLeftPosition (screen.getTopLeft() + juce::Point<int> (-60, -60));
    pump (30);
    const auto window = editor->getScreenBounds();
    ASSERT_FALSE (window.contains (screen.getCentre())) << window.toString() << " on " << screen.toString();

    auto expectOverWindow = [&] (const char* what)
    {
        ASSERT_TRUE (pumpUntil ([] { return openAlert() != nullptr; })) << what;
        auto* alert = openAlert();
        EXPECT_TRUE (window.contains (alert->getScreenBounds().getCentre()))
            << what << ": alert " << alert->getScreenBounds().toString() << ", window " << window.toString();
        alert->exitModalState (0);
        delete alert;
    };

    editor->popups.postMessage ("Track import error", "bad", 2);
    expectOverWindow ("message");
    editor->popups.postQuestion ("Track Loaded!", "which?", 1, "Clean", "Crunch", "Lead");
    expectOverWindow ("question");

    // A failed export: the chosen name is a folder, which is never overwritten.
    fillTrainedTable (processor->model, [] (int, int, int i) { return i == 0 ? 1.0f : 0.0f; });
    const auto folder = dir.getChildFile ("taken.vivod");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    editor->chooseExportFile = [folder] (std::function<void (const juce::File&)> write) { write (folder); };
    repaintNow();
    ASSERT_TRUE (editor->exportButton.isEnabled());
    editor->exportButton.onClick();
    expectOverWindow ("export failure");
    EXPECT_TRUE (folder.isDirectory());
    repaintNow();
    EXPECT_FALSE (editor->statusLine.line.startsWith ("Saved"));   // no confirmation for a failed write
}

// Every control says what it does when the pointer rests on it; the volume groups give their
// level in dB, the meters their scale.
TEST_F (EditorDisplay, EveryControlHasATooltip)
{
    auto& e = *editor;
    processor->model.trackVolume = 0.70795f;
    processor->model.outputVolume = 1.18850f;
    repaintNow();

    // Everything a pointer can act on or read, down to the parts of the volume groups.
    std::vector<juce::Component*> controls;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (dynamic_cast<IconButton*> (child) || dynamic_cast<CustomSlider*> (child) || dynamic_cast<vuMeter*> (child)
                || dynamic_cast<VolumeWidget*> (child) || dynamic_cast<QuorvanaSlider*> (child) || dynamic_cast<trackViewer*> (child))
                controls.push_back (child);
            collect (*child);
        }
    };
    collect (e);
    EXPECT_EQ (controls.size(), 25u);   // 12 of the window, 2 slider bars, 3 parts of each volume group, 5 in the track viewer
    for (auto* c : controls)
    {
        auto* client = dynamic_cast<juce::TooltipClient*> (c);
        ASSERT_NE (client, nullptr) << typeid (*c).name();
        EXPECT_TRUE (client->getTooltip().isNotEmpty()) << typeid (*c).name() << " at " << c->getBounds().toString();
    }
    EXPECT_EQ (e.trackView.volume.plusButton.getTooltip(), "Track volume: -3.0 dB (-12 to +12 dB; + and - step 0.6 dB)");
    EXPECT_TRUE (e.outputVolumeWidget.bar.getTooltip().startsWith ("Model volume: +1.5 dB"));
    EXPECT_TRUE (e.inputMeter.getTooltip().contains ("-60 dBFS"));

    // With a real pointer: resting on the export button brings up its tooltip over the window.
    // Tooltips show only for the application in front, as the user's would be; the window can
    // take the focus once the server has mapped it.
    ASSERT_TRUE (pumpUntil ([&]
    {
        driver->host.toFront (true);
        return juce::Process::isForegroundProcess();
    }, 5000));
    driver->move (e.exportButton, { 20, 20 });
    ASSERT_TRUE (pumpUntil ([&] { return e.tooltipWindow.isVisible(); }, 5000));
    EXPECT_EQ (e.tooltipWindow.getParentComponent(), &e.canvas);
    EXPECT_EQ (e.tooltipWindow.getTipFor (e.exportButton), vq::tip::exportModel);
    driver->move (e, { 2, 2 });
}

// The window grows from its corner at a fixed aspect ratio, and everything grows with it: a
// pointer finds each control where it is drawn.
TEST_F (EditorDisplay, ScalesAsOneWithARealPointer)
{
    auto& e = *editor;
    auto& m = processor->model;
    std::vector<float> t (441000);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = std::sin (0.02f * (float) i);
    ASSERT_TRUE (m.loadTrack (t.data(), (uint32_t) t.size(), "t"));
    fillTrainedTable (m, [] (int, int, int i) { return i == firLength - 1 ? 1.0f : 0.0f; });
    m.setModelParameters (1.0f, 400.0f);
    // Room on the 1280 x 1024 screen for the window at up to 195 %.
    driver->host.setBounds (0, 0, 1280, 900);
    repaintNow();

    EXPECT_TRUE (e.isResizable());
    EXPECT_EQ (e.getConstrainer()->getMinimumWidth(), 650);
    EXPECT_EQ (e.getConstrainer()->getMaximumWidth(), 1300);

    // Drag the corner grip by 325 pixels: 150 %.
    const juce::Point<int> grip (645, 277);
    driver->press (e, grip);
    driver->drag (e, grip + juce::Point<int> (160, 70));
    driver->drag (e, grip + juce::Point<int> (325, 141));
    driver->release (e, grip + juce::Point<int> (325, 141));
    EXPECT_NEAR (e.getWidth(), 975, 2);
    EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), 650.0 / 282.0, 0.01);
    const float scale = e.getContentScale();
    EXPECT_NEAR (scale, 1.5f, 0.005f);
    EXPECT_EQ (e.canvas.getTransform(), juce::AffineTransform::scale (scale));
    repaintNow();

    auto at = [scale] (float x, float y) { return juce::Point<int> (juce::roundToInt (x * scale), juce::roundToInt (y * scale)); };

    // The distortion bar runs from x 43 to 483 at 100 %: 80 % of it, clicked where it is drawn now.
    driver->click (e, at (43.0f + 0.8f * 440.0f, 98.0f + 37.0f));
    EXPECT_NEAR (e.distortionSlider.slider.value, 0.8f, 0.01f);
    EXPECT_NEAR (m.driveGain.load(), vq::driveForPosition (e.distortionSlider.slider.value), 1.0f);

    // The export button is where it is drawn, not where it was.
    driver->move (e, at (373.0f, 248.0f));
    EXPECT_EQ (e.exportButton.isHovered, 1);
    driver->move (e, { 373, 248 });   // its old place, now the detail slider's label
    EXPECT_EQ (e.exportButton.isHovered, 0);

    // The range's start handle at 100 % is at x 96; dragged to the middle of the timeline.
    driver->press (e, at (96.0f + 1.0f, 20.0f + 29.0f));
    driver->drag (e, at (96.0f + 160.0f, 20.0f + 29.0f));
    driver->release (e, at (96.0f + 160.0f, 20.0f + 29.0f));
    EXPECT_NEAR (m.regionStartFraction(), 0.5f, 0.01f);

    // The record button at its new place starts a recording.
    driver->click (e, at (530.0f, 248.0f));
    EXPECT_TRUE (pumpUntil ([&] { return m.isRecording.load() != 0; }, 5000));
    m.isRecording = 0;

    // Back to 100 % from the host's side: the old places work again.
    e.setSize (650, 282);
    EXPECT_FLOAT_EQ (e.getContentScale(), 1.0f);
    repaintNow();
    driver->click (e, { 43 + 220, 135 });
    EXPECT_NEAR (e.distortionSlider.slider.value, 0.5f, 0.01f);

    // The spectrum view grows the window below the controls at the same scale, and goes again.
    e.setSize (975, 423);
    e.setSpectrumOpen (true);
    EXPECT_EQ (e.getWidth(), 975);
    EXPECT_NEAR (e.getHeight(), 1.5 * (282 + NewProjectAudioProcessorEditor::spectrumHeight), 1.0);
    EXPECT_TRUE (e.spectrumView.isVisible());
    EXPECT_TRUE (processor->outputTap.open.load());
    e.setSpectrumOpen (false);
    EXPECT_EQ (e.getHeight(), 423);
    EXPECT_FALSE (processor->outputTap.open.load());
}

// Pictures of the window in its main states, for a person to look at. The PNGs go to
// VQ_SCREENSHOT_DIR (default: "screenshots" in the working directory).
TEST_F (EditorDisplay, Screenshots)
{
    auto& m = processor->model;
    auto out = juce::File::getCurrentWorkingDirectory().getChildFile (
        juce::SystemStats::getEnvironmentVariable ("VQ_SCREENSHOT_DIR", "screenshots"));
    ASSERT_TRUE (out.createDirectory());

    auto save = [&] (const juce::Image& image, const juce::String& name)
    {
        juce::PNGImageFormat png;
        auto file = out.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        EXPECT_TRUE (png.writeImageToStream (image, stream)) << name;
    };
    auto shoot = [&] (const juce::String& name)
    {
        editor->repaint();
        pump (60);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), editor->getWidth());
        EXPECT_EQ (image.getHeight(), editor->getHeight());
        save (image, name);
        return image;
    };
    // An alert as it opens over the window.
    auto shootAlert = [&] (const juce::String& name)
    {
        ASSERT_TRUE (pumpUntil ([] { return openAlert() != nullptr; }));
        auto* alert = openAlert();
        pump (60);
        save (alert->createComponentSnapshot (alert->getLocalBounds(), true, 1.0f), name);
        alert->exitModalState (0);
        delete alert;
    };

    auto idle = shoot ("1-no-track");
    // The record button's body is the idle grey while nothing runs.
    EXPECT_EQ (idle.getPixelAt (445, 248).getARGB(), standardColors::grey (0.167f).getARGB());

    std::vector<float> t (441000 * 3);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = std::sin (0.03f * (float) i) * std::sin (0.0001f * (float) i);
    ASSERT_TRUE (m.loadTrack (t.data(), (uint32_t) t.size(), "Reference Riff"));
    m.regionStart = 441000 / 2;
    m.regionEnd = 441000 * 2;
    m.playPosition = 441000;
    shoot ("2-track-loaded");

    // The start handle held (the region's times), then playing (the play position).
    editor->trackView.draggingStart = true;
    shoot ("2a-handle-held");
    editor->trackView.draggingStart = false;
    m.isPlaying = 1;
    shoot ("2b-playing");
    m.isPlaying = 0;

    editor->popups.post ([] { Popup p; popupFor (Notice::trackLoaded, p); return p; }());
    shootAlert ("2c-alert-track-loaded");
    editor->popups.post ([] { Popup p; popupFor (Notice::trackImportFailed, p, 1); return p; }());
    shootAlert ("2d-alert-import-too-short");

    m.recordedSamples = vq::recordingCapacity / 3;
    m.recordingLevel = 0.4f;
    m.isRecording = 1;
    for (int i = 0; i < 10; ++i)
        pump (50);
    shoot ("3-recording");

    m.isRecording = 0;
    m.isTraining = 1;
    m.trainingProgress = 0.45f;
    shoot ("4-training");

    m.isTraining = 0;
    fillTrainedTable (m, [] (int, int, int i) { return i == firLength - 1 ? 1.0f : 0.0f; });
    m.setModelParameters (57.2f, 198.9f);
    shoot ("5-model-ready-on");
    m.modelEnabled = 0;
    shoot ("6-model-ready-off");
    m.modelEnabled = 1;

    const auto target = dir.getChildFile ("My tone");
    editor->chooseExportFile = [target] (std::function<void (const juce::File&)> write) { write (target); };
    editor->exportButton.onClick();
    shoot ("7-exported");

    // Twice the size: everything drawn at twice the scale.
    editor->setSize (1300, 564);
    const auto big = shoot ("8-scaled-200");
    EXPECT_EQ (big.getWidth(), 1300);
    EXPECT_EQ (big.getPixelAt (445 * 2, 248 * 2).getARGB(), standardColors::grey (0.167f).getARGB());   // record button body
    EXPECT_EQ (big.getPixelAt (14 * 2 - 1, 200 * 2).getARGB(), standardColors::grey (0.08f).getARGB()); // input meter track
}

// A stereo reference shows its signal over the title and lets the player take another; the box
// opens a menu, the import runs off the message thread, and a mono reference has no box.
TEST_F (EditorDisplay, AStereoReferenceOffersItsSignals)
{
    auto& e = *editor;
    std::vector<float> t (44100 * 4);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = std::sin (0.03f * (float) i) * std::sin (0.0001f * (float) i);
    const auto stereo = dir.getChildFile ("Stereo Riff.wav");
    {
        juce::AudioBuffer<float> b (2, (int) t.size());
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, t[(size_t) i]), b.setSample (1, i, 0.5f * t[(size_t) ((i + 5000) % (int) t.size())]);
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (stereo), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        ASSERT_TRUE (w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
    }
    importTrack (stereo);
    answer ("Clean");
    repaintNow();
    ASSERT_TRUE (e.channelBox.isVisible());
    EXPECT_EQ (e.channelBox.getText(), "Auto (left)");
    EXPECT_EQ (e.trackView.titleInset, e.channelBox.getWidth() + 6);

    auto out = juce::File::getCurrentWorkingDirectory().getChildFile (
        juce::SystemStats::getEnvironmentVariable ("VQ_SCREENSHOT_DIR", "screenshots"));
    ASSERT_TRUE (out.createDirectory());
    auto shoot = [&] (const juce::String& name, juce::Component& c)
    {
        e.repaint();
        pump (60);
        auto file = out.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), stream));
    };
    shoot ("channel-1-auto", e);

    // The player's pick, as the box's menu hands it on.
    const uint32_t serial = processor->model.trackSerial.load();
    processor->model.setRegion (10000, 90000);
    e.channelBox.setSelectedId ((int) vq::ChannelChoice::right + 1, juce::sendNotificationSync);
    EXPECT_TRUE (processor->isImporting() || processor->model.trackSerial.load() != serial);
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isImporting() && processor->model.trackSerial.load() != serial; }));
    repaintNow();
    EXPECT_EQ (processor->loadTrackThread.loadedTrack().channel, vq::ChannelChoice::right);
    EXPECT_EQ (e.channelBox.getText(), "Right");
    EXPECT_EQ (processor->model.regionStart.load(), 10000);
    EXPECT_EQ (processor->model.regionEnd.load(), 90000);
    EXPECT_EQ (openAlert(), nullptr);   // the same track: no category question
    shoot ("channel-3-right", e);

    const auto mono = dir.getChildFile ("Mono Riff.wav");
    {
        juce::AudioBuffer<float> b (1, (int) t.size());
        b.copyFrom (0, 0, t.data(), (int) t.size());
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (mono), 44100.0, 1, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        ASSERT_TRUE (w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
    }
    importTrack (mono);
    answer ("Clean");
    repaintNow();
    EXPECT_FALSE (e.channelBox.isVisible());
    EXPECT_EQ (e.trackView.titleInset, 0);
}
