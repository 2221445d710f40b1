#include "WidgetTestSupport.h"

#include "widgets/IconButton.h"

#include "BinaryData.h"

namespace
{

using widgettest::argb;
using widgettest::paintOwn;

// A button with the filled-square icon: its centre pixel shows the icon's opacity.
void setUpStopButton (IconButton& b, int w = 96, int h = 48)
{
    b.imageData = BinaryData::stop_png;
    b.imageDataSize = BinaryData::stop_pngSize;
    b.backgroundColour = juce::Colours::red;
    b.setSize (w, h);
}

TEST (IconButton, InsetFollowsHoverAndPress)
{
    // Column 0 of the body is full, half covered or empty for an inset of 0, 0.5 and 1.
    const struct { int hovered, down; bool enabled; int minAlpha, maxAlpha; } cases[] = {
        { 0, 0, true, 255, 255 }, { 1, 0, true, 100, 160 }, { 0, 1, true, 0, 0 },
        { 1, 1, true, 0, 0 },     { 1, 1, false, 255, 255 },
    };

    for (const auto& c : cases)
    {
        IconButton b;
        b.setSize (60, 40);
        b.isHovered = c.hovered;
        b.isDown = c.down;
        b.setEnabled (c.enabled);
        const auto alpha = paintOwn (b).getPixelAt (0, 20).getAlpha();
        EXPECT_GE (alpha, c.minAlpha) << c.hovered << c.down << c.enabled;
        EXPECT_LE (alpha, c.maxAlpha) << c.hovered << c.down << c.enabled;
    }
}

TEST (IconButton, EnabledBodyIconAndDefaultColour)
{
    IconButton plain;
    plain.setSize (60, 40);
    EXPECT_EQ (argb (paintOwn (plain), 20, 20), 0xFF2B2B2Bu);

    IconButton b;
    setUpStopButton (b);
    const auto image = paintOwn (b);
    EXPECT_EQ (argb (image, 10, 24), 0xFFFF0000u);   // body, left of the icon square
    EXPECT_EQ (argb (image, 72, 24), 0xFFF1F1F1u);   // icon, centred in the right-hand square
}

TEST (IconButton, DisabledLooksGreyWithFadedIcon)
{
    juce::Component parent;
    IconButton b;
    setUpStopButton (b);
    parent.addAndMakeVisible (b);

    // The button itself disabled, or only its parent: the same look either way.
    for (int viaParent = 0; viaParent < 2; ++viaParent)
    {
        b.setEnabled (viaParent == 0 ? false : true);
        parent.setEnabled (viaParent == 0 ? true : false);
        b.isHovered = 1;
        b.isDown = 1;
        const auto image = paintOwn (b);

        EXPECT_EQ (argb (image, 10, 24), 0xFF2B2B2Bu) << viaParent;
        EXPECT_EQ (image.getPixelAt (0, 24).getAlpha(), 255) << "no inset while disabled";

        // 40 % of the 0xF1 icon over the 0x2B body.
        const auto icon = image.getPixelAt (72, 24);
        EXPECT_NEAR (icon.getRed(), 0x2B + 0.4 * (0xF1 - 0x2B), 2.0) << viaParent;
    }
}

// Brightest fully covered pixel of the caption area: the caption's own colour.
juce::Colour captionColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour body)
{
    juce::Colour found = body;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto p = image.getPixelAt (x, y); p.getBrightness() > found.getBrightness())
                found = p;

    return found;
}

TEST (IconButton, CaptionColourAndPlacement)
{
    IconButton b;
    b.text = "Export";
    setUpStopButton (b, 150, 48);
    b.backgroundColour = juce::Colours::black;

    auto image = paintOwn (b);
    EXPECT_EQ (captionColour (image, { 0, 0, 102, 48 }, juce::Colours::black).getARGB(), 0xFFCCCCCCu);

    // Right-aligned against the icon square: the left part of the caption area stays empty.
    EXPECT_EQ (captionColour (image, { 0, 0, 40, 48 }, juce::Colours::black).getARGB(), 0xFF000000u);

    b.setEnabled (false);
    image = paintOwn (b);
    const auto disabledGrey = captionColour (image, { 0, 0, 102, 48 }, standardColors::grey (0.167f));
    EXPECT_EQ (disabledGrey.getARGB(), 0xFF666666u);
}

TEST (IconButton, MissingOrBrokenImageDrawsNoIcon)
{
    static const char notPng[] = "definitely not a PNG file";
    const struct { const void* data; int size; } cases[] = {
        { nullptr, 100 }, { BinaryData::stop_png, 0 }, { notPng, (int) sizeof (notPng) },
    };

    for (const auto& c : cases)
    {
        IconButton b;
        setUpStopButton (b);
        b.imageData = c.data;
        b.imageDataSize = c.size;
        EXPECT_EQ (argb (paintOwn (b), 72, 24), 0xFFFF0000u);
    }
}

//==============================================================================
struct IconButtonDisplay : public ::testing::Test
{
    IconButtonDisplay()
    {
        button.setSize (80, 40);
        button.onClick = [this] { ++clicks; };
    }

    IconButton button;
    int clicks = 0;
};

TEST_F (IconButtonDisplay, ClickOnlyWhenReleasedOverTheButton)
{
    widgettest::MouseDriver mouse (button);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";

    mouse.move (button, { 10, 10 });
    EXPECT_EQ (button.isHovered, 1);
    mouse.press (button, { 10, 10 });
    EXPECT_EQ (button.isDown, 1);
    mouse.release (button, { 12, 11 });
    EXPECT_EQ (button.isDown, 0);
    EXPECT_EQ (clicks, 1);

    // Dragged off while held: still down until the release, and the release does not click.
    mouse.press (button, { 10, 10 });
    mouse.drag (button, { 120, 10 });
    EXPECT_EQ (button.isDown, 1);
    mouse.release (button, { 120, 10 });
    EXPECT_EQ (button.isDown, 0);
    EXPECT_EQ (button.isHovered, 0);
    EXPECT_EQ (clicks, 1);

    // Without a callback a click just does nothing.
    button.onClick = nullptr;
    mouse.clickCentre (button);
    EXPECT_EQ (button.isDown, 0);
}

TEST_F (IconButtonDisplay, DisabledButtonOrParentSwallowsClicks)
{
    juce::Component parent;
    parent.setSize (80, 40);
    parent.addAndMakeVisible (button);
    widgettest::MouseDriver mouse (parent);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";

    mouse.clickCentre (button);
    ASSERT_EQ (clicks, 1);

    button.setEnabled (false);
    mouse.clickCentre (button);
    EXPECT_EQ (clicks, 1);

    button.setEnabled (true);
    parent.setEnabled (false);
    mouse.clickCentre (button);
    EXPECT_EQ (clicks, 1);
}

} // namespace
