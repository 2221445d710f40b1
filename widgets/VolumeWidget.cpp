#include "widgets/VolumeWidget.h"

#include "BinaryData.h"

VolumeWidget::VolumeWidget()
{
    bar.value = 0.5f;

    plusButton.imageData = BinaryData::plus_png;
    plusButton.imageDataSize = BinaryData::plus_pngSize;
    plusButton.cornerSize = 3.0f;
    plusButton.onClick = [this] { step (0.025f); };
    addAndMakeVisible (plusButton);

    minusButton.imageData = BinaryData::minus_png;
    minusButton.imageDataSize = BinaryData::minus_pngSize;
    minusButton.cornerSize = 3.0f;
    minusButton.onClick = [this] { step (-0.025f); };
    addAndMakeVisible (minusButton);

    bar.onValueChange = [this]
    {
        if (onChange)
            onChange();
        repaint();
    };
    addAndMakeVisible (bar);
}

void VolumeWidget::step (float delta)
{
    // One step is 0.6 dB on the owner's 24 dB scale; the limits are hit exactly.
    stepValue = delta > 0.0f ? juce::jmin (stepValue + delta, 1.0f) : juce::jmax (stepValue + delta, 0.0f);
    bar.value = juce::jlimit (0.0f, 1.0f, stepValue);
    bar.repaint();

    if (onChange)
        onChange();

    repaint();
}

void VolumeWidget::setTooltip (const juce::String& tip)
{
    SettableTooltipClient::setTooltip (tip);
    plusButton.setTooltip (tip);
    minusButton.setTooltip (tip);
    bar.setTooltip (tip);
}

void VolumeWidget::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const bool enabled = isEnabled();

    g.setOpacity (enabled ? 1.0f : 0.4f);

    const float ih = h - 6.0f;
    const float iw = 2.0f * ih / 3.0f;
    const auto icon = juce::ImageFileFormat::loadFrom (BinaryData::levelBars_png, (size_t) BinaryData::levelBars_pngSize);

    if (icon.isValid())
        g.drawImage (icon, juce::Rectangle<float> (0.0f, 0.0f, iw, ih), juce::RectanglePlacement::stretchToFit);

    const int side = (int) ((h - 15.0f) * 0.5f);
    const int xb = (int) iw + 3;

    plusButton.setBounds (xb, 3, side, side);
    minusButton.setBounds (xb, (int) (6.0f + (h - 15.0f) * 0.5f), side, side);
    plusButton.setEnabled (enabled);
    minusButton.setEnabled (enabled);

    preferredWidth = (h - 15.0f) * 0.5f + iw + 3.0f;

    bar.setBounds (0, (int) (h - 6.0f), (int) preferredWidth, 6);
    bar.setEnabled (enabled);
}
