#include "widgets/CustomSlider.h"

void CustomSlider::mouseDown (const juce::MouseEvent& e) { setFromPointer (e); }
void CustomSlider::mouseDrag (const juce::MouseEvent& e) { setFromPointer (e); }
void CustomSlider::mouseUp (const juce::MouseEvent& e)   { setFromPointer (e); }

void CustomSlider::setFromPointer (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    value = juce::jlimit (0.0f, 1.0f, (float) e.x / (float) getWidth());

    if (onValueChange)
        onValueChange();

    repaint();
}

void CustomSlider::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (standardColors::grey (0.167f));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);

    const bool enabled = isEnabled();
    const float fill = enabled || showValueWhenDisabled ? juce::jmax (0.0f, value * w) : 0.0f;
    g.setColour (enabled ? juce::Colours::orange : standardColors::grey (0.4f));
    g.fillRoundedRectangle (0.0f, 0.0f, fill, h, h / 2.0f);
}
