#pragma once

#include <juce_graphics/juce_graphics.h>

// The look shared by the plots of match figures (the tool's match plot, the quality bench's):
// fonts, ink, a logarithmic frequency axis with its grid, a linear value axis.
namespace plotstyle
{
const juce::Colour ink (0xff202124);
const juce::Colour faintInk (0xff5f6368);
const juce::Colour gridColour (0xffd5d8dc);
const juce::Colour minorGridColour (0xffeceef1);

juce::Font font (float height, bool bold = false);

struct FrequencyAxis
{
    double lowHz = 40.0, highHz = 16000.0;
    float x (const juce::Rectangle<float>& area, double hz) const;
};

float yOf (const juce::Rectangle<float>& area, double value, double bottom, double top);

// Vertical lines at 1, 2 .. 9 times each decade; the main ones labelled under the area.
void drawFrequencyGrid (juce::Graphics& g, const juce::Rectangle<float>& area, bool labels, const FrequencyAxis& axis = {});

// Lines every step from bottom to top, labelled at the left with the unit (" dB" marks 0 and signs).
void drawHorizontalGrid (juce::Graphics& g, const juce::Rectangle<float>& area, double bottom, double top, double step,
                         const juce::String& unit);
} // namespace plotstyle
