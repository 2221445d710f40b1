#include "widgets/QuorvanaSlider.h"

#include <cmath>

QuorvanaSlider::QuorvanaSlider()
{
    slider.onValueChange = [this]
    {
        if (onValueChange)
            onValueChange();
    };
    addAndMakeVisible (slider);
}

juce::String QuorvanaSlider::getTitleText() const
{
    if (! isEnabled() && ! slider.showValueWhenDisabled)
        return title + ": --";

    // std::round takes halves away from zero: 0.125 reads 13%.
    return title + ": " + juce::String ((int) std::round (slider.value * 100.0f)) + "%";
}

void QuorvanaSlider::setTooltip (const juce::String& tip)
{
    SettableTooltipClient::setTooltip (tip);
    slider.setTooltip (tip);
}

void QuorvanaSlider::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool enabled = isEnabled();

    slider.setBounds (5, h - 17, w - 10, 12);

    g.setColour (standardColors::grey (enabled ? 0.8f : 0.4f));
    g.setFont (standardColors::font (20.0f));
    g.drawFittedText (getTitleText(), 5, h - 42, w - 10, 20, juce::Justification::centred, 1);

    // The end labels sit on the title line's bottom edge, one at each end.
    const auto labelColour = standardColors::grey (enabled ? 0.5f : 0.4f);
    g.setColour (labelColour);
    g.setFont (standardColors::font (14.0f));
    g.drawFittedText (leftLabel, 5, h - 36, w - 10, 14, juce::Justification::bottomLeft, 1);
    g.setColour (labelColour);
    g.setFont (standardColors::font (14.0f));
    g.drawFittedText (rightLabel, 5, h - 36, w - 10, 14, juce::Justification::bottomRight, 1);
}
