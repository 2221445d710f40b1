#pragma once

#include "analysis/QuorvanaThread.h"
#include "engine/oversampler.h"
#include "engine/bypass_delay.h"
#include "engine/input_fold.h"
#include "engine/quorvana.h"
#include "engine/output_tap.h"
#include "engine/rate_conversion.h"
#include "engine/safety_limiter.h"
#include "engine/saved_state.h"
#include "io/LoadTrackThread.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

// The plug-in the host (or the standalone wrapper) creates: it owns the engine state and runs
// the live path, converting the device rate to 44.1 kHz frames and back.
class NewProjectAudioProcessor : public juce::AudioProcessor
{
public:
    NewProjectAudioProcessor();
    ~NewProjectAudioProcessor() override;

    const juce::String getName() const override { return "Vandrel Quorvana"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // The input as late as the processed sound, so bypassing keeps the host's timing.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        BypassDelay_process (bypassDelay, buffer, getTotalNumInputChannels(), getTotalNumOutputChannels(),
                             getLatencySamples(), conversion.samplesIn);
    }
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    // The player's work: the trained model, parameters, switches, region and reference file.
    // A blob that cannot be read whole changes nothing and says so through the notices.
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int size) override;

    // The session as getStateInformation saves it, and a saved tone put in its place: as a restore
    // does (a recording or training stops, a missing reference is reported), keeping the window's
    // scale. The tone's name stays the session's until another model comes.
    SavedState captureSession();
    void loadTone (const SavedState& tone);
    void setToneName (const juce::String& name, int64_t date);   // the model now is this tone
    juce::String currentToneName() const;
    // The session's reference while it is not in the model and no import brings it (moved,
    // changed or unreadable); empty otherwise. Kept up to date by the service tick.
    TrackFileInfo missingReference() const;
    // The player's answer to a missing reference: imported as the session's, with its region when
    // the file has the saved length; a file that fails says why, as an import does.
    void locateReference (const juce::File& file);
    // The window's last scale (1..2; 0 before any window), saved with the session and given to
    // the next window.
    std::atomic<float> windowScale { 0.0f };

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The window lives in a library of its own; the application installs its factory so the
    // engine builds and runs without any window code.
    using EditorFactory = juce::AudioProcessorEditor* (*) (NewProjectAudioProcessor&);
    static EditorFactory editorFactory;

    // One 16-sample frame of the live path at 44.1 kHz: meters, capture, chain, output choice.
    void renderFrame (const float* x, float* y) noexcept;

    // Background work of the plug-in, with or without its window: importing a track (a later
    // choice stops the running import and starts once it has), and the record button's jobs.
    void importTrack (const juce::File& file, vq::ChannelChoice channel = vq::ChannelChoice::automatic);
    // The player's choice of the loaded stereo track's signal: the file is imported again as
    // that signal (on the import thread), keeping the region. Nothing while no track is loaded.
    void chooseTrackChannel (vq::ChannelChoice channel);
    void startTrainingJob();
    // Names this reference and region in every save until a track reaches the model, as for a
    // restored session whose reference is missing: the tool's saved model, used without its track.
    void keepReference (const TrackFileInfo& track, int regionStart, int regionEnd, int trackLength = 0);
    bool isImporting() const { return loadTrackThread.isThreadRunning() || hasPendingImport(); }

    // Host parameters, on the window's 0..1 scales; the window and the engine stay in step with them.
    juce::AudioParameterFloat* distortionParameter = nullptr;
    juce::AudioParameterFloat* detailParameter = nullptr;
    juce::AudioParameterFloat* volumeParameter = nullptr;
    juce::AudioParameterBool* modelParameter = nullptr;
    // One pass of what the service thread does on a change; public so tests can step it.
    void serviceTick();
    std::atomic<uint32_t> serviceLooks { 0 };   // the service thread's passes so far

    Quorvana model;
    LoadTrackThread loadTrackThread;
    QuorvanaThread trainingThread;
    // 16x around the waveshaper: four 2x half-band stages, transition widths and stop-band levels.
    static constexpr HalfBandDesign oversamplingStages[4] = { { 0.06f, -70.0f, 0.075f, -60.0f },
                                                              { 0.12f, -62.0f, 0.15f, -52.0f },
                                                              { 0.12f, -54.0f, 0.15f, -44.0f },
                                                              { 0.12f, -46.0f, 0.15f, -36.0f } };
    Oversampler oversampler;
    std::atomic<bool> limitOutput { true };   // off only to check a model's own bounds
    SafetyLimiter outputLimiter;               // the audio thread's, at the device rate
    InputFold inputFold;                       // the audio thread's: two inputs into one
    BypassDelay bypassDelay;                   // the audio thread's, while the host bypasses
    // Blocks in which the safety stage turned the output down; the output meter lights on a change.
    std::atomic<uint32_t> limitedBlocks { 0 };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    OutputTap outputTap;   // the live output for the window's spectrum view, while it is open
    // Device rate <-> 44.1 kHz around renderFrame: queue, rings and both interpolators.
    RateConverter conversion;

    // Delay of the live path's conversion from device input to device output, in device samples
    // (the safety stage's look-ahead and the chain's own delays come on top).
    double getConversionLatency() const noexcept { return RateConverter_latency (conversion); }
    // What the model chain adds at 44.1 kHz; the dry input and the track are delayed to match.
    int getChainDelay() const noexcept { return alignDelay; }

private:
    struct ControlPositions
    {
        float distortion, detail, volume;
        bool model;
        bool operator!= (const ControlPositions& o) const
        {
            return distortion != o.distortion || detail != o.detail || volume != o.volume || model != o.model;
        }
    };
    ControlPositions parameterPositions() const;
    ControlPositions enginePositions() const;
    void pushPositionsToHost (const ControlPositions& positions);
    void syncParameters();
    bool hasPendingImport() const;
    void startPendingImport();
    void stopBackgroundWork();

    // Host parameter changes reach the engine from here, never from the audio thread. It sleeps
    // until model.controlsChanged is posted (the host's changes, the window's, the audio thread
    // seeing the engine move) and looks every 10 ms only while an import or a training runs or
    // shortly after a change, so bursts of automation collapse into one redesign per look and an
    // idle instance never wakes.
    class ServiceThread : public juce::Thread
    {
    public:
        explicit ServiceThread (NewProjectAudioProcessor& p) : juce::Thread ("QuorvanaService"), owner (p) {}
        void run() override;

    private:
        NewProjectAudioProcessor& owner;
    };
    bool hasBackgroundWork() const;

    // Host changes arrive on whatever thread the host sets them from, the audio thread included.
    struct HostChanges : juce::AudioProcessorParameter::Listener
    {
        explicit HostChanges (WakeSignal& w) : wake (w) {}
        void parameterValueChanged (int, float) override { wake.post(); }
        void parameterGestureChanged (int, bool) override {}
        WakeSignal& wake;
    };
    HostChanges hostChanges { model.controlsChanged };
    // What the audio thread last saw of the engine's controls; a change wakes the service thread
    // (the window and a training move them without telling the processor).
    float seenVolume = 1.0f, seenDrive = 1.0f;
    int32_t seenEnabled = 1;
    void noticeEngineChanges() noexcept;

    mutable std::mutex serviceLock;   // service ticks, state restores and import starts; never audio
    juce::File pendingTrackFile;
    vq::ChannelChoice pendingChannel = vq::ChannelChoice::automatic;
    bool pendingRechannel = false;   // the pending import is the loaded track as another signal
    ControlPositions lastParameters {}, lastEngine {};
    // The reference the session names while the model may not hold it: a restored one still
    // importing, missing or refused, and the one before an import while that import runs. It
    // stands until a track reaches the model (trackSerial moves on) and no import runs.
    TrackFileInfo heldTrack;
    int heldRegionStart = 0, heldRegionEnd = 0, heldLength = 0;
    uint32_t heldSerial = 0;
    void holdReference (const TrackFileInfo& track, int regionStart, int regionEnd, int length);
    bool holdsReference() const;
    void restoreSession (const SavedState& state, bool isTone);
    void updateMissingReference();
    mutable std::mutex missingLock;   // only around missingTrack, so the window never waits
    TrackFileInfo missingTrack;
    // The tone the session's model is: its name and date while modelSerial stays at toneSerial.
    juce::String toneName;
    int64_t toneDate = 0;
    uint32_t toneSerial = 0;
    ServiceThread service { *this };

    bool chainIsFinite (const float* frameOut) const noexcept;
    void clearChainState() noexcept;   // every filter state, the FIR ring and the oversampler
    void processInternal (juce::AudioBuffer<float>& buffer, int n, int numIn, int numOut) noexcept;

    // Dry input, track sample and whether the track was playing, delayed by the chain's own
    // delay (the oversampler's filters and the FIR's one sample).
    static constexpr int alignSize = 256, alignMask = alignSize - 1;
    float alignRing[alignSize][3] {};
    int alignWrite = 0;
    int alignDelay = 0;
    void updateLatency() noexcept;
    void resetConversion (double rate) noexcept;

    // Whether the model or the track sounded in a recent frame, so the safety stage guards the
    // device samples made from it: frames wait in the output ring and the interpolator's history
    // before they leave, for far fewer internal samples than this.
    static constexpr int guardSpan = 128;
    int guardLeft = 0;
    bool soundedInBlock = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NewProjectAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};
