#pragma once

#include "engine/PluginProcessor.h"

#include <vector>

// The one headless player: the tool, the tests and the benchmarks drive the processor through
// these exactly as an audio device would.

// Tells the processor the device's rate and block size, then prepares it.
void prepareForDevice (NewProjectAudioProcessor& processor, double rate, int blockSize);

// Plays the buffer through processBlock in place, in blocks of blockSize (the last one may be
// shorter). No allocation per block, so a caller on an audio thread may use it too.
void renderInBlocks (NewProjectAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize);

// A mono signal on the first of `channels` inputs (the others silent), rendered in blocks;
// returns the first output channel.
std::vector<float> renderMono (NewProjectAudioProcessor& processor, const float* input, int length,
                               int blockSize, int channels = 2);
