#include "widgets/SpectrumView.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float left = 34.0f, right = 8.0f;

juce::Rectangle<float> curveArea (const juce::Component& c)
{
    return { left, 6.0f, (float) c.getWidth() - left - right, (float) c.getHeight() * 0.55f };
}

juce::Rectangle<float> barArea (const juce::Component& c)
{
    const auto curves = curveArea (c);
    const float top = curves.getBottom() + 24.0f;
    return { left, top, curves.getWidth(), (float) c.getHeight() - top - 14.0f };
}
} // namespace

juce::Colour SpectrumView::barColour (float db)
{
    const float a = std::abs (db);
    return a <= 1.0f ? juce::Colour (0xff4f9d3a) : a <= 2.0f ? juce::Colour (0xffe3a21a) : juce::Colour (0xffd1383d);
}

float SpectrumView::xOf (double hz) const
{
    const auto area = curveArea (*this);
    return area.getX() + area.getWidth() * (float) (std::log (hz / lowHz) / std::log (highHz / lowHz));
}

void SpectrumView::paint (juce::Graphics& g)
{
    const auto curves = curveArea (*this), bars = barArea (*this);
    g.setColour (standardColors::grey (0.08f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);

    // Decades and their names under the bars.
    g.setFont (standardColors::font (10.0f));
    for (const double hz : { 100.0, 1000.0, 10000.0 })
    {
        const float x = xOf (hz);
        g.setColour (standardColors::grey (0.2f));
        g.fillRect (x, curves.getY(), 1.0f, bars.getBottom() - curves.getY());
        g.setColour (standardColors::grey (0.5f));
        g.drawText (hz < 1000.0 ? "100 Hz" : hz < 10000.0 ? "1 kHz" : "10 kHz",
                    juce::Rectangle<float> (x - 30.0f, bars.getBottom() + 1.0f, 60.0f, 12.0f), juce::Justification::centred);
    }

    // The curves over the 60 dB below the loudest point of either.
    float top = -1000.0f;
    for (const auto* curve : { &referenceDb, &liveDb })
        for (float v : *curve)
            top = std::max (top, v);
    top = std::ceil ((top + 3.0f) / 10.0f) * 10.0f;
    const float range = 60.0f;
    auto drawCurve = [&] (const std::vector<float>& db, juce::Colour colour, float thickness)
    {
        if ((int) db.size() != points)
            return;
        juce::Path path;
        for (int i = 0; i < points; ++i)
        {
            const float x = curves.getX() + curves.getWidth() * (float) i / (float) (points - 1);
            const float y = curves.getY() + curves.getHeight() * std::clamp ((top - db[(size_t) i]) / range, 0.0f, 1.0f);
            if (i == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    drawCurve (referenceDb, standardColors::grey (0.6f).withAlpha (0.8f), 3.0f);
    drawCurve (liveDb, juce::Colours::orange, 1.5f);

    g.setFont (standardColors::font (11.0f));
    g.setColour (standardColors::grey (0.6f));
    g.drawText ("Reference region", juce::Rectangle<float> (curves.getRight() - 190.0f, curves.getY(), 100.0f, 12.0f),
                juce::Justification::centredRight);
    g.setColour (juce::Colours::orange);
    g.drawText ("Your output", juce::Rectangle<float> (curves.getRight() - 84.0f, curves.getY(), 80.0f, 12.0f),
                juce::Justification::centredRight);

    // Deviations: +-6 dB over the bar strip's height, a band a third of an octave wide.
    g.setColour (standardColors::grey (0.6f));
    g.drawText (caption, juce::Rectangle<float> (bars.getX(), bars.getY() - 18.0f, bars.getWidth(), 14.0f),
                juce::Justification::centredLeft);
    const float zero = bars.getCentreY();
    g.setColour (standardColors::grey (0.3f));
    g.fillRect (bars.getX(), zero, bars.getWidth(), 1.0f);
    g.setColour (standardColors::grey (0.45f));
    g.setFont (standardColors::font (9.0f));
    g.drawText ("+6", juce::Rectangle<float> (0.0f, bars.getY() - 5.0f, left - 6.0f, 10.0f), juce::Justification::centredRight);
    g.drawText ("0 dB", juce::Rectangle<float> (0.0f, zero - 5.0f, left - 6.0f, 10.0f), juce::Justification::centredRight);
    g.drawText ("-6", juce::Rectangle<float> (0.0f, bars.getBottom() - 5.0f, left - 6.0f, 10.0f), juce::Justification::centredRight);
    if (! hasDeviations)
        return;
    for (int b = 0; b < bands; ++b)
    {
        const double centre = 1000.0 * std::pow (2.0, (b - 10) / 3.0);
        const float x0 = xOf (centre * std::pow (2.0, -1.0 / 6.0)) + 1.0f, x1 = xOf (centre * std::pow (2.0, 1.0 / 6.0)) - 1.0f;
        const float db = deviationsDb[(size_t) b];
        const float h = bars.getHeight() * 0.5f * std::clamp (std::abs (db) / 6.0f, 0.0f, 1.0f);
        g.setColour (barColour (db));
        g.fillRect (x0, db >= 0.0f ? zero - h : zero + 1.0f, x1 - x0, std::max (h, 1.0f));
    }
}
