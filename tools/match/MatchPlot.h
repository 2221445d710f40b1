#pragma once

#include "io/SafeFile.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

class NewProjectAudioProcessor;

// The long-term spectra a match plot shows, each 4096 bins of average power.
struct MatchSpectra
{
    std::vector<float> reference;   // the reference region, as the training measured it
    std::vector<float> dry;         // the recording at the level the model hears it
    std::vector<float> matched;     // the recording played through the processor as it stands
};

// Measures the three spectra: plays the recording (44.1 kHz) through the processor with the
// model switched on, leaving the switch as it was.
MatchSpectra measureMatchSpectra (NewProjectAudioProcessor& processor, const float* recording, int count);

// Above, the three spectra 1/48-octave smoothed in dB on a log frequency axis from 40 Hz to
// 16 kHz, their levels aligned over 100 Hz - 10 kHz; below, the third-octave deviations of the
// matched output from the reference. subtitle names the fit and the setting.
juce::Image drawMatchPlot (const MatchSpectra& spectra, const juce::String& subtitle, int width = 1600, int height = 1000);

// The image as a PNG, written whole or not at all.
FileWriteResult writePng (const juce::Image& image, const juce::File& file);
