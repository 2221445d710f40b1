/*
 * Builds a fixed design-size canvas that a transform scales to the window, wires each control's
 * callbacks to the processor's model, and refreshes everything from a 20 ms timer. The flow is
 * one-way at each tick: the timer takes one notice and shows at most one queued popup, then
 * repaints, and paintCanvas reads the model's atomics into the widgets. User actions go back
 * through the callbacks to model or processor methods. Alerts and file choosers may outlive the
 * window, so their callbacks reach the editor through SafePointer and the processor through
 * WeakReference. When the spectrum view is open, a std::async job measures the reference region
 * while the output tap supplies the live signal.
 */
#include "editor/PluginEditor.h"

#include "analysis/match_figure.h"
#include "analysis/spectrum.h"
#include "editor/ExportDialog.h"
#include "io/ModelExport.h"

#include <BinaryData.h>

namespace
{
// Fills a rounded rectangle in design coordinates with a grey of the given lightness; a corner of
// 0 gives the plain divider drawn in paintCanvas.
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

// The static table is built on the first call. Recording takes precedence over training: with both
// flags set, the "Stop Recording" look is chosen.
const RecordButtonLook& recordButtonLook (bool recording, bool training)
{
    static const RecordButtonLook looks[] = {
        { BinaryData::sparkles_png, BinaryData::sparkles_pngSize, "Start Recording", standardColors::grey (0.167f) },
        { BinaryData::sparkles_png, BinaryData::sparkles_pngSize, "Stop Recording", juce::Colours::green.withAlpha ((juce::uint8) 0x40) },
        { BinaryData::stop_png, BinaryData::stop_pngSize, "Cancel Training", juce::Colours::red.withAlpha ((juce::uint8) 0x40) },
    };
    // Index 0 is idle, 1 recording and 2 training; for example, recording false and training true
    // picks 2, "Cancel Training" with the red background.
    return looks[recording ? 1 : training ? 2 : 0];
}
} // namespace

NewProjectAudioProcessorEditor::NewProjectAudioProcessorEditor (NewProjectAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p),
      loadTrackThread (p.loadTrackThread), trainingThread (p.trainingThread)
{
    // The scale the player left the last window at, before this one's first size replaces it.
    const float savedScale = p.windowScale.load();
    // The export path asks for its file through this member rather than calling the dialog
    // directly; here it simply opens the export dialog.
    chooseExportFile = [] (std::function<void (const juce::File&)> onChosen)
    { chooseExportFileWithDialog (std::move (onChosen)); };

    setLookAndFeel (&look);
    canvas.onPaint = [this] (juce::Graphics& g) { paintCanvas (g); };
    // Every child's bounds are in design pixels on this canvas, and resized() scales the canvas as
    // a whole, so layOut never changes with the window size.
    canvas.setBounds (0, 0, designWidth, designHeight);
    addAndMakeVisible (canvas);

    setSize (designWidth, designHeight);
    // A corner grip and the host's or the standalone window's edges scale the whole window.
    setResizable (true, true);
    // Limits run from the design size up to maxScalePercent of it. The fixed aspect ratio keeps
    // both axes at the same scale, which is what lets getContentScale derive the scale from the
    // width alone.
    setResizeLimits (designWidth, designHeight, designWidth * maxScalePercent / 100, designHeight * maxScalePercent / 100);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    // The timer drives all polling at about 50 ticks a second: notices, popups, silence detection,
    // the spectrum and the repaint that refreshes the controls.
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
    // In a host the host shows and compensates the delay; a standalone player needs to see it.
    canvas.addChildComponent (latencyLine);
    latencyLine.wrapsHint = false;   // "Latency 13.0 ms" squeezed into its narrow box, never cut
    // Only the standalone wrapper shows the latency line; showLatency returns early while it is
    // hidden.
    latencyLine.setVisible (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);
    layOut();
    // The first setSize above already ran resized(), which replaced windowScale with 1.0, so
    // savedScale was read before it. Scales of 1.0 or less, or beyond the limit, leave the design
    // size.
    if (savedScale > 1.0f && savedScale <= maxScalePercent / 100.0f)
    {
        // This resize runs resized() again, which stores width divided by designWidth; that
        // rounded figure can differ slightly from savedScale, so the exact saved value is written
        // back on the next line.
        setSize (juce::roundToInt (designWidth * savedScale), juce::roundToInt (designHeight * savedScale));
        processor.windowScale = savedScale;
    }
}

NewProjectAudioProcessorEditor::~NewProjectAudioProcessorEditor()
{
    // The timer stops first so that no tick reads or repaints members while they are being
    // destroyed.
    stopTimer();
    // Closes the output tap so the processor stops feeding a spectrum view that no longer exists.
    processor.outputTap.open = false;
    fileChooser.reset();
    // An alert may stay open after the window has gone; it must not keep a look that goes with it.
    look.releaseAlerts();
    // A JUCE component must not keep pointing at a LookAndFeel that is destroyed before it, and
    // the look member goes with this editor.
    setLookAndFeel (nullptr);
}

void NewProjectAudioProcessorEditor::resized()
{
    // Children keep their design bounds and only the canvas transform changes. The stored
    // windowScale is clamped to the same 1 to maxScalePercent range that the resize limits allow.
    canvas.setTransform (juce::AffineTransform::scale (getContentScale()));
    // Kept as saved while the window is the size it gives (812.5 pixels at 125 % are 812): no drift.
    if (juce::roundToInt (designWidth * processor.windowScale.load()) != getWidth())
        processor.windowScale = juce::jlimit (1.0f, maxScalePercent / 100.0f, getContentScale());
}

float NewProjectAudioProcessorEditor::getContentScale() const
{
    // jmax keeps the scale positive for a zero-width window; a window twice the design width gives
    // 2.0.
    return juce::jmax (1, getWidth()) / (float) designWidth;
}

void NewProjectAudioProcessorEditor::wireTrackControls()
{
    // The lambdas below capture the model by reference. They live in this editor's children, and
    // JUCE deletes an editor before its processor.
    auto& model = processor.model;

    loadButton.imageData = BinaryData::waveform_png;
    loadButton.imageDataSize = BinaryData::waveform_pngSize;
    loadButton.onClick = [this] { loadTrack(); };
    loadButton.setTooltip (vq::tip::loadTrack);
    canvas.addAndMakeVisible (loadButton);

    // The button takes its state from togglePlayback's result at once; showTrack overwrites it
    // from isPlaying on every paint.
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
        // The region is passed as fractions of the track, and showTrack reads it back from
        // regionStartFraction and regionEndFraction.
        model.setRegionFraction (trackView.rangeStart, trackView.rangeEnd);
        repaint();
    };
    trackView.onPositionChanged = [this, &model]
    {
        // The slider holds a fraction of the track, the same value showTrack sets from
        // positionFraction.
        model.seek (trackView.positionSlider.value);
        repaint();
    };
    trackView.onVolumeChanged = [this, &model]
    {
        // Slider position maps to gain here, and showTrack maps it back with
        // volumePositionForGain, so the bar follows changes made elsewhere.
        model.trackVolume = vq::gainForVolumePosition (trackView.volume.bar.value);
        repaint();
    };
    trackView.setTooltip (vq::tip::timeline);
    trackView.positionSlider.setTooltip (vq::tip::position);
    trackView.rewindButton.setTooltip (vq::tip::rewind);
    trackView.playButton.setTooltip (vq::tip::play);
    trackView.loopButton.setTooltip (vq::tip::loop);
    canvas.addAndMakeVisible (trackView);

    // Item ids are the channel choices plus one; the first item's text names the estimate's pick.
    channelBox.addItemList ({ "Auto", "Left", "Right", "Mid", "Side" }, (int) vq::ChannelChoice::automatic + 1);
    channelBox.setTooltip (vq::tip::trackChannel);
    channelBox.setColour (juce::ComboBox::backgroundColourId, standardColors::grey (0.12f));
    channelBox.setColour (juce::ComboBox::outlineColourId, standardColors::grey (0.3f));
    channelBox.setColour (juce::ComboBox::textColourId, standardColors::grey (0.8f));
    channelBox.setColour (juce::ComboBox::arrowColourId, standardColors::grey (0.6f));
    // The item id minus one is the channel choice, so the Auto item gives
    // ChannelChoice::automatic.
    channelBox.onChange = [this]
    {
        const int id = channelBox.getSelectedId();
        // Id 0, meaning nothing is selected, and the id already shown are ignored, so redisplaying
        // the current choice never asks the processor for a change.
        if (id >= 1 && id != shownChannelId)
            processor.chooseTrackChannel ((vq::ChannelChoice) (id - 1));
    };
    // Added hidden; showTrackChannel shows it only for a stereo track.
    canvas.addChildComponent (channelBox);
}

void NewProjectAudioProcessorEditor::wireModelControls()
{
    auto& model = processor.model;

    distortionSlider.onValueChange = [this, &model]
    {
        // The slider value is clamped to 0..1 before mapping. This slider changes only the drive
        // and keeps the current pre-high-pass frequency; the detail slider below does the reverse.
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
    {
        model.outputVolume = vq::gainForVolumePosition (outputVolumeWidget.bar.value);
        model.controlsChanged.post();   // the host hears of it even while no audio runs
    };
    canvas.addAndMakeVisible (outputVolumeWidget);

    modelToggleButton.imageData = BinaryData::power_png;
    modelToggleButton.imageDataSize = BinaryData::power_pngSize;
    // No repaint is needed here: showModelControls reads modelEnabled at the next timer tick.
    modelToggleButton.onClick = [&model] { model.toggleModel(); };
    modelToggleButton.setTooltip (vq::tip::modelToggle);
    canvas.addAndMakeVisible (modelToggleButton);

    spectrumButton.imageData = BinaryData::spectrum_png;
    spectrumButton.imageDataSize = BinaryData::spectrum_pngSize;
    // setSpectrumOpen also resizes the window to add or remove the spectrum area.
    spectrumButton.onClick = [this] { setSpectrumOpen (! spectrumOpen); };
    spectrumButton.setTooltip (vq::tip::spectrum);
    canvas.addAndMakeVisible (spectrumButton);

    tonesButton.imageData = BinaryData::tones_png;
    tonesButton.imageDataSize = BinaryData::tones_pngSize;
    tonesButton.onClick = [this] { tonesMenu.show(); };
    tonesButton.setTooltip (vq::tip::tones);
    // A saved tone gets the same ten-second confirmation in the status line as an export.
    tonesMenu.onSaved = [this] (const juce::File& written) { confirmSaved (written); };
    canvas.addAndMakeVisible (tonesButton);
    canvas.addChildComponent (spectrumView);
}

void NewProjectAudioProcessorEditor::wireRecordAndExport()
{
    recordButton.onClick = [this]
    {
        // While training, a click only raises cancelTraining and starts nothing. In any other
        // state, recording included, the click goes to startTraining.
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
        // The export button is also disabled without a model (see showModelControls); this check
        // guards the click all the same.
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
    // Shared between the two callbacks. The failure callback sets it, and the confirmation runs
    // only if the flag is still false when writeTo returns.
    auto failed = std::make_shared<bool> (false);
    auto confirmAfterWriting = [window, failed, choose = chooseExportFile] (std::function<void (const juce::File&)> writeTo)
    {
        choose ([window, failed, writeTo] (const juce::File& chosen)
        {
            writeTo (chosen);
            // The confirmation names the file that modelFileFor derives from the chosen one. It is
            // skipped if the window has gone meanwhile.
            if (! *failed && window != nullptr)
                window->confirmSaved (modelFileFor (chosen));
        });
    };
    const bool started = exportModel (processor.model, confirmAfterWriting, [window, failed] (const FileWriteResult&)
    {
        *failed = true;
        showExportFailureAlert (window.getComponent());
    });
    // exportModel returning false means no write began, so the failure is shown on this window at
    // once.
    if (! started)
        showExportFailureAlert (this);
}

// Records the file name, its folder in "~/..." form and the time; currentStatus shows them for ten
// seconds.
void NewProjectAudioProcessorEditor::confirmSaved (const juce::File& written)
{
    lastExportName = written.getFileName();
    lastExportFolder = folderForPlayer (written.getParentDirectory());
    lastExportTime = juce::Time::getMillisecondCounter();
    repaint();
}

void NewProjectAudioProcessorEditor::askToLocateReference()
{
    // An empty File means the reference was found in the meantime (the existing comment below).
    const auto missing = processor.missingReference().file;
    if (missing == juce::File())
        return;   // found meanwhile
    using namespace vq::text;
    juce::Component::SafePointer<NewProjectAudioProcessorEditor> safe (this);
    auto options = juce::MessageBoxOptions()
                       .withTitle (referenceMissingTitle)
                       .withMessage (filledIn (referenceMissingNamed, {}, missing.getFileName(), folderForPlayer (missing.getParentDirectory())))
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withButton (locateReference)
                       .withButton (locateReferenceLater)
                       .withAssociatedComponent (this);
    // With two buttons, "Locate..." answers 1; "Later" and dismissal give other results and do
    // nothing.
    juce::AlertWindow::showAsync (options, [safe, missing] (int result)
    {
        if (safe == nullptr || result != 1)
            return;
        // The chooser starts in the missing file's old folder if it still exists, otherwise in the
        // home folder.
        const auto folder = missing.getParentDirectory();
        // The chooser is kept in a member so that it outlives this callback while its own
        // asynchronous dialog is open; an earlier chooser is replaced.
        safe->fileChooser = std::make_unique<juce::FileChooser> (
            locateReferenceTitle, folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userHomeDirectory),
            trackFilePattern (safe->loadTrackThread.formatManager), true);
        safe->fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        [safe] (const juce::FileChooser& chooser)
                                        {
                                            // Checked again because the window may close while the
                                            // chooser is open.
                                            if (safe != nullptr)
                                                safe->referenceLocated (chooser.getResult());
                                        });
    });
}

void NewProjectAudioProcessorEditor::referenceLocated (const juce::File& file)
{
    // An empty path is a cancelled chooser; a path that no longer names a file is ignored too.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;
    processor.locateReference (file);
    repaint();
}

void NewProjectAudioProcessorEditor::loadTrack()
{
    // Held in fileChooser for the same reason as in askToLocateReference: launchAsync returns
    // before the player chooses.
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
    // Same guard as referenceLocated: a cancelled choice or a vanished file imports nothing.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;
    processor.importTrack (file);
    repaint();
}

// Builds the chooser's pattern from the extensions of every registered format, e.g. ".wav" gives
// "*.wav;*.WAV"; addIfNotAlreadyThere drops extensions repeated across formats.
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
    // Both the record button and the timer's full-recording check come through here.
    processor.startTrainingJob();
}

void NewProjectAudioProcessorEditor::timerCallback()
{
    // A recording that filled up while no window was open trains as soon as one is.
    if (processor.model.recordingIsFull())
        startTraining();

    // Runs before the repaint below so that currentStatus sees this tick's silence state.
    listenForSilence();
    if (spectrumOpen)
        updateSpectrum();

    Popup popup;
    uint32_t detail = 0;
    // At most one notice is taken per tick. A missing reference whose file is still missing gets
    // the locate prompt. Otherwise, including a missing reference that is found again by now,
    // popupFor builds a generic popup, or returns false for Notice::none.
    const auto notice = processor.model.notices.take (&detail);
    if (notice == Notice::referenceMissing && processor.missingReference().file != juce::File())
        askToLocateReference();
    else if (popupFor (notice, popup, detail))
        popups.post (popup);
    // Only one queued popup is shown per tick, so several notices appear one after another.
    takePopup();
    // The controls redraw at every tick; the spectrum view only when it has something new.
    repaint (getLocalBounds().withHeight (juce::roundToInt (designHeight * getContentScale())));
}

void NewProjectAudioProcessorEditor::listenForSilence()
{
    // Detects three kinds of dead input while recording. The kind is reported only after silence
    // of some kind has lasted two seconds.
    const auto& m = processor.model;
    const auto now = juce::Time::getMillisecondCounter();
    const int recorded = m.recordedSamples.load();
    // Outside recording, or once the buffer is full, the state resets. lastRecordedCount -1 makes
    // the next recording start its movement clock afresh.
    if (m.isRecording.load() == 0 || recorded >= vq::recordingCapacity)
    {
        inputSilence = InputSilence::none;
        silentSince = 0;
        lastRecordedCount = -1;
        return;
    }
    if (recorded != lastRecordedCount)
        lastRecordedCount = recorded, countMovedAt = now;

    // Half a second without a callback is no device; a peak of exactly 0 is digital silence.
    const float peak = processor.inputPeak.load();
    // Millisecond differences are unsigned and survive counter wrap. For example, a count
    // unchanged for 600 ms gives noAudio; a moving count with a peak of 0.002 gives noise.
    const auto kind = now - countMovedAt > 500 ? InputSilence::noAudio
                    : peak == 0.0f             ? InputSilence::muted
                    : peak < 0.003f            ? InputSilence::noise
                                               : InputSilence::none;
    // silentSince marks the start of any silent kind and is not reset when the kind changes. Noise
    // from 1000 ms then muted from 2500 ms reports muted at 3000 ms.
    if (kind == InputSilence::none)
        silentSince = 0;
    else if (silentSince == 0)
        silentSince = now;
    inputSilence = silentSince != 0 && now - silentSince >= 2000 ? kind : InputSilence::none;
}

void NewProjectAudioProcessorEditor::takePopup()
{
    Popup popup;
    if (! popups.take (popup))
        return;

    // iconType is stored as an int in the popup and cast back to JUCE's icon type.
    const auto icon = (juce::MessageBoxIconType) popup.iconType;
    if (! popup.isQuestion)
    {
        // Plain notices get a single OK button and no callback.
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
    // Every question popup's answer is stored as the distortion category; categoryForAnswer maps
    // the three buttons, and Escape as result 0.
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

// The panels are drawn at the same design coordinates that layOut gives the controls on them. The
// widgets are filled from the model here rather than in the timer, so a repaint always shows the
// latest state.
void NewProjectAudioProcessorEditor::paintCanvas (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    panel (g, 0.08f, 28, 10, 594, 68, 19);
    panel (g, 0.08f, 28, 88, 594, 126, 19);
    panel (g, 0.167f, 548, 98, 1, 106, 0);
    panel (g, 0.08f, 28, 224, 281, 48, 19);

    inputMeter.level = processor.inputPeak.load();
    // The meter's target mark is hidden during training.
    inputMeter.showTarget = processor.model.isTraining.load() == 0;
    outputMeter.level = processor.outputPeak.load();
    // The limit light stays on half a second after the stage last held the output.
    const auto now = juce::Time::getMillisecondCounter();
    // limitedBlocks is a counter. Any change since the last paint relights the light, so a change
    // from 7 to 9 at 1000 ms keeps it on until 1500 ms.
    if (const uint32_t limited = processor.limitedBlocks.load(); limited != seenLimitedBlocks)
        seenLimitedBlocks = limited, limitLightUntil = now + 500;
    outputMeter.holding = now < limitLightUntil;
    showTrack();
    showModelControls();
    showRecordButton();
    showRecordStatus();
    showStatus();
    showLatency();
}

void NewProjectAudioProcessorEditor::layOut()
{
    inputMeter.setBounds (10, 10, 8, 262);
    outputMeter.setBounds (632, 10, 8, 262);
    loadButton.setBounds (38, 20, 48, 48);
    trackView.setBounds (96, 20, 516, 48);
    // The channel box overlaps the top-left of trackView; showTrackChannel moves the title right
    // by the box's width plus 6 while the box is shown.
    channelBox.setBounds (109, 23, 84, 18);
    distortionSlider.setBounds (38, 98, 450, 48);
    detailSlider.setBounds (38, 156, 450, 48);
    spectrumButton.setBounds (498, 102, 40, 40);
    tonesButton.setBounds (498, 160, 40, 40);
    // The spectrum view sits just below the design height and is only reached once setSpectrumOpen
    // makes the canvas taller.
    spectrumView.setBounds (28, designHeight, 594, spectrumHeight - 10);
    outputVolumeWidget.setBounds (559, 98, 53, 48);
    modelToggleButton.setBounds (565, 160, 40, 40);
    exportButton.setBounds (319, 224, 109, 48);
    recordButton.setBounds (438, 224, 184, 48);
    recordStatus.setBounds (38, 234, 261, 28);
    statusLine.setBounds (40, 227, 259, 42);
    latencyLine.setBounds (551, 184, 70, 33);
}

void NewProjectAudioProcessorEditor::showTrack()
{
    const auto& m = processor.model;
    char name[48];
    // getTrackName writes at most the buffer's 48 bytes, and the result is read as UTF-8.
    m.getTrackName (name, sizeof (name));
    trackView.title = juce::String::fromUTF8 (name);

    // Without a track, the view shows the full range, position 0 and 0 seconds.
    const bool hasTrack = m.trackLength.load() >= 1;
    trackView.rangeStart = hasTrack ? m.regionStartFraction() : 0.0f;
    trackView.rangeEnd = hasTrack ? m.regionEndFraction() : 1.0f;
    trackView.positionSlider.value = hasTrack ? m.positionFraction() : 0.0f;
    trackView.loopOn = m.loopPlayback.load() != 0;
    trackView.playing = m.isPlaying.load() != 0;
    trackView.volume.bar.value = vq::volumePositionForGain (m.trackVolume.load());
    trackView.loading = processor.isImporting();
    // Length in samples divided by the internal rate; with an internalRate of 44100, 441000
    // samples show as 10 s.
    trackView.trackSeconds = hasTrack ? m.trackLength.load() / (double) vq::internalRate : 0.0;
    trackView.volume.setTooltip (vq::tip::trackVolume (m.trackVolume.load()));
    showTrackChannel (hasTrack);

    // The waveform is copied once per track, not at every paint.
    if (const auto serial = m.trackSerial.load(); serial != shownTrackSerial)
    {
        trackView.envelope.resize (vq::overviewBins);
        m.getTrackOverview (trackView.envelope.data());
        shownTrackSerial = serial;
    }
}

void NewProjectAudioProcessorEditor::showTrackChannel (bool hasTrack)
{
    // Only a stereo reference has a choice; while an import runs the choice waits for it.
    const auto loaded = loadTrackThread.loadedTrack();
    // The stereo flag comes from the load thread's loaded track, not from the model.
    const bool choosable = hasTrack && loaded.stereo;
    channelBox.setVisible (choosable);
    trackView.titleInset = choosable ? channelBox.getWidth() + 6 : 0;
    if (! choosable)
        return;
    channelBox.setEnabled (! processor.isImporting());
    const auto name = juce::String (vq::channelChoiceName (loaded.channel));
    // Auto names the channel the estimate picked, e.g. "Auto (Left)"; after a manual choice it
    // reverts to plain "Auto".
    channelBox.changeItemText (1, loaded.automatic ? "Auto (" + name + ")" : juce::String ("Auto"));
    // Set before the selection so onChange, should it fire, sees the same id and asks for nothing.
    shownChannelId = loaded.automatic ? 1 : (int) loaded.channel + 1;
    channelBox.setSelectedId (shownChannelId, juce::dontSendNotification);   // also shows a renamed item
}

void NewProjectAudioProcessorEditor::showModelControls()
{
    const auto& m = processor.model;
    const bool ready = m.modelReady.load() != 0;
    const bool enabled = m.modelEnabled.load() != 0;
    // The sliders and the volume need both a model and the model switched on. The toggle and
    // export need only a model.
    distortionSlider.setEnabled (ready && enabled);
    detailSlider.setEnabled (ready && enabled);
    // Switched off, the model's settings stay in view, greyed, for the comparison.
    distortionSlider.showValueWhenDisabled (ready);
    detailSlider.showValueWhenDisabled (ready);
    outputVolumeWidget.setEnabled (ready && enabled);
    modelToggleButton.setEnabled (ready);
    exportButton.setEnabled (ready);
    if (ready)
        modelToggleButton.backgroundColour = juce::Colours::orange.withAlpha ((juce::uint8) (enabled ? 0x66 : 0x33));

    // Without a model, where the host's parameters wait for one.
    const auto [drive, frequency] = m.getModelParameters();
    // Values are written back at every paint, so host automation and loaded tones move the sliders
    // too.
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
    // Recording needs a loaded track to record against.
    recordButton.setEnabled (m.trackLength.load() > 0);
}

void NewProjectAudioProcessorEditor::showRecordStatus()
{
    const auto& m = processor.model;
    const bool recording = m.isRecording.load() != 0;
    const bool training = m.isTraining.load() != 0;
    // Here training takes precedence over recording, unlike the button look. With neither, the
    // strip hides and keeps its last values.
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
        // For example, half of RECORD_LIMIT recorded gives 0.5; the result is clamped to 0..1.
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
    state.silence = inputSilence;
    state.training = m.isTraining.load() != 0;
    state.trainingProgress = m.trainingProgress.load();
    state.modelReady = m.modelReady.load() != 0;
    state.modelEnabled = m.modelEnabled.load() != 0;
    state.missingReference = processor.missingReference().file.getFileName();
    // The region's notes once read, the take's against them while recording, and what the
    // model's take covered of the reference's notes.
    if (const auto notes = registerWatch.latest(); notes.isOf (m.trackSerial.load(), m.regionStart.load(), m.regionEnd.load()))
    {
        state.regionNotes = registerText (notes.region);
        state.drift = notes.drift;
    }
    const auto [reference, take] = m.getTrainedNotes();
    state.coverage = coverageText (reference, take);
    // An export is confirmed for ten seconds, or until the next thing happens.
    constexpr juce::uint32 confirmationMs = 10000;
    // Unsigned millisecond subtraction; after ten seconds the status falls back to statusTextFor's
    // normal line.
    if (lastExportName.isNotEmpty() && juce::Time::getMillisecondCounter() - lastExportTime < confirmationMs)
        state.exportedFile = lastExportName, state.exportedFolder = lastExportFolder;
    return statusTextFor (state);
}

void NewProjectAudioProcessorEditor::showStatus()
{
    const auto status = currentStatus();
    // The strip and the status line share the same place; the status line is still filled while it
    // is hidden.
    const bool strip = recordStatus.isVisible();
    // While recording or training the strip's box has the words and its tooltip the hint.
    recordStatus.caption = strip ? status.line : juce::String();
    recordStatus.setTooltip (strip ? status.hint : juce::String());
    statusLine.setVisible (! strip);
    statusLine.line = status.line;
    statusLine.hint = status.hint;

    // The model's match at the setting it plays, read from a copy of its map taken once per model:
    // the figure on new playing, or where a model from an older session has none, the one on its
    // own take, labelled so.
    auto& m = processor.model;
    // The map is copied only when modelSerial changes. A failed copy of the new-playing map falls
    // back to the in-sample map, and if that fails too, no figure is shown.
    if (const auto serial = m.modelSerial.load(); serial != shownModelSerial)
    {
        shownModelSerial = serial;
        shownInSample = ! m.copyNewPlayingMap (*shownMap);
        if (shownInSample && ! m.copyMatchMap (*shownMap))
            shownMap->ready = false;
    }
    juce::String figure, tip;
    // Only while the model sounds: with it off the player hears the dry input, not the match.
    if (shownMap->ready && m.modelReady.load() != 0 && m.modelEnabled.load() != 0)
    {
        const auto f = matchFigureAt (*shownMap, m.driveGain.load(), m.getPreHighPassFrequency());
        figure = matchFigureText (f.worstDb, shownInSample);
        tip = matchFigureTip (f.rmsDb, shownInSample);
    }
    statusLine.figure = figure;
    // The tooltip is set only when its text differs.
    if (tip != statusLine.getTooltip())
        statusLine.setTooltip (tip);
}

void NewProjectAudioProcessorEditor::showLatency()
{
    // Hidden outside the standalone wrapper, so nothing is computed there.
    if (! latencyLine.isVisible())
        return;
    // Combines the device's sample rate and block size with the plugin's reported latency into the
    // line and its tooltip.
    const auto latency = roundTripLatency (processor.getSampleRate(), processor.getBlockSize(), processor.getLatencySamples());
    latencyLine.hint = latency.line;
    if (latency.hint != latencyLine.getTooltip())
        latencyLine.setTooltip (latency.hint);
}

void NewProjectAudioProcessorEditor::setSpectrumOpen (bool open)
{
    if (open == spectrumOpen)
        return;
    // The scale is read before the canvas changes height, so the window keeps its scale across the
    // resize.
    const float scale = getContentScale();
    spectrumOpen = open;
    if (open)
    {
        liveSpectrum.clear();
        liveFramesShown = -1;
        // Opening starts reading at the tap's current write position, so only output from now on
        // is shown. liveFramesShown -1 forces the first draw.
        tapRead = processor.outputTap.written.load();
    }
    processor.outputTap.open = open;
    spectrumView.setVisible (open);
    spectrumButton.backgroundColour = open ? juce::Colours::orange.withAlpha ((juce::uint8) 0x54) : standardColors::grey (0.167f);

    const int h = canvasHeight();
    canvas.setSize (designWidth, h);
    // The aspect ratio and limits follow the new canvas height before setSize; under the old ratio
    // the constrainer would alter the taller size.
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) h);
    setResizeLimits (designWidth, h, designWidth * maxScalePercent / 100, h * maxScalePercent / 100);
    setSize (juce::roundToInt (designWidth * scale), juce::roundToInt (h * scale));
    if (open)
        updateSpectrum();
}

void NewProjectAudioProcessorEditor::updateSpectrum()
{
    auto& m = processor.model;

    // The reference region, measured again off this thread when the track or region changes.
    const RegionKey region { m.trackSerial.load(), m.regionStart.load(), m.regionEnd.load() };
    // Polled with a zero wait so the message thread never blocks. A std::async future also blocks
    // in its destructor until its job ends, so a pending job finishes before this editor goes.
    if (referenceJob.valid() && referenceJob.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
    {
        referencePower = referenceJob.get();
        measuredRegion = measuringRegion;
        liveFramesShown = -1;   // draw again against the new reference
    }
    // A new job starts only when none is pending. A region change during a job waits for it, and
    // the next tick starts another.
    if (! (region == measuredRegion) && ! referenceJob.valid() && m.trackLength.load() > 0)
    {
        measuringRegion = region;
        referenceJob = std::async (std::launch::async, [&m, region]
        {
            std::vector<float> power;
            std::lock_guard<std::mutex> guard (m.trackLock);   // no import replaces it meanwhile
            const int length = m.trackLength.load();
            // The region is clamped into the track. A start of 100 and end of 50 on a track of 80
            // give 80 to 80, which is shorter than fftSize, so the job returns empty.
            const int start = std::clamp (region.start, 0, length), end = std::clamp (region.end, start, length);
            // An empty result leaves hasReference false below, so the view shows no reference
            // curve.
            if (m.trackSerial.load() != region.track || end - start < fftSize || m.track == nullptr)
                return power;
            SpectrumWork work;
            power.resize (spectrumSize);
            averagePowerSpectrum (work, m.track, 1.0f, start, end, power.data(), nullptr);
            return power;
        });
    }

    // The live output that arrived since the last tick.
    while (true)
    {
        // Drains the tap in chunks the size of tapSamples until nothing is left.
        const int n = OutputTap_read (processor.outputTap, tapRead, tapSamples.data(), (int) tapSamples.size());
        if (n <= 0)
            break;
        liveSpectrum.add (tapSamples.data(), n);
    }
    if ((int64_t) liveSpectrum.framesTaken() == liveFramesShown)
        return;   // nothing new to draw
    // Two new frames a redraw (about 5 a second) while playing: the running average moves over
    // a second anyway, and drawing is most of what the view costs.
    if (liveFramesShown >= 0 && (int64_t) liveSpectrum.framesTaken() < liveFramesShown + 2)
        return;
    liveFramesShown = liveSpectrum.framesTaken();

    const bool hasReference = (int) referencePower.size() == spectrumSize;
    const auto& live = liveSpectrum.running();
    float deviations[matchBandCount] {}, runningDeviations[matchBandCount] {}, shift = 0.0f;
    // Per-band deviations of the live spectrum from the reference; without a reference they stay
    // at zero and are not shown.
    spectrumView.hasDeviations = hasReference && liveSpectrum.deviationsFrom (referencePower.data(), deviations);
    for (int b = 0; b < matchBandCount; ++b)
        spectrumView.deviationsDb[(size_t) b] = deviations[b];
    // The running average drawn at the reference's level over the bands the figure uses.
    if (hasReference && ! live.empty())
        matchDeviations (live.data(), nullptr, referencePower.data(), runningDeviations, &shift);

    // A power vector of the wrong size, such as an empty reference or live average, gives no
    // curve.
    auto levels = [] (const std::vector<float>& power, float offset)
    {
        std::vector<float> db;
        if ((int) power.size() == spectrumSize)
        {
            db.resize (SpectrumView::points);
            smoothedLevelsDb (power.data(), SpectrumView::lowHz, SpectrumView::highHz, SpectrumView::points, offset, db.data());
        }
        return db;
    };
    spectrumView.referenceDb = levels (referencePower, 0.0f);
    spectrumView.liveDb = levels (live, shift);
    const auto figure = figureOf (deviations);
    // The caption falls back to a prompt to play when there is a reference but no deviations, and
    // to a prompt to load a track when there is no reference.
    spectrumView.caption = spectrumView.hasDeviations
                               ? "Last 5 s of playing against the reference: worst band " + juce::String (figure.worstDb, 1)
                                     + " dB (" + matchBandName (figure.worstBand) + "), RMS " + juce::String (figure.rmsDb, 1) + " dB"
                           : hasReference ? juce::String ("Play to see your output against the reference region")
                                          : juce::String ("Load a reference track to compare against");
    spectrumView.repaint();
}
