#include "widgets/StatusLine.h"

#include <cmath>

namespace
{
juce::Font hintFont() { return standardColors::font (12.0f); }

juce::TextLayout wrapped (const juce::String& hint, int width)
{
    juce::AttributedString words;
    words.append (hint, hintFont(), standardColors::grey (0.5f));
    words.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (words, (float) width);
    return layout;
}
} // namespace

int StatusLine::hintLines (const juce::String& hint, int width)
{
    if (hint.isEmpty() || standardColors::textWidth (hintFont(), hint) <= (float) width)
        return 1;
    return wrapped (hint, width).getNumLines();
}

void StatusLine::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int lineHeight = 18;
    const bool twoLines = wrapsHint && hintLines (hint, w) > 1;
    const int top = twoLines ? 0 : (h - lineHeight - 15) / 2;

    int lineWidth = w;
    if (figure.isNotEmpty())
    {
        const auto figureFont = standardColors::font (14.0f);
        const int figureWidth = juce::jmin (w / 2, (int) std::ceil (standardColors::textWidth (figureFont, figure)) + 2);
        g.setColour (juce::Colours::orange);
        g.setFont (figureFont);
        g.drawFittedText (figure, w - figureWidth, top, figureWidth, lineHeight, juce::Justification::centredRight, 1);
        lineWidth -= figureWidth + 8;
    }

    g.setColour (standardColors::grey (0.8f));
    g.setFont (standardColors::font (15.0f));
    g.drawFittedText (line, 0, top, lineWidth, lineHeight, juce::Justification::centredLeft, 1);

    if (twoLines)
    {
        wrapped (hint, w).draw (g, juce::Rectangle<int> (0, top + lineHeight, w, h - top - lineHeight).toFloat());
        return;
    }
    g.setColour (standardColors::grey (0.5f));
    g.setFont (hintFont());
    g.drawFittedText (hint, 0, top + lineHeight, w, 15, juce::Justification::centredLeft, 1);
}
