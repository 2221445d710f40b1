#pragma once

#include "widgets/standardColors.h"

#include <array>
#include <vector>

// Long-term spectra on a log-frequency axis, 40 Hz to 16 kHz: the reference region (grey) and
// the live output (orange), levels aligned; below them the live output's third-octave
// deviations from the reference, 100 Hz to 10 kHz, as bars coloured by size (within 1 dB
// green, 2 dB amber, more red). The owner writes the data in before a repaint; an empty curve
// is not drawn.
class SpectrumView : public juce::Component
{
public:
    SpectrumView() = default;

    static constexpr double lowHz = 40.0, highHz = 16000.0;
    static constexpr int points = 160;   // curve points, evenly spaced on the log axis
    static constexpr int bands = 21;     // 100 Hz ... 10 kHz

    std::vector<float> referenceDb, liveDb;   // points each, or empty
    std::array<float, bands> deviationsDb {};
    bool hasDeviations = false;
    juce::String caption;   // a line above the bars, e.g. the worst band

    static juce::Colour barColour (float db);
    float xOf (double hz) const;   // where a frequency lies across the view

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
