#pragma once

#include "analysis/QuorvanaThread.h"
#include "editor/Messages.h"
#include "engine/PluginProcessor.h"
#include "io/LoadTrackThread.h"
#include "widgets/IconButton.h"
#include "widgets/QuorvanaSlider.h"
#include "widgets/VolumeWidget.h"
#include "widgets/ZiduDavRecordUI.h"
#include "widgets/trackViewer.h"
#include "widgets/vuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The main window: lays out the widgets, turns their callbacks into engine changes, starts the
// processor's imports and trainings, and polls the engine every 20 ms.
class NewProjectAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Slider::Listener,
                                       public juce::Timer
{
public:
    explicit NewProjectAudioProcessorEditor (NewProjectAudioProcessor&);
    ~NewProjectAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override {}
    void sliderValueChanged (juce::Slider*) override {}
    void timerCallback() override;

    static constexpr int RECORD_LIMIT = vq::recordingCapacity;

    // Where the track chooser's completion lands; public so tests can play the user's choice.
    void trackChosen (const juce::File& file);
    // The track chooser's pattern: every extension the import's formats decode.
    static juce::String trackFilePattern (const juce::AudioFormatManager& formats);
    // Opens the question or message of a pending popup, if any, centred on the window.
    void takePopup();

    // The window's popups: the engine's notices in words, and the window's own messages.
    PopupSlots popups;

    NewProjectAudioProcessor& processor;
    IconButton loadButton;
    vuMeter inputMeter;
    vuMeter outputMeter;
    trackViewer trackView;
    QuorvanaSlider distortionSlider;
    QuorvanaSlider detailSlider;
    VolumeWidget outputVolumeWidget;
    IconButton modelToggleButton;
    IconButton recordButton;
    IconButton exportButton;
    LoadTrackThread& loadTrackThread;   // the processor's: they work on with the window closed
    QuorvanaThread& trainingThread;
    ZiduDavRecordUI recordStatus;
    std::unique_ptr<juce::FileChooser> fileChooser;

    // The export's choice of file; the application asks with a save dialog.
    std::function<void (std::function<void (const juce::File&)>)> chooseExportFile;

private:
    // Construction: each group of controls and what its callbacks change in the engine.
    void wireTrackControls();
    void wireModelControls();
    void wireRecordAndExport();

    // Painting: the layout, then each group of widgets copies what it shows from the engine.
    void layOut();
    void showTrack();
    void showModelControls();
    void showRecordButton();
    void showRecordStatus();

    void loadTrack();
    void startTraining();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessorEditor)
};
