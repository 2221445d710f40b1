#include "widgets/IconButton.h"

void IconButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = 1;
    repaint();
}

void IconButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = 0;
    repaint();
}

void IconButton::mouseDown (const juce::MouseEvent&)
{
    isDown = 1;
    repaint();
}

void IconButton::mouseUp (const juce::MouseEvent&)
{
    isDown = 0;
    repaint();

    // A press dragged off the button is a cancelled click.
    if (onClick && isMouseOver (false) && isEnabled())
        onClick();
}

void IconButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool enabled = isEnabled();

    // Hover and press shrink the body slightly; a disabled button shows neither.
    const float d = ! enabled ? 0.0f : (isDown != 0 ? 1.0f : (isHovered != 0 ? 0.5f : 0.0f));

    g.setColour (enabled ? backgroundColour : standardColors::grey (0.167f));
    g.fillRoundedRectangle (d, d, w - 2.0f * d, h - 2.0f * d, cornerSize);

    g.setOpacity (enabled ? 1.0f : 0.4f);

    if (imageData != nullptr && imageDataSize > 0)
    {
        const auto image = juce::ImageCache::getFromMemory (imageData, imageDataSize);

        if (image.isValid())
            g.drawImage (image, juce::Rectangle<float> (w - h, 0.0f, h, h), juce::RectanglePlacement::stretchToFit);
    }

    g.setColour (standardColors::grey (enabled ? 0.8f : 0.4f));
    g.setFont (standardColors::font (18.0f));
    g.drawFittedText (text, 0, 0, getWidth() - getHeight(), getHeight(), juce::Justification::centredRight, 1);
}
