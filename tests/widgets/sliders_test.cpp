#include "WidgetTestSupport.h"

#include "widgets/QuorvanaSlider.h"

namespace
{

using widgettest::argb;
using widgettest::paintOwn;

TEST (CustomSlider, FillReachesValueTimesWidth)
{
    for (const float value : { 0.1f, 0.25f, 0.5f, 0.9f })
    {
        CustomSlider s;
        s.setSize (200, 12);
        s.value = value;
        const auto image = paintOwn (s);
        const int edge = (int) (value * 200.0f);

        EXPECT_EQ (argb (image, edge - 3, 6), 0xFFFFA500u) << value;
        EXPECT_EQ (argb (image, edge + 3, 6), 0xFF2B2B2Bu) << value;
    }
}

TEST (CustomSlider, DisabledOrEmptyShowsTheTrackOnly)
{
    juce::Component parent;
    CustomSlider s;
    s.setSize (200, 12);
    parent.addAndMakeVisible (s);

    const struct { float value; bool selfEnabled, parentEnabled; } cases[] = {
        { 0.0f, true, true }, { -0.5f, true, true }, { 0.8f, false, true }, { 0.8f, true, false },
    };

    for (const auto& c : cases)
    {
        s.value = c.value;
        s.setEnabled (c.selfEnabled);
        parent.setEnabled (c.parentEnabled);
        const auto image = paintOwn (s);

        for (const int x : { 3, 50, 150, 196 })
            EXPECT_EQ (argb (image, x, 6), 0xFF2B2B2Bu) << c.value << " x " << x;
    }
}

TEST (QuorvanaSlider, TitleShowsRoundedPercentOrDashes)
{
    const struct { const char* title; float value; const char* expected; } cases[] = {
        { "Distortion", 0.37f, "Distortion: 37%" }, { "Detail", 0.125f, "Detail: 13%" },
        { "Detail", 1.0f, "Detail: 100%" },        { "Detail", 0.0f, "Detail: 0%" },
        { "", 0.5f, ": 50%" },
    };

    for (const auto& c : cases)
    {
        QuorvanaSlider q;
        q.title = c.title;
        q.slider.value = c.value;
        EXPECT_EQ (q.getTitleText(), juce::String (c.expected));
    }

    juce::Component parent;
    QuorvanaSlider q;
    q.title = "Distortion";
    parent.addAndMakeVisible (q);
    parent.setEnabled (false);
    EXPECT_EQ (q.getTitleText(), juce::String ("Distortion: --"));
    // A switched-off model keeps its settings in view, greyed.
    q.slider.value = 0.42f;
    q.showValueWhenDisabled (true);
    EXPECT_EQ (q.getTitleText(), juce::String ("Distortion: 42%"));
    q.slider.setSize (490, 12);
    const auto image = paintOwn (q.slider);
    EXPECT_EQ (argb (image, 100, 6), 0xFF666666u);   // the fill, greyed
    EXPECT_EQ (argb (image, 300, 6), 0xFF2B2B2Bu);   // the track beyond it
}

// Colour of the fully covered pixels inside an area of a transparent image; {} if none.
juce::Colour solidColourIn (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() == 255)
                return image.getPixelAt (x, y);

    return {};
}

TEST (QuorvanaSlider, LaysOutBarAndColoursTexts)
{
    QuorvanaSlider q;
    q.title = "Distortion";
    q.leftLabel = "Clean";
    q.rightLabel = "Hi-gain";
    q.setSize (500, 48);

    auto image = paintOwn (q);
    EXPECT_EQ (q.slider.getBounds(), juce::Rectangle<int> (5, 31, 490, 12));
    EXPECT_EQ (solidColourIn (image, { 150, 6, 200, 20 }).getARGB(), 0xFFCCCCCCu);   // title
    EXPECT_EQ (solidColourIn (image, { 5, 12, 60, 14 }).getARGB(), 0xFF808080u);     // left label
    EXPECT_EQ (solidColourIn (image, { 435, 12, 60, 14 }).getARGB(), 0xFF808080u);   // right label

    q.setEnabled (false);
    image = paintOwn (q);
    EXPECT_EQ (solidColourIn (image, { 150, 6, 200, 20 }).getARGB(), 0xFF666666u);
    EXPECT_EQ (solidColourIn (image, { 5, 12, 60, 14 }).getARGB(), 0xFF666666u);
}

//==============================================================================
TEST (SliderDisplay, EveryPressDragAndReleaseSetsTheValue)
{
    CustomSlider s;
    s.setSize (200, 12);
    int changes = 0;
    s.onValueChange = [&] { ++changes; };
    widgettest::MouseDriver mouse (s);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";

    mouse.press (s, { 50, 6 });
    EXPECT_FLOAT_EQ (s.value, 0.25f);
    mouse.drag (s, { 100, 6 });
    mouse.drag (s, { 150, 6 });
    mouse.release (s, { 150, 6 });
    EXPECT_EQ (changes, 4);
    EXPECT_FLOAT_EQ (s.value, 0.75f);

    // Both ends clamp exactly, however far the pointer goes.
    const struct { int x; float expected; } ends[] = { { 0, 0.0f }, { 200, 1.0f }, { 260, 1.0f }, { -40, 0.0f } };

    for (const auto& e : ends)
    {
        mouse.press (s, { 100, 6 });
        mouse.drag (s, { e.x, 6 });
        EXPECT_EQ (s.value, e.expected) << e.x;
        mouse.release (s, { e.x, 6 });
        EXPECT_EQ (s.value, e.expected) << e.x;
    }
}

TEST (SliderDisplay, DisabledSlidersIgnoreTheMouse)
{
    QuorvanaSlider q;
    q.setSize (300, 48);
    int outer = 0;
    q.onValueChange = [&] { ++outer; };
    widgettest::MouseDriver mouse (q);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";
    mouse.paint();

    // The inner slider forwards its changes to the widget's callback.
    mouse.click (q.slider, { 29, 6 });
    EXPECT_EQ (outer, 2);
    EXPECT_FLOAT_EQ (q.slider.value, 0.1f);

    q.setEnabled (false);
    mouse.press (q.slider, { 200, 6 });
    mouse.drag (q.slider, { 250, 6 });
    mouse.release (q.slider, { 250, 6 });

    q.setEnabled (true);
    q.slider.setEnabled (false);
    mouse.click (q.slider, { 200, 6 });

    EXPECT_EQ (outer, 2);
    EXPECT_FLOAT_EQ (q.slider.value, 0.1f);
}

} // namespace
