#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's palette and typeface. Widgets take every colour and font from here.
namespace standardColors
{
    // Opaque neutral grey of the given HSL lightness (0 black, 1 white).
    juce::Colour grey (float lightness);

    // Family that stands for "Arial": Arial itself where installed, otherwise Liberation Sans,
    // which has Arial's metrics, so captions keep their intended shape and width.
    juce::String typefaceName();

    // "Arial" bold at the given height, the one font every text of the window uses.
    juce::Font font (float height);

    // Width of a line of text in the font, as drawn.
    float textWidth (const juce::Font& font, const juce::String& text);
}
