#include "WidgetTestSupport.h"

#include "widgets/VolumeWidget.h"
#include "widgets/vuMeter.h"

namespace
{

using widgettest::argb;
using widgettest::paintOwn;

TEST (vuMeter, ColourAndFillHeightFollowTheLevel)
{
    constexpr int h = 120;
    constexpr juce::uint32 background = 0xFF141414;

    // expectedTop: first row of the bar, (1 - (dB + 60) / 60) * h truncated; -1 for no bar.
    const struct { float level; juce::uint32 colour; int expectedTop; } cases[] = {
        { 0.0f, 0, -1 },
        { -0.5f, 0, -1 },
        { 0.1f, 0xFF008000, 40 },      // -20 dB: two thirds of the height, green
        { 0.25f, 0xFF008000, 24 },     // -12.04 dB: still pure green
        { 0.3548134f, 0xFF1C7100, 18 },   // -9 dB: t = 1/9, channels truncated
        { 0.5f, 0xFF704700, 12 },      // -6.02 dB
        { 1.0f, 0xFFFF0000, 0 },
        { 2.0f, 0xFFFF0000, 0 },       // above full scale: clipped at the top
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        vuMeter m;
        m.setSize (8, h);
        m.level = c.level;
        const auto image = paintOwn (m);

        if (c.expectedTop < 0)
        {
            for (int y = 4; y < h - 4; y += 10)
                EXPECT_EQ (argb (image, 4, y), background) << y;
            continue;
        }

        int top = 0;
        while (top < h && argb (image, 4, top) != c.colour)
            ++top;

        EXPECT_NEAR (top, c.expectedTop, 1);
        EXPECT_EQ (argb (image, 4, h - 5), c.colour);
        EXPECT_EQ (argb (image, 4, (top + h) / 2), c.colour);

        if (c.expectedTop > 4)
            EXPECT_EQ (argb (image, 4, c.expectedTop - 3), background);
    }
}

TEST (vuMeter, LimitLightShowsOnTopWhateverTheLevel)
{
    constexpr juce::uint32 background = 0xFF141414;
    for (const bool holding : { false, true })
    {
        vuMeter m;
        m.setSize (8, 120);
        m.level = 0.01f;   // -40 dB: the bar stays low
        m.holding = holding;
        const auto image = paintOwn (m);
        EXPECT_EQ (argb (image, 4, 8), holding ? 0xFFFF0000 : background);
        EXPECT_EQ (argb (image, 4, 40), background);
        EXPECT_EQ (argb (image, 4, 115), 0xFF008000);
    }
}

TEST (vuMeter, TargetBandMarksMinus18ToMinus6Dbfs)
{
    vuMeter m;
    m.setSize (8, 120);   // 2 px per dB: -6 dB at row 12, -18 dB at row 36
    m.showTarget = true;
    const auto image = paintOwn (m);
    const auto plain = argb (image, 4, 60);
    EXPECT_NE (argb (image, 4, 14), plain);
    EXPECT_NE (argb (image, 4, 34), plain);
    EXPECT_EQ (argb (image, 4, 8), plain);
    EXPECT_EQ (argb (image, 4, 40), plain);
}

TEST (VolumeWidget, LaysOutChildrenFromItsHeight)
{
    const struct { int height; juce::Rectangle<int> plus, minus, bar; float preferred; } cases[] = {
        { 48, { 31, 3, 16, 16 }, { 31, 22, 16, 16 }, { 0, 42, 47, 6 }, 47.5f },
        { 30, { 19, 3, 7, 7 }, { 19, 13, 7, 7 }, { 0, 24, 26, 6 }, 26.5f },
    };

    for (const auto& c : cases)
    {
        VolumeWidget v;
        EXPECT_FLOAT_EQ (v.preferredWidth, 48.0f);
        v.setSize (53, c.height);
        paintOwn (v);
        EXPECT_EQ (v.plusButton.getBounds(), c.plus) << c.height;
        EXPECT_EQ (v.minusButton.getBounds(), c.minus) << c.height;
        EXPECT_EQ (v.bar.getBounds(), c.bar) << c.height;
        EXPECT_FLOAT_EQ (v.preferredWidth, c.preferred) << c.height;
    }
}

TEST (VolumeWidget, DisabledFadesIconAndDisablesChildren)
{
    VolumeWidget v;
    v.setSize (53, 48);

    // (21, 20) lies on the tallest bar of the 28 x 42 level icon.
    auto image = paintOwn (v);
    EXPECT_EQ (image.getPixelAt (21, 20).getAlpha(), 255);
    EXPECT_TRUE (v.plusButton.isEnabled());

    v.setEnabled (false);
    image = paintOwn (v);
    EXPECT_NEAR (image.getPixelAt (21, 20).getAlpha(), 102, 2);

    // Paint hands the widget's state to the children's own flags, so they stay disabled
    // until the next paint even when the widget is enabled again.
    v.setEnabled (true);
    EXPECT_FALSE (v.plusButton.isEnabled());
    EXPECT_FALSE (v.minusButton.isEnabled());
    EXPECT_FALSE (v.bar.isEnabled());
    paintOwn (v);
    EXPECT_TRUE (v.plusButton.isEnabled());
}

//==============================================================================
TEST (VolumeDisplay, PlusAndMinusStepAndStopExactlyAtTheEnds)
{
    VolumeWidget v;
    v.setSize (53, 48);
    int changes = 0;
    v.onChange = [&] { ++changes; };
    widgettest::MouseDriver mouse (v);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";
    mouse.paint();

    for (int i = 0; i < 8; ++i)
        mouse.clickCentre (v.plusButton);

    EXPECT_EQ (changes, 8);
    EXPECT_NEAR (v.stepValue, 0.7f, 1e-5f);
    EXPECT_NEAR (v.bar.value, 0.7f, 1e-5f);

    for (int i = 0; i < 20; ++i)
        mouse.clickCentre (v.plusButton);

    EXPECT_EQ (changes, 28);   // clicks at the top still report
    EXPECT_EQ (v.stepValue, 1.0f);
    EXPECT_EQ (v.bar.value, 1.0f);

    for (int i = 0; i < 45; ++i)
        mouse.clickCentre (v.minusButton);

    EXPECT_EQ (changes, 73);
    EXPECT_EQ (v.stepValue, 0.0f);
    EXPECT_EQ (v.bar.value, 0.0f);
}

TEST (VolumeDisplay, BarDragReportsButLeavesTheStepValue)
{
    VolumeWidget v;
    v.setSize (53, 48);
    std::vector<float> seen;
    v.onChange = [&] { seen.push_back (v.bar.value); };
    widgettest::MouseDriver mouse (v);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";
    mouse.paint();

    mouse.press (v.bar, { 10, 3 });
    mouse.drag (v.bar, { 20, 3 });
    mouse.release (v.bar, { 20, 3 });
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_FLOAT_EQ (seen[0], 10.0f / 47.0f);
    EXPECT_FLOAT_EQ (seen[2], 20.0f / 47.0f);
    EXPECT_EQ (v.stepValue, 0.5f);

    // The next step starts from the old step value, not from the bar.
    mouse.clickCentre (v.plusButton);
    EXPECT_FLOAT_EQ (v.bar.value, 0.525f);
}

} // namespace
