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

    g.setColour (standardColors::grey (0.8f));
    const float dx = (w - 128.0f) / 15.0f + 8.0f;

    for (int i = 0; i < 16; ++i)
    {
        const float bh = (scale * h - 10.0f) * bars[i] + 10.0f;
        g.fillRoundedRectangle ((float) i * dx, (h - bh) * 0.5f, 8.0f, bh, 4.0f);
    }

    if (trainingMode == 0)
        return;

    const float bx = (w - 120.0f) * 0.5f;
    const float by = (h - 26.0f) * 0.5f;

    g.setColour (standardColors::grey (0.8f));
    g.fillRoundedRectangle (bx - 2.0f, by - 2.0f, 124.0f, 30.0f, 5.0f);
    g.setColour (standardColors::grey (0.08f));
    g.fillRoundedRectangle (bx, by, 120.0f, 26.0f, 3.0f);

    g.setColour (standardColors::grey (0.5f));
    g.setFont (standardColors::font (16.0f));
    g.drawFittedText ("Training Model..", (int) bx, (int) by + 1, 120, 26, juce::Justification::centredTop, 1);

    g.setColour (standardColors::grey (0.4f));
    g.fillRoundedRectangle (bx + 4.0f, by + 20.0f, 112.0f, 2.0f, 1.0f);
    g.setColour (juce::Colours::orange);
    g.fillRoundedRectangle (bx + 4.0f, by + 20.0f, progress * 112.0f, 2.0f, 1.0f);
}
