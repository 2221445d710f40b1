#include "engine/offline_render.h"

#include <algorithm>

void prepareForDevice (NewProjectAudioProcessor& processor, double rate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

void renderInBlocks (NewProjectAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    const int length = audio.getNumSamples();
    const int step = std::max (1, blockSize);
    for (int start = 0; start < length; start += step)
    {
        // A view of the caller's samples: processBlock works on them in place.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                        std::min (step, length - start));
        processor.processBlock (block, midi);
    }
}

std::vector<float> renderMono (NewProjectAudioProcessor& processor, const float* input, int length,
                               int blockSize, int channels)
{
    juce::AudioBuffer<float> audio (std::max (1, channels), std::max (0, length));
    audio.clear();
    if (length > 0)
        audio.copyFrom (0, 0, input, length);
    renderInBlocks (processor, audio, blockSize);
    return std::vector<float> (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
}
