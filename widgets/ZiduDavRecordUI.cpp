#include "widgets/ZiduDavRecordUI.h"

#include <cmath>

ZiduDavRecordUI::ZiduDavRecordUI()
{
    startTimer (50);
}

ZiduDavRecordUI::~ZiduDavRecordUI()
{
    stopTimer();
}

void ZiduDavRecordUI::timerCallback()
{
    for (int i = 0; i < 15; ++i)
        bars[i] = bars[i + 1];

    // Four incommensurate periods (about 1.28, 0.86, 0.55 and 0.42 s) keep the pulse from repeating.
    const float a = 6.28f * phase;
    float sum = (std::sin (0.78f * a) + 1.0f) * 0.5f;
    sum += (std::sin (1.16f * a) + 1.0f) * 0.5f;
    sum += (std::sin (1.832f * a) + 1.0f) * 0.5f;
    sum += (std::sin (2.36f * a) + 1.0f) * 0.5f;
    bars[15] = sum * 0.25f;

    phase += 0.05f;
}

juce::String ZiduDavRecordUI::boxText() const
{
    if (caption.isNotEmpty())
        return caption;
    return trainingMode == 1 ? juce::String ("Training Model..") : juce::String();
}

juce::Rectangle<float> ZiduDavRecordUI::boxArea (const juce::String& text) const
{
    // Sized to its text with room on every side, and kept inside the strip, frame included.
    const auto w = (float) getWidth();
    const float bw = juce::jmin (w - 4.0f, std::ceil (standardColors::textWidth (captionFont(), text)) + 20.0f);
    return { std::round ((w - bw) * 0.5f) + 0.5f, 2.5f, bw, (float) getHeight() - 5.0f };
}

void ZiduDavRecordUI::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (juce::Colours::orange.withAlpha ((juce::uint8) 0x2B));

    if (trainingMode == 0)
        g.fillRoundedRectangle (0.0f, 0.0f, w * progress, h, 9.0f);

    // Bars span 10 px at -60 dB up to the full height at 0 dB.
    const float db = level > 0.001f ? 20.0f * std::log10 (level) + 60.0f : 0.0f;
    const float scale = trainingMode == 1 ? 1.0f : db / 60.0f;

    // The box's words get room: bars it would cut into are left out, not sliced.
    const auto text = boxText();
    const auto box = text.isNotEmpty() ? boxArea (text) : juce::Rectangle<float>();
    const auto keepClear = box.expanded (5.0f, 0.0f);

    g.setColour (standardColors::grey (0.8f));
    const float dx = (w - 128.0f) / 15.0f + 8.0f;

    for (int i = 0; i < 16; ++i)
    {
        const float x = (float) i * dx;
        if (! box.isEmpty() && x + 8.0f > keepClear.getX() && x < keepClear.getRight())
            continue;
        const float bh = (scale * h - 10.0f) * bars[i] + 10.0f;
        g.fillRoundedRectangle (x, (h - bh) * 0.5f, 8.0f, bh, 4.0f);
    }

    if (text.isNotEmpty())
        paintCaptionBox (g, text, box, trainingMode == 1);
}

void ZiduDavRecordUI::paintCaptionBox (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                                       bool withProgress) const
{
    g.setColour (standardColors::grey (0.8f));
    g.fillRoundedRectangle (box.expanded (2.0f), 5.0f);
    g.setColour (standardColors::grey (0.08f));
    g.fillRoundedRectangle (box, 3.0f);

    // The words above the progress line, or centred in the box without one.
    g.setColour (standardColors::grey (0.5f));
    g.setFont (captionFont());
    const auto textArea = withProgress ? box.withTrimmedTop (1.0f).withTrimmedBottom (6.0f) : box;
    g.drawFittedText (text, textArea.toNearestInt(), juce::Justification::centred, 1);

    if (! withProgress)
        return;
    const float track = box.getWidth() - 12.0f;
    const float y = box.getBottom() - 5.0f;
    g.setColour (standardColors::grey (0.4f));
    g.fillRoundedRectangle (box.getX() + 6.0f, y, track, 2.0f, 1.0f);
    g.setColour (juce::Colours::orange);
    g.fillRoundedRectangle (box.getX() + 6.0f, y, juce::jlimit (0.0f, 1.0f, progress) * track, 2.0f, 1.0f);
}
