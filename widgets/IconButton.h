#pragma once

#include "widgets/standardColors.h"

#include <functional>

// Push button: a rounded body, an optional icon square at the right end and an optional
// caption right-aligned against it. It has no toggle state; owners recolour the body instead.
class IconButton : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    IconButton() = default;

    std::function<void()> onClick;
    juce::Colour backgroundColour = standardColors::grey (0.167f);
    int isHovered = 0;
    int isDown = 0;
    float cornerSize = 9.0f;
    juce::String text;
    const void* imageData = nullptr;   // PNG bytes, static and not owned
    int imageDataSize = 0;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
