#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's few departures from the framework's look: alerts whose icon stays in the column
// the alert's layout leaves for it, and a corner resizer drawn in the free corner beside the
// output meter. Alerts opened over the window take this look; the editor hands them back to
// the framework's before it goes.
class EditorLook : public juce::LookAndFeel_V4
{
public:
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    // Gives every open alert that uses this look the framework's default one.
    void releaseAlerts();

    // The icon's square inside the alert: within the 80-pixel column left of the text, level
    // with the title.
    static juce::Rectangle<float> alertIconArea() { return { 18.0f, 24.0f, 44.0f, 44.0f }; }
};
