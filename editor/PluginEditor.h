#pragma once

#include "analysis/QuorvanaThread.h"
#include "analysis/live_spectrum.h"
#include "analysis/register_watch.h"
#include "editor/EditorLook.h"
#include "editor/Guidance.h"
#include "editor/Messages.h"
#include "editor/TonesMenu.h"
#include "engine/PluginProcessor.h"
#include "io/LoadTrackThread.h"
#include "widgets/IconButton.h"
#include "widgets/QuorvanaSlider.h"
#include "widgets/SpectrumView.h"
#include "widgets/StatusLine.h"
#include "widgets/VolumeWidget.h"
#include "widgets/ZiduDavRecordUI.h"
#include "widgets/trackViewer.h"
#include "widgets/vuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <future>

// The main window: lays out the widgets, turns their callbacks into engine changes, starts the
// processor's imports and trainings, and polls the engine every 20 ms. Everything it shows is
// laid out once at 650 x 282 on a canvas that is scaled as one to the window's size, 100 % to
// 200 % at a fixed aspect ratio, so images, fonts and hit areas all follow.
class NewProjectAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Slider::Listener,
                                       public juce::Timer
{
public:
    explicit NewProjectAudioProcessorEditor (NewProjectAudioProcessor&);
    ~NewProjectAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override {}
    void timerCallback() override;

    static constexpr int RECORD_LIMIT = vq::recordingCapacity;
    static constexpr int designWidth = 650, designHeight = 282;
    static constexpr int spectrumHeight = 190;   // added below while the spectrum view is open
    static constexpr int maxScalePercent = 200;

    // The canvas's scale: 1 at 650 x 282, 2 at 1300 x 564.
    float getContentScale() const;
    // What the status area says now (the engine's state, the last export).
    StatusText currentStatus() const;

    // Opens or closes the spectrum view below the controls; the window grows or shrinks by its
    // height at the same scale.
    void setSpectrumOpen (bool open);
    bool isSpectrumOpen() const { return spectrumOpen; }

    // Where the track chooser's completion lands; public so tests can play the user's choice.
    void trackChosen (const juce::File& file);
    // The track chooser's pattern: every extension the import's formats decode.
    static juce::String trackFilePattern (const juce::AudioFormatManager& formats);
    // Opens the question or message of a pending popup, if any, centred on the window.
    void takePopup();

    // The window's popups: the engine's notices in words, and the window's own messages.
    PopupSlots popups;

    NewProjectAudioProcessor& processor;

    // Everything the window shows, in 650 x 282 coordinates; resized() scales it.
    class Canvas : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> onPaint;
        void paint (juce::Graphics& g) override
        {
            if (onPaint)
                onPaint (g);
        }
    };

    EditorLook look;   // before every component that draws with it
    Canvas canvas;
    IconButton loadButton;
    vuMeter inputMeter;
    vuMeter outputMeter;
    trackViewer trackView;
    juce::ComboBox channelBox;   // a stereo reference's signal, over the start of the track's title
    QuorvanaSlider distortionSlider;
    QuorvanaSlider detailSlider;
    VolumeWidget outputVolumeWidget;
    IconButton modelToggleButton;
    IconButton recordButton;
    IconButton exportButton;
    IconButton spectrumButton;
    IconButton tonesButton;
    TonesMenu tonesMenu { processor, *this, tonesButton };
    SpectrumView spectrumView;
    LoadTrackThread& loadTrackThread;   // the processor's: they work on with the window closed
    QuorvanaThread& trainingThread;
    ZiduDavRecordUI recordStatus;
    StatusLine statusLine;   // the status area's words while nothing records or trains
    StatusLine latencyLine;  // the standalone's round trip, under the power button
    std::unique_ptr<juce::FileChooser> fileChooser;
    // A child of the canvas, so tooltips scale with the window.
    juce::TooltipWindow tooltipWindow { &canvas, 700 };

    // The export's choice of file; the application asks with a save dialog.
    std::function<void (std::function<void (const juce::File&)>)> chooseExportFile;

private:
    // Construction: each group of controls and what its callbacks change in the engine.
    void wireTrackControls();
    void wireModelControls();
    void wireRecordAndExport();

    // The layout, once; then at every paint each group of widgets copies what it shows from
    // the engine.
    void layOut();
    void paintCanvas (juce::Graphics&);
    void showTrack();
    void showTrackChannel (bool hasTrack);
    void showModelControls();
    void showRecordButton();
    void showRecordStatus();
    void showStatus();
    void showLatency();

    void loadTrack();
    void startTraining();
    void exportWithConfirmation();
    void confirmSaved (const juce::File& written);

public:
    // The missing-reference popup: names the file and offers to locate it.
    void askToLocateReference();
    // Where the locate dialog's choice lands; public so tests can play it.
    void referenceLocated (const juce::File& file);

private:

    uint32_t shownTrackSerial = 0;   // the track whose waveform the viewer has
    int shownChannelId = 0;          // the channel box's item for the loaded track's signal
    uint32_t seenLimitedBlocks = 0;  // the safety stage's count when the output meter last looked

    // The spectrum view's data: the live output from the processor's tap, and the reference
    // region's spectrum, measured off the message thread whenever the region changes.
    bool spectrumOpen = false;
    LiveSpectrum liveSpectrum;
    uint32_t tapRead = 0;
    std::vector<float> tapSamples = std::vector<float> (OutputTap::size);
    std::vector<float> referencePower;
    struct RegionKey
    {
        uint32_t track = 0;
        int start = -1, end = -1;
        bool operator== (const RegionKey& o) const { return track == o.track && start == o.start && end == o.end; }
    } measuredRegion, measuringRegion;
    std::future<std::vector<float>> referenceJob;
    int64_t liveFramesShown = -1;   // the live spectrum's frame count the view last drew
    void updateSpectrum();
    int canvasHeight() const { return designHeight + (spectrumOpen ? spectrumHeight : 0); }
    // What the recording has heard: since when nothing playable came in, and when the count of
    // recorded samples last moved (no callbacks: no device).
    InputSilence inputSilence = InputSilence::none;
    juce::uint32 silentSince = 0, countMovedAt = 0;
    int lastRecordedCount = -1;
    void listenForSilence();
    juce::uint32 limitLightUntil = 0;
    uint32_t shownModelSerial = ~0u; // the model whose match map shownMap holds
    std::unique_ptr<MatchMap> shownMap = std::make_unique<MatchMap>();   // ready: the model has figures
    // The region's notes and the take's against them, read on the watch's own thread.
    RegisterWatch registerWatch { processor.model };
    bool shownInSample = false;   // shownMap is the figure on the take the model was trained on
    juce::String lastExportName;     // shown in the status area for a while after an export
    juce::String lastExportFolder;
    juce::uint32 lastExportTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessorEditor)
};
