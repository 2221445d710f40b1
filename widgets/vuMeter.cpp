#include "widgets/vuMeter.h"

#include <cmath>

namespace
{

juce::Colour colourForDb (float db)
{
    if (db > -3.0f)
        return juce::Colours::red;

    if (db > -12.0f)
    {
        // Squared, so the colour stays near green until the last few dB before the red zone.
        const float t = std::pow ((db + 12.0f) / 9.0f, 2.0f);
        const auto mix = [t] (juce::uint8 fromGreen, juce::uint8 fromRed)
        {
            return (juce::uint8) (int) ((float) fromGreen * (1.0f - t) + (float) fromRed * t);
        };
        const auto green = juce::Colours::green;
        const auto red = juce::Colours::red;
        return juce::Colour (mix (green.getRed(), red.getRed()),
                             mix (green.getGreen(), red.getGreen()),
                             mix (green.getBlue(), red.getBlue()),
                             (juce::uint8) 0xFF);
    }

    return juce::Colours::green;
}

} // namespace

void vuMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const float db = level > 0.0f ? 20.0f * std::log10 (level) : -60.0f;
    const float r = juce::jmin (w, h) * 0.5f;

    g.setColour (standardColors::grey (0.08f));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, r);

    if (showTarget)
    {
        // Behind the bar, so the level reads against it.
        const float top = (float) (int) (h * 6.0f / 60.0f), bottom = (float) (int) (h * 18.0f / 60.0f);
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.fillRect (0.0f, top, w, bottom - top);
    }

    // No upper limit: above 0 dB the bar starts above the top edge and is clipped there.
    const float f = juce::jmax ((db + 60.0f) / 60.0f, 0.0f);
    g.setColour (colourForDb (db));
    g.fillRoundedRectangle (0.0f, (float) (int) ((1.0f - f) * h), w, f * h, r);

    if (holding)
    {
        g.setColour (juce::Colours::red);
        g.fillRoundedRectangle (0.0f, 0.0f, w, juce::jmin (h, 2.0f * w), r);
    }
}
