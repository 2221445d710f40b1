#include "editor/PluginEditor.h"

#include "analysis/match_figure.h"
#include "editor/ExportDialog.h"
#include "io/ModelExport.h"

#include <BinaryData.h>

namespace
{
void panel (juce::Graphics& g, float lightness, float x, float y, float w, float h, float corner)
{
    g.setColour (standardColors::grey (lightness));
    g.fillRoundedRectangle (x, y, w, h, corner);
}

// The record button's three looks: idle, recording, training.
struct RecordButtonLook
{
    const char* image;
    int imageSize;
    const char* text;
    juce::Colour colour;
};

const RecordButtonLook& recordButtonLook (bool recording, bool training)
{
    static const RecordButtonLook looks[] = {
        { BinaryData::sparkles_png, BinaryData::sparkles_pngSize, "Start Recording", standardColors::grey (0.167f) },
        { BinaryData::sparkles_png, BinaryData::sparkles_pngSize, "Stop Recording", juce::Colours::green.withAlpha ((juce::uint8) 0x40) },
        { BinaryData::stop_png, BinaryData::stop_pngSize, "Cancel Training", juce::Colours::red.withAlpha ((juce::uint8) 0x40) },
    };
    return looks[recording ? 1 : training ? 2 : 0];
}
} // namespace

NewProjectAudioProcessorEditor::NewProjectAudioProcessorEditor (NewProjectAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p),
      loadTrackThread (p.loadTrackThread), trainingThread (p.trainingThread)
{
    chooseExportFile = [] (std::function<void (const juce::File&)> onChosen)
    { chooseExportFileWithDialog (std::move (onChosen)); };

    setLookAndFeel (&look);
    canvas.onPaint = [this] (juce::Graphics& g) { paintCanvas (g); };
    canvas.setBounds (0, 0, designWidth, designHeight);
    addAndMakeVisible (canvas);

    setSize (designWidth, designHeight);
    // A corner grip and the host's or the standalone window's edges scale the whole window.
    setResizable (true, true);
    setResizeLimits (designWidth, designHeight, designWidth * maxScalePercent / 100, designHeight * maxScalePercent / 100);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    startTimer (20);

    inputMeter.setTooltip (vq::tip::inputMeter);
    outputMeter.setTooltip (vq::tip::outputMeter);
    canvas.addAndMakeVisible (inputMeter);
    canvas.addAndMakeVisible (outputMeter);
    wireTrackControls();
    wireModelControls();
    wireRecordAndExport();
    canvas.addAndMakeVisible (recordStatus);
    canvas.addAndMakeVisible (statusLine);
    layOut();
}

NewProjectAudioProcessorEditor::~NewProjectAudioProcessorEditor()
{
    stopTimer();
    fileChooser.reset();
    // An alert may stay open after the window has gone; it must not keep a look that goes with it.
    look.releaseAlerts();
    setLookAndFeel (nullptr);
}

void NewProjectAudioProcessorEditor::resized()
{
    canvas.setTransform (juce::AffineTransform::scale (getContentScale()));
}

float NewProjectAudioProcessorEditor::getContentScale() const
{
    return juce::jmax (1, getWidth()) / (float) designWidth;
}

void NewProjectAudioProcessorEditor::wireTrackControls()
{
    auto& model = processor.model;

    loadButton.imageData = BinaryData::waveform_png;
    loadButton.imageDataSize = BinaryData::waveform_pngSize;
    loadButton.onClick = [this] { loadTrack(); };
    loadButton.setTooltip (vq::tip::loadTrack);
    canvas.addAndMakeVisible (loadButton);

    trackView.onPlayClicked = [this, &model] { trackView.playing = model.togglePlayback(); };
    trackView.onLoopClicked = [this, &model]
    {
        model.toggleLoop();
        repaint();
    };
    trackView.onRewindClicked = [this, &model]
    {
        model.rewind();
        repaint();
    };
    trackView.onRangeChanged = [this, &model]
    {
        model.setRegionFraction (trackView.rangeStart, trackView.rangeEnd);
        repaint();
    };
    trackView.onPositionChanged = [this, &model]
    {
        model.seek (trackView.positionSlider.value);
        repaint();
    };
    trackView.onVolumeChanged = [this, &model]
    {
        model.trackVolume = vq::gainForVolumePosition (trackView.volume.bar.value);
        repaint();
    };
    trackView.setTooltip (vq::tip::timeline);
    trackView.positionSlider.setTooltip (vq::tip::position);
    trackView.rewindButton.setTooltip (vq::tip::rewind);
    trackView.playButton.setTooltip (vq::tip::play);
    trackView.loopButton.setTooltip (vq::tip::loop);
    canvas.addAndMakeVisible (trackView);
}

void NewProjectAudioProcessorEditor::wireModelControls()
{
    auto& model = processor.model;

    distortionSlider.onValueChange = [this, &model]
    {
        const float v = juce::jlimit (0.0f, 1.0f, distortionSlider.slider.value);
        model.setModelParameters (vq::driveForPosition (v), model.getPreHighPassFrequency());
        repaint();
    };
    distortionSlider.leftLabel = "Clean";
    distortionSlider.rightLabel = "Hi-gain";
    distortionSlider.title = "Distortion";
    distortionSlider.setTooltip (vq::tip::distortion);
    canvas.addAndMakeVisible (distortionSlider);

    detailSlider.onValueChange = [this, &model]
    {
        const float v = juce::jlimit (0.0f, 1.0f, detailSlider.slider.value);
        model.setModelParameters (model.driveGain.load(), vq::frequencyForPosition (v));
        repaint();
    };
    detailSlider.leftLabel = "Fuzzy";
    detailSlider.rightLabel = "Thin";
    detailSlider.title = "Detail";
    detailSlider.setTooltip (vq::tip::detail);
    canvas.addAndMakeVisible (detailSlider);

    outputVolumeWidget.onChange = [this, &model]
    { model.outputVolume = vq::gainForVolumePosition (outputVolumeWidget.bar.value); };
    canvas.addAndMakeVisible (outputVolumeWidget);

    modelToggleButton.imageData = BinaryData::power_png;
    modelToggleButton.imageDataSize = BinaryData::power_pngSize;
    modelToggleButton.onClick = [&model] { model.toggleModel(); };
    modelToggleButton.setTooltip (vq::tip::modelToggle);
    canvas.addAndMakeVisible (modelToggleButton);
}

void NewProjectAudioProcessorEditor::wireRecordAndExport()
{
    recordButton.onClick = [this]
    {
        if (processor.model.isTraining.load() != 0)
            processor.model.cancelTraining = true;
        else
            startTraining();
        repaint();
    };
    recordButton.setTooltip (vq::tip::record);
    canvas.addAndMakeVisible (recordButton);

    exportButton.imageData = BinaryData::export_png;
    exportButton.imageDataSize = BinaryData::export_pngSize;
    exportButton.text = "Export";
    exportButton.cornerSize = 19.0f;
    exportButton.onClick = [this]
    {
        if (processor.model.modelReady.load() != 0)
            exportWithConfirmation();
    };
    exportButton.setTooltip (vq::tip::exportModel);
    canvas.addAndMakeVisible (exportButton);
}

void NewProjectAudioProcessorEditor::exportWithConfirmation()
{
    // The dialog may outlive the window: the alert then centres on the screen, and nobody is
    // left to confirm.
    juce::Component::SafePointer<NewProjectAudioProcessorEditor> window (this);
    auto failed = std::make_shared<bool> (false);
    auto confirmAfterWriting = [window, failed, choose = chooseExportFile] (std::function<void (const juce::File&)> writeTo)
    {
        choose ([window, failed, writeTo] (const juce::File& chosen)
        {
            writeTo (chosen);
            if (! *failed && window != nullptr)
            {
                window->lastExportName = modelFileFor (chosen).getFileName();
                window->lastExportTime = juce::Time::getMillisecondCounter();
                window->repaint();
            }
        });
    };
    const bool started = exportModel (processor.model, confirmAfterWriting, [window, failed] (const FileWriteResult&)
    {
        *failed = true;
        showExportFailureAlert (window.getComponent());
    });
    if (! started)
        showExportFailureAlert (this);
}

void NewProjectAudioProcessorEditor::loadTrack()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Please select the track you want to load...",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       trackFilePattern (loadTrackThread.formatManager), true);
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
    processor.importTrack (file);
    repaint();
}

juce::String NewProjectAudioProcessorEditor::trackFilePattern (const juce::AudioFormatManager& formats)
{
    // Each extension in both cases too: GTK's dialogs match patterns case-sensitively, and
    // recorders often write "TAKE1.WAV".
    juce::StringArray patterns;
    for (auto* format : formats)
        for (const auto& ext : format->getFileExtensions())
        {
            patterns.addIfNotAlreadyThere ("*" + ext.toLowerCase());
            patterns.addIfNotAlreadyThere ("*" + ext.toUpperCase());
        }
    return patterns.joinIntoString (";");
}

void NewProjectAudioProcessorEditor::startTraining()
{
    processor.startTrainingJob();
}

void NewProjectAudioProcessorEditor::timerCallback()
{
    // A recording that filled up while no window was open trains as soon as one is.
    if (processor.model.recordingIsFull())
        startTraining();

    Popup popup;
    uint32_t detail = 0;
    const auto notice = processor.model.notices.take (&detail);
    if (popupFor (notice, popup, detail))
        popups.post (popup);
    takePopup();
    repaint();
}

void NewProjectAudioProcessorEditor::takePopup()
{
    Popup popup;
    if (! popups.take (popup))
        return;

    const auto icon = (juce::MessageBoxIconType) popup.iconType;
    if (! popup.isQuestion)
    {
        juce::AlertWindow::showMessageBoxAsync (icon, popup.title, popup.content, "OK", this, nullptr);
        return;
    }

    auto options = juce::MessageBoxOptions()
                       .withTitle (popup.title)
                       .withMessage (popup.content)
                       .withIconType (icon)
                       .withButton (popup.option0)
                       .withButton (popup.option1)
                       .withButton (popup.option2)
                       .withAssociatedComponent (this);   // centred on the window, never hidden behind it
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
    // Behind the canvas: the pixel its scaled size may leave at the edges.
    g.fillAll (juce::Colours::black);
}

void NewProjectAudioProcessorEditor::paintCanvas (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    panel (g, 0.08f, 28, 10, 594, 68, 19);
    panel (g, 0.08f, 28, 88, 594, 126, 19);
    panel (g, 0.167f, 548, 98, 1, 106, 0);
    panel (g, 0.08f, 28, 224, 281, 48, 19);

    inputMeter.level = processor.inputPeak.load();
    outputMeter.level = processor.outputPeak.load();
    showTrack();
    showModelControls();
    showRecordButton();
    showRecordStatus();
    showStatus();
}

void NewProjectAudioProcessorEditor::layOut()
{
    inputMeter.setBounds (10, 10, 8, 262);
    outputMeter.setBounds (632, 10, 8, 262);
    loadButton.setBounds (38, 20, 48, 48);
    trackView.setBounds (96, 20, 516, 48);
    distortionSlider.setBounds (38, 98, 500, 48);
    detailSlider.setBounds (38, 156, 500, 48);
    outputVolumeWidget.setBounds (559, 98, 53, 48);
    modelToggleButton.setBounds (565, 160, 40, 40);
    exportButton.setBounds (319, 224, 109, 48);
    recordButton.setBounds (438, 224, 184, 48);
    recordStatus.setBounds (38, 234, 261, 28);
    statusLine.setBounds (40, 227, 259, 42);
}

void NewProjectAudioProcessorEditor::showTrack()
{
    const auto& m = processor.model;
    char name[48];
    m.getTrackName (name, sizeof (name));
    trackView.title = juce::String::fromUTF8 (name);

    const bool hasTrack = m.trackLength.load() >= 1;
    trackView.rangeStart = hasTrack ? m.regionStartFraction() : 0.0f;
    trackView.rangeEnd = hasTrack ? m.regionEndFraction() : 1.0f;
    trackView.positionSlider.value = hasTrack ? m.positionFraction() : 0.0f;
    trackView.loopOn = m.loopPlayback.load() != 0;
    trackView.playing = m.isPlaying.load() != 0;
    trackView.volume.bar.value = vq::volumePositionForGain (m.trackVolume.load());
    trackView.loading = processor.isImporting();
    trackView.trackSeconds = hasTrack ? m.trackLength.load() / (double) vq::internalRate : 0.0;
    trackView.volume.setTooltip (vq::tip::trackVolume (m.trackVolume.load()));

    // The waveform is copied once per track, not at every paint.
    if (const auto serial = m.trackSerial.load(); serial != shownTrackSerial)
    {
        trackView.envelope.resize (vq::overviewBins);
        m.getTrackOverview (trackView.envelope.data());
        shownTrackSerial = serial;
    }
}

void NewProjectAudioProcessorEditor::showModelControls()
{
    const auto& m = processor.model;
    const bool ready = m.modelReady.load() != 0;
    const bool enabled = m.modelEnabled.load() != 0;
    distortionSlider.setEnabled (ready && enabled);
    detailSlider.setEnabled (ready && enabled);
    outputVolumeWidget.setEnabled (ready && enabled);
    modelToggleButton.setEnabled (ready);
    exportButton.setEnabled (ready);
    if (ready)
        modelToggleButton.backgroundColour = juce::Colours::orange.withAlpha ((juce::uint8) (enabled ? 0x66 : 0x33));

    // Without a model, where the host's parameters wait for one.
    const auto [drive, frequency] = m.getModelParameters();
    distortionSlider.slider.value = vq::positionForDrive (drive);
    detailSlider.slider.value = vq::positionForFrequency (frequency);
    outputVolumeWidget.bar.value = vq::volumePositionForGain (m.outputVolume.load());
    outputVolumeWidget.setTooltip (vq::tip::modelVolume (m.outputVolume.load()));
}

void NewProjectAudioProcessorEditor::showRecordButton()
{
    const auto& m = processor.model;
    const auto& look = recordButtonLook (m.isRecording.load() != 0, m.isTraining.load() != 0);
    recordButton.imageData = look.image;
    recordButton.imageDataSize = look.imageSize;
    recordButton.text = look.text;
    recordButton.backgroundColour = look.colour;
    recordButton.cornerSize = 19.0f;
    recordButton.setEnabled (m.trackLength.load() > 0);
}

void NewProjectAudioProcessorEditor::showRecordStatus()
{
    const auto& m = processor.model;
    const bool recording = m.isRecording.load() != 0;
    const bool training = m.isTraining.load() != 0;
    recordStatus.setVisible (recording || training);
    if (training)
    {
        recordStatus.trainingMode = 1;
        recordStatus.progress = juce::jlimit (0.0f, 1.0f, m.trainingProgress.load());
    }
    else if (recording)
    {
        recordStatus.trainingMode = 0;
        recordStatus.level = juce::jlimit (0.0f, 1.0f, m.recordingLevel.load());
        recordStatus.progress = juce::jlimit (0.0f, 1.0f, (float) m.recordedSamples.load() / (float) RECORD_LIMIT);
    }
}

StatusText NewProjectAudioProcessorEditor::currentStatus() const
{
    const auto& m = processor.model;
    StatusInputs state;
    state.importing = processor.isImporting();
    state.hasTrack = m.trackLength.load() > 0;
    state.recording = m.isRecording.load() != 0;
    state.recordedSamples = m.recordedSamples.load();
    state.training = m.isTraining.load() != 0;
    state.trainingProgress = m.trainingProgress.load();
    state.modelReady = m.modelReady.load() != 0;
    state.modelEnabled = m.modelEnabled.load() != 0;
    // An export is confirmed for ten seconds, or until the next thing happens.
    constexpr juce::uint32 confirmationMs = 10000;
    if (lastExportName.isNotEmpty() && juce::Time::getMillisecondCounter() - lastExportTime < confirmationMs)
        state.exportedFile = lastExportName;
    return statusTextFor (state);
}

void NewProjectAudioProcessorEditor::showStatus()
{
    const auto status = currentStatus();
    const bool strip = recordStatus.isVisible();
    // While recording or training the strip's box has the words and its tooltip the hint.
    recordStatus.caption = strip ? status.line : juce::String();
    recordStatus.setTooltip (strip ? status.hint : juce::String());
    statusLine.setVisible (! strip);
    statusLine.line = status.line;
    statusLine.hint = status.hint;

    // The model's match at the setting it plays, read from a copy of its map taken once per model.
    auto& m = processor.model;
    if (const auto serial = m.modelSerial.load(); serial != shownModelSerial)
    {
        shownModelSerial = serial;
        if (! m.copyMatchMap (*shownMap))
            shownMap->ready = false;
    }
    juce::String figure, tip;
    if (shownMap->ready && m.modelReady.load() != 0)
    {
        const auto f = matchFigureAt (*shownMap, m.driveGain.load(), m.getPreHighPassFrequency());
        figure = matchFigureText (f.worstDb);
        tip = matchFigureTip (f.rmsDb);
    }
    statusLine.figure = figure;
    if (tip != statusLine.getTooltip())
        statusLine.setTooltip (tip);
}
