#pragma once

#include "engine/PluginProcessor.h"

#include <vector>

// The live path at 44.1 kHz, one 512-sample block at a time, input on the first channel, as the
// tool's rendering plays a recording. Returns the first output channel.
inline std::vector<float> renderLive (NewProjectAudioProcessor& processor, const std::vector<float>& input)
{
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (size_t start = 0; start + 512 <= input.size(); start += 512)
    {
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + start, 512);
        processor.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    return out;
}
