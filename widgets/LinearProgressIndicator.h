#pragma once

#include "widgets/standardColors.h"

// Indeterminate progress bar: an orange dash sweeping left to right about once a second.
// It restarts at the left each time it is shown.
class LinearProgressIndicator : public juce::Component,
                                private juce::Timer
{
public:
    LinearProgressIndicator();
    ~LinearProgressIndicator() override;

    float phase = 0.0f;   // dash start as a fraction of the width

    // One 20 ms animation step; repaints.
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinearProgressIndicator)
};
