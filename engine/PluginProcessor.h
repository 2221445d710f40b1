#pragma once

#include "engine/quorvana.h"
#include "engine/rate_conversion.h"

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

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The window lives in a library of its own; the application installs its factory so the
    // engine builds and runs without any window code.
    using EditorFactory = juce::AudioProcessorEditor* (*) (NewProjectAudioProcessor&);
    static EditorFactory editorFactory;

    // One 16-sample frame of the live path at 44.1 kHz: meters, capture, chain, output choice.
    void renderFrame (const float* x, float* y) noexcept;

    Quorvana model;
    juce::dsp::Oversampling<float> oversampler;
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    // Device rate <-> 44.1 kHz around renderFrame: queue, rings and both interpolators.
    RateConverter conversion;

    // Delay of the live path's conversion from device input to device output, in device samples
    // (the chain's own delays come on top).
    double getConversionLatency() const noexcept { return RateConverter_latency (conversion); }

private:
    bool chainIsFinite (const float* frameOut) const noexcept;
    void clearChainState() noexcept;   // every filter state, the FIR ring and the oversampler
    void processInternal (juce::AudioBuffer<float>& buffer, int n, int numIn, int numOut) noexcept;

    // Made once: the oversampler's input frame, so the audio thread never allocates.
    juce::AudioBuffer<float> frameBuffer { 1, vq::frameSize };

    JUCE_DECLARE_WEAK_REFERENCEABLE (NewProjectAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};
