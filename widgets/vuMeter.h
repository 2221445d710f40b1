#pragma once

#include "widgets/standardColors.h"

// Vertical level meter over -60..0 dB, green turning red towards full scale. `level` is a
// linear amplitude that already comes from a peak follower, so the meter has no ballistics.
class vuMeter : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    vuMeter() = default;

    float level = 0.0f;
    bool holding = false;   // lights the top red: the output is being held under full scale
    bool showTarget = false;   // marks the peaks to aim for when recording: -18 to -6 dBFS

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (vuMeter)
};
