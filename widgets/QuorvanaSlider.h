#pragma once

#include "widgets/CustomSlider.h"

// A CustomSlider under a title line ("Title: 37%") with a label under each end.
class QuorvanaSlider : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    QuorvanaSlider();

    std::function<void()> onValueChange;
    CustomSlider slider;   // its value is the widget's value
    juce::String leftLabel;
    juce::String rightLabel;
    juce::String title;

    // Title line as painted: the percentage while enabled, "--" while disabled unless the value
    // is to stay in view (greyed), as a switched-off model's settings do.
    juce::String getTitleText() const;
    void showValueWhenDisabled (bool show) { slider.showValueWhenDisabled = show; }

    // The bar shows the widget's tooltip too.
    void setTooltip (const juce::String& tip) override;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvanaSlider)
};
