#include "editor/PluginEditor.h"

#include "io/ModelExport.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
float gainForPosition (float p) { return std::pow (10.0f, (24.0f * p - 12.0f) / 20.0f); }

float positionForGain (float g)
{
    if (! (g > 0.0f))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (g) + 12.0f) / 24.0f);
}

void panel (juce::Graphics& g, float lightness, float x, float y, float w, float h, float corner)
{
    g.setColour (standardColors::grey (lightness));
    g.fillRoundedRectangle (x, y, w, h, corner);
}
} // namespace

int categoryForAnswer (int result) noexcept
{
    switch (result)
    {
        case 1: return 0;
        case 2: return 1;
        case 0: return 2;
        default: return 1;
    }
}

NewProjectAudioProcessorEditor::NewProjectAudioProcessorEditor (NewProjectAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    chooseExportFile = [] (std::function<void (const juce::File&)> onChosen)
    { chooseExportFileWithDialog (std::move (onChosen)); };

    setSize (650, 282);
    startTimer (20);

    auto& model = processor.model;

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    loadButton.imageData = BinaryData::waveform_png;
    loadButton.imageDataSize = BinaryData::waveform_pngSize;
    loadButton.onClick = [this] { loadTrack(); };
    addAndMakeVisible (loadButton);

    trackView.onPlayClicked = [this, &model]
    {
        if (model.trackLength.load() > 0 && model.trackBusy.load() == 0)
        {
            const int playing = model.isPlaying.load() != 0 ? 0 : 1;
            model.isPlaying = playing;
            trackView.playing = playing != 0;
        }
    };
    trackView.onLoopClicked = [this, &model]
    {
        model.loopPlayback = model.loopPlayback.load() != 0 ? 0 : 1;
        repaint();
    };
    trackView.onRewindClicked = [this, &model]
    {
        if (model.trackLength.load() > 0)
        {
            movePlayPosition (startFraction());
            repaint();
        }
    };
    trackView.onRangeChanged = [this, &model]
    {
        const int len = model.trackLength.load();
        if (len <= 0)
            return;
        model.regionStart = (int) (juce::jlimit (0.0f, 1.0f, trackView.rangeStart) * (float) len);
        model.regionEnd = (int) (juce::jlimit (0.0f, 1.0f, trackView.rangeEnd) * (float) len);
        if (startFraction() > positionFraction())
            movePlayPosition (startFraction());
        if (positionFraction() > endFraction())
            movePlayPosition (endFraction());
        repaint();
    };
    trackView.onPositionChanged = [this, &model]
    {
        if (model.trackLength.load() <= 0)
            return;
        float v = trackView.positionSlider.value;
        v = std::max (v, startFraction());
        v = std::min (v, endFraction());
        movePlayPosition (v);
        repaint();
    };
    trackView.onVolumeChanged = [this, &model]
    {
        model.trackVolume = gainForPosition (trackView.volume.bar.value);
        repaint();
    };
    addAndMakeVisible (trackView);

    distortionSlider.onValueChange = [this, &model]
    {
        const float v = juce::jlimit (0.0f, 1.0f, distortionSlider.slider.value);
        model.setModelParameters (vq::driveForPosition (v), model.getPreHighPassFrequency());
        repaint();
    };
    distortionSlider.leftLabel = "Clean";
    distortionSlider.rightLabel = "Hi-gain";
    distortionSlider.title = "Distortion";
    addAndMakeVisible (distortionSlider);

    detailSlider.onValueChange = [this, &model]
    {
        const float v = juce::jlimit (0.0f, 1.0f, detailSlider.slider.value);
        model.setModelParameters (model.driveGain.load(), vq::frequencyForPosition (v));
        repaint();
    };
    detailSlider.leftLabel = "Fuzzy";
    detailSlider.rightLabel = "Thin";
    detailSlider.title = "Detail";
    addAndMakeVisible (detailSlider);

    outputVolumeWidget.onChange = [this, &model]
    { model.outputVolume = gainForPosition (outputVolumeWidget.bar.value); };
    addAndMakeVisible (outputVolumeWidget);

    modelToggleButton.imageData = BinaryData::power_png;
    modelToggleButton.imageDataSize = BinaryData::power_pngSize;
    modelToggleButton.onClick = [&model] { model.modelEnabled = model.modelEnabled.load() != 0 ? 0 : 1; };
    addAndMakeVisible (modelToggleButton);

    recordButton.onClick = [this, &model]
    {
        if (model.isTraining.load() != 0)
        {
            model.cancelTraining = true;
        }
        else
        {
            if (model.isRecording.load() == 0)
                model.isPlaying = 0;
            startTraining();
        }
        repaint();
    };
    addAndMakeVisible (recordButton);

    exportButton.onClick = [this]
    {
        if (processor.model.modelReady.load() != 0)
            exportModel (processor.model, chooseExportFile, [] { showExportFailureAlert(); });
    };
    addAndMakeVisible (exportButton);

    addAndMakeVisible (recordStatus);
}

NewProjectAudioProcessorEditor::~NewProjectAudioProcessorEditor()
{
    stopTimer();
    // Closing the window must not wait for a whole training: ask it to stop first.
    if (trainingThread.isThreadRunning())
        processor.model.cancelTraining = true;
    loadTrackThread.stopThread (-1);
    trainingThread.stopThread (-1);
    fileChooser.reset();
}

float NewProjectAudioProcessorEditor::startFraction() const
{
    const auto& m = processor.model;
    const int len = m.trackLength.load(), s = m.regionStart.load();
    return s > len ? 0.0f : (float) s / (float) len;
}

float NewProjectAudioProcessorEditor::endFraction() const
{
    const auto& m = processor.model;
    const int len = m.trackLength.load(), e = m.regionEnd.load();
    return e > len ? 1.0f : (float) e / (float) len;
}

float NewProjectAudioProcessorEditor::positionFraction() const
{
    const auto& m = processor.model;
    const int len = m.trackLength.load(), p = m.playPosition.load();
    if (p <= 0 || len <= 0)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (float) p / (float) len);
}

void NewProjectAudioProcessorEditor::movePlayPosition (float fraction)
{
    auto& m = processor.model;
    const int len = m.trackLength.load();
    const int k = (int) (fraction * (float) len);
    if (k < len)
    {
        m.playPosition = std::max (k, 0);
    }
    else
    {
        m.isPlaying = 0;
        m.playPosition = 0;
    }
}

void NewProjectAudioProcessorEditor::loadTrack()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Please select the track you want to load...",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       "*.wav, *.mp3", true);
    juce::Component::SafePointer<NewProjectAudioProcessorEditor> safe (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe] (const juce::FileChooser& chooser)
                              {
                                  if (safe != nullptr)
                                      safe->trackChosen (chooser.getResult());
                              });
}

void NewProjectAudioProcessorEditor::trackChosen (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;
    // An import still running is told to stop; the new one starts once it has (at the latest
    // on a later timer tick), so two imports never work on the model at once.
    pendingTrackFile = file;
    loadTrackThread.signalThreadShouldExit();
    startPendingImport();
    repaint();
}

void NewProjectAudioProcessorEditor::startPendingImport()
{
    if (pendingTrackFile == juce::File() || loadTrackThread.isThreadRunning())
        return;
    loadTrackThread.trackFile = pendingTrackFile;
    loadTrackThread.model = &processor.model;
    pendingTrackFile = juce::File();
    loadTrackThread.startThread();
}

void NewProjectAudioProcessorEditor::startTraining()
{
    // A running job ignores the start; its model pointer must not change under it.
    if (trainingThread.isThreadRunning())
        return;
    trainingThread.model = &processor.model;
    trainingThread.startThread();
}

void NewProjectAudioProcessorEditor::timerCallback()
{
    const auto& m = processor.model;
    if (m.isRecording.load() != 0 && (float) m.recordedSamples.load() / (float) RECORD_LIMIT > 1.0f)
        startTraining();
    startPendingImport();
    takePopup();
    repaint();
}

void NewProjectAudioProcessorEditor::takePopup()
{
    Popup popup;
    if (! processor.model.popups.take (popup))
        return;

    const auto icon = (juce::MessageBoxIconType) popup.iconType;
    if (! popup.nOptions)
    {
        juce::AlertWindow::showMessageBoxAsync (icon, popup.title, popup.content, "OK", nullptr, nullptr);
        return;
    }

    auto options = juce::MessageBoxOptions()
                       .withTitle (popup.title)
                       .withMessage (popup.content)
                       .withIconType (icon)
                       .withButton (popup.option0)
                       .withButton (popup.option1)
                       .withButton (popup.option2);
    // The answer goes to the processor, which may outlive this window; if it is gone too,
    // the answer has nowhere to go.
    juce::WeakReference<NewProjectAudioProcessor> target (&processor);
    juce::AlertWindow::showAsync (options, juce::ModalCallbackFunction::create ([target] (int result)
    {
        if (auto* p = target.get())
            p->model.distortionCategory = categoryForAnswer (result);
    }));
}

void NewProjectAudioProcessorEditor::paint (juce::Graphics& g)
{
    using standardColors::grey;
    auto& m = processor.model;

    g.fillAll (juce::Colours::black);

    inputMeter.setBounds (10, 10, 8, 262);
    outputMeter.setBounds (632, 10, 8, 262);
    inputMeter.level = processor.inputPeak.load();
    outputMeter.level = processor.outputPeak.load();
    inputMeter.repaint();
    outputMeter.repaint();

    panel (g, 0.08f, 28, 10, 594, 68, 19);
    loadButton.setBounds (38, 20, 48, 48);
    trackView.setBounds (96, 20, 516, 48);

    char name[48];
    m.getTrackName (name, sizeof (name));
    trackView.title = juce::String::fromUTF8 (name);

    if (m.trackLength.load() < 1)
    {
        trackView.rangeStart = 0.0f;
        trackView.rangeEnd = 1.0f;
        trackView.positionSlider.value = 0.0f;
    }
    else
    {
        trackView.rangeStart = startFraction();
        trackView.rangeEnd = endFraction();
        trackView.positionSlider.value = positionFraction();
    }
    trackView.positionSlider.repaint();
    trackView.loopOn = m.loopPlayback.load() != 0;
    trackView.playing = m.isPlaying.load() != 0;
    trackView.volume.bar.value = positionForGain (m.trackVolume.load());
    trackView.volume.bar.repaint();
    trackView.loading = loadTrackThread.isThreadRunning();
    trackView.repaint();

    panel (g, 0.08f, 28, 88, 594, 126, 19);
    distortionSlider.setBounds (38, 98, 500, 48);
    detailSlider.setBounds (38, 156, 500, 48);
    panel (g, 0.167f, 548, 98, 1, 106, 0);
    outputVolumeWidget.setBounds (559, 98, 53, 48);
    modelToggleButton.setBounds (565, 160, 40, 40);

    const bool ready = m.modelReady.load() != 0;
    const bool enabled = m.modelEnabled.load() != 0;
    distortionSlider.setEnabled (ready && enabled);
    detailSlider.setEnabled (ready && enabled);
    outputVolumeWidget.setEnabled (ready && enabled);
    modelToggleButton.setEnabled (ready);
    if (ready)
        modelToggleButton.backgroundColour = juce::Colours::orange.withAlpha ((juce::uint8) (enabled ? 0x66 : 0x33));

    const float drive = juce::jlimit (0.5f, 70000.0f, m.driveGain.load());
    distortionSlider.slider.value = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (drive) + 6.0206003f) / 102.92256f);
    distortionSlider.slider.repaint();
    distortionSlider.repaint();
    const float frequency = juce::jlimit (60.0f, 1200.0f, m.getPreHighPassFrequency());
    detailSlider.slider.value = juce::jlimit (0.0f, 1.0f, (std::log (frequency) - 4.0943446f) / 2.9957323f);
    detailSlider.slider.repaint();
    detailSlider.repaint();
    outputVolumeWidget.bar.value = positionForGain (m.outputVolume.load());
    outputVolumeWidget.bar.repaint();

    const bool recording = m.isRecording.load() != 0;
    const bool training = m.isTraining.load() != 0;
    if (recording)
    {
        recordButton.imageData = BinaryData::sparkles_png;
        recordButton.imageDataSize = BinaryData::sparkles_pngSize;
        recordButton.text = "Stop Recording";
        recordButton.backgroundColour = juce::Colours::green.withAlpha ((juce::uint8) 0x40);
    }
    else if (training)
    {
        recordButton.imageData = BinaryData::stop_png;
        recordButton.imageDataSize = BinaryData::stop_pngSize;
        recordButton.text = "Cancel Training";
        recordButton.backgroundColour = juce::Colours::red.withAlpha ((juce::uint8) 0x40);
    }
    else
    {
        recordButton.imageData = BinaryData::sparkles_png;
        recordButton.imageDataSize = BinaryData::sparkles_pngSize;
        recordButton.text = "Start Recording";
        recordButton.backgroundColour = grey (0.167f);
    }
    recordButton.setBounds (438, 224, 184, 48);
    recordButton.cornerSize = 19.0f;

    exportButton.imageData = BinaryData::export_png;
    exportButton.imageDataSize = BinaryData::export_pngSize;
    exportButton.text = "Export";
    exportButton.setBounds (319, 224, 109, 48);
    exportButton.cornerSize = 19.0f;

    recordButton.setEnabled (m.trackLength.load() > 0);
    exportButton.setEnabled (ready);

    panel (g, 0.08f, 28, 224, 281, 48, 19);
    recordStatus.setVisible (recording || training);
    recordStatus.setBounds (38, 234, 261, 28);
    if (training)
    {
        recordStatus.trainingMode = 1;
        recordStatus.progress = juce::jlimit (0.0f, 1.0f, m.trainingProgress.load());
        recordStatus.repaint();
    }
    else if (recording)
    {
        recordStatus.trainingMode = 0;
        recordStatus.level = juce::jlimit (0.0f, 1.0f, m.recordingLevel.load());
        recordStatus.repaint();
        const float filled = (float) m.recordedSamples.load() / (float) RECORD_LIMIT;
        recordStatus.progress = juce::jlimit (0.0f, 1.0f, filled);
        recordStatus.repaint();
        if (filled > 1.0f)
            startTraining();
    }
}
