#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace widgettest
{

// Paints only the component's own paint() into a transparent software image of its size.
inline juce::Image paintOwn (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

// Paints the component with its children, as the window would.
inline juce::Image paintAll (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

inline juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// Hosts a component in a real top-level window and drives it with mouse events through the
// window's peer, as the X event loop would. Each event first warps the real X pointer to the
// same spot, because a click is only accepted where the desktop's pointer actually is.
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& content)
    {
        host.setBounds (100, 100, content.getWidth() + 200, content.getHeight() + 200);
        content.setTopLeftPosition (100, 100);
        host.addAndMakeVisible (content);
        host.addToDesktop (0);
        host.setVisible (true);
    }

    ~MouseDriver()
    {
        host.removeFromDesktop();
        host.removeAllChildren();
    }

    // False without an X display; tests assert on it, so they fail rather than pass silently.
    bool hasWindow() const { return host.getPeer() != nullptr; }

    // Positions are relative to `target`.
    void move (juce::Component& target, juce::Point<int> p)    { send (target, p, false); }
    void press (juce::Component& target, juce::Point<int> p)   { send (target, p, true); }
    void drag (juce::Component& target, juce::Point<int> p)    { send (target, p, true); }
    void release (juce::Component& target, juce::Point<int> p) { send (target, p, false); }

    void click (juce::Component& target, juce::Point<int> p)
    {
        press (target, p);
        release (target, p);
    }

    void clickCentre (juce::Component& target)
    {
        click (target, target.getLocalBounds().getCentre());
    }

    // Paints the whole window once, so widgets that lay out their children in paint() have done so.
    void paint() { paintAll (host); }

    juce::Component host;

private:
    void send (juce::Component& target, juce::Point<int> p, bool buttonDown)
    {
        auto* peer = host.getPeer();
        ASSERT_NE (peer, nullptr);

        const auto inHost = host.getLocalPoint (&target, p);
        juce::Desktop::setMousePosition (host.localPointToGlobal (inHost));

        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                     : juce::ModifierKeys();
        // Event times run on across drivers: JUCE's mouse source misreads events from its past.
        static juce::int64 time = juce::Time::currentTimeMillis();
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inHost.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
    }
};

} // namespace widgettest
