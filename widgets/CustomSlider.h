#pragma once

#include "widgets/standardColors.h"

#include <functional>

// Bare horizontal bar: a dark rounded track with an orange fill up to `value` (0..1).
// A press jumps to the pointer and a drag follows it; there is no thumb and no text.
class CustomSlider : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    CustomSlider() = default;

    std::function<void()> onValueChange;
    float value = 0.33f;   // writing it neither calls onValueChange nor repaints
    bool showValueWhenDisabled = false;   // disabled: a greyed fill instead of none

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    void setFromPointer (const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSlider)
};
