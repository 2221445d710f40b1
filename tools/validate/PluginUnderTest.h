#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// A plug-in in an installed-layout bundle (NAME.vst3 or NAME.lv2), loaded through JUCE's own
// hosting as a DAW would load it.
struct PluginUnderTest
{
    explicit PluginUnderTest (juce::AudioPluginFormatManager& f) : formats (f) {}

    juce::AudioPluginFormatManager& formats;
    juce::AudioPluginFormat* format = nullptr;
    juce::PluginDescription description;
    juce::MemoryBlock modelState;   // a processor state to load first (--state); may be empty

    bool isLv2() const { return format != nullptr && format->getName() == "LV2"; }
    // A new instance, with the model state loaded unless asked for a bare one.
    std::unique_ptr<juce::AudioPluginInstance> open (double rate = 44100.0, int block = 512, bool withModel = true) const;
};

// Finds the one plug-in in a bundle. On failure returns false with the reason in error.
bool findPlugin (const juce::File& bundle, PluginUnderTest& plugin, juce::String& error);

// The processor's own state blob as this format's host state carries it, and back again (an
// empty block when the host state holds none).
juce::MemoryBlock wrapProcessorState (juce::AudioPluginInstance& instance, const PluginUnderTest& plugin,
                                      const juce::MemoryBlock& blob);
juce::MemoryBlock unwrapProcessorState (const PluginUnderTest& plugin, const juce::MemoryBlock& hostState);

// Hosting helpers. Everything runs on the message thread unless a check starts threads itself.
void prepare (juce::AudioPluginInstance& instance, double rate, int maxBlock);
// Runs the message loop for a while: plug-ins apply parameter and state changes off the audio thread.
void pumpMessages (int milliseconds);
// Feeds silence for a while and runs the message loop, so changes made so far have landed.
void settle (juce::AudioPluginInstance& instance, double rate);

// A deterministic test signal: a few partials and noise, peaking near 0.5.
std::vector<float> testSignal (int length, double rate);

// Plays input on the first input channel (the others silent) through processBlock, cutting
// the blocks from the sizes given in turn; returns every output channel.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const std::vector<float>& input,
                                 const std::vector<int>& blockSizes, bool bypassed = false);

bool allFinite (const juce::AudioBuffer<float>& audio);
float peakOf (const juce::AudioBuffer<float>& audio);
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
