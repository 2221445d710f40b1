#include "widgets/StatusLine.h"

#include <cmath>

void StatusLine::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int lineHeight = 18;
    const int top = (h - lineHeight - 15) / 2;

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

    g.setColour (standardColors::grey (0.5f));
    g.setFont (standardColors::font (12.0f));
    g.drawFittedText (hint, 0, top + lineHeight, w, 15, juce::Justification::centredLeft, 1);
}
