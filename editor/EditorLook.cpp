#include "editor/EditorLook.h"

#include "widgets/standardColors.h"

juce::AlertWindow* EditorLook::createAlertWindow (const juce::String& title, const juce::String& message,
                                                  const juce::String& button1, const juce::String& button2,
                                                  const juce::String& button3, juce::MessageBoxIconType iconType,
                                                  int numButtons, juce::Component* associatedComponent)
{
    auto* alert = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType,
                                                     numButtons, associatedComponent);
    alert->setLookAndFeel (this);   // lays the alert out again with this look
    return alert;
}

void EditorLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                               juce::TextLayout& textLayout)
{
    const float cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    // The alert's layout sets the text 80 pixels in when there is an icon (AlertWindow's
    // iconWidth); the framework's own icon is 130 pixels and reaches under the title.
    constexpr int iconColumn = 80;
    int textLeft = 0;
    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        const auto area = alertIconArea();
        juce::Path icon;
        juce::Colour colour;
        juce::String glyph;
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
            colour = juce::Colour (0x66ff2a00);
            glyph = "!";
        }
        else
        {
            icon.addEllipse (area);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
            glyph = type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
        }

        juce::GlyphArrangement glyphs;
        const auto glyphArea = type == juce::MessageBoxIconType::WarningIcon ? area.withTrimmedTop (area.getHeight() * 0.25f) : area;
        glyphs.addFittedText (standardColors::font (area.getHeight() * 0.6f), glyph, glyphArea.getX(), glyphArea.getY(),
                              glyphArea.getWidth(), glyphArea.getHeight(), juce::Justification::centred, 1);
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
        textLeft = iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    const juce::Rectangle<int> text (bounds.getX() + textLeft, 30, bounds.getWidth() - textLeft,
                                     bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, text.toFloat());
}

void EditorLook::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // Three short strokes in the last nine pixels of the corner, clear of the output meter.
    g.setColour (standardColors::grey (isMouseOver || isMouseDragging ? 0.8f : 0.4f));
    for (int i = 0; i < 3; ++i)
    {
        const float d = 2.5f + 3.0f * (float) i;
        g.drawLine ((float) w - d, (float) h - 1.0f, (float) w - 1.0f, (float) h - d, 1.2f);
    }
}

void EditorLook::releaseAlerts()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (&alert->getLookAndFeel() == this)
                alert->setLookAndFeel (nullptr);
}
