#include "WidgetTestSupport.h"

#include "widgets/LinearProgressIndicator.h"
#include "widgets/ZiduDavRecordUI.h"

#include <cmath>

namespace
{

using widgettest::argb;
using widgettest::paintOwn;

constexpr juce::uint32 barGrey = 0xFFCCCCCC;

TEST (ZiduDavRecordUI, TimerScrollsBarsAndAppendsTheSineMix)
{
    ZiduDavRecordUI z;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (z.bars[i], 0.0f);

    // At phase 0 every sine is 0, so each term is one half.
    z.timerCallback();
    EXPECT_FLOAT_EQ (z.bars[15], 0.5f);
    EXPECT_FLOAT_EQ (z.phase, 0.05f);

    for (int i = 0; i < 16; ++i)
        z.bars[i] = (float) i;

    z.phase = 1.0f;
    z.timerCallback();

    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (z.bars[i], (float) (i + 1));

    const double a = 6.28;
    const double expected = ((std::sin (0.78 * a) + 1.0) + (std::sin (1.16 * a) + 1.0)
                             + (std::sin (1.832 * a) + 1.0) + (std::sin (2.36 * a) + 1.0)) * 0.125;
    EXPECT_NEAR (z.bars[15], expected, 1e-5);
    EXPECT_FLOAT_EQ (z.phase, 1.05f);

    float lowest = 1.0f, highest = 0.0f;
    for (int tick = 0; tick < 400; ++tick)
    {
        z.timerCallback();
        lowest = juce::jmin (lowest, z.bars[15]);
        highest = juce::jmax (highest, z.bars[15]);
    }
    EXPECT_GE (lowest, 0.0f);
    EXPECT_LE (highest, 1.0f);
    EXPECT_GT (highest - lowest, 0.5f);
}

ZiduDavRecordUI& recording (ZiduDavRecordUI& z, float level, float barValue, float progress)
{
    z.setSize (261, 28);
    z.trainingMode = 0;
    z.level = level;
    z.progress = progress;
    std::fill (std::begin (z.bars), std::end (z.bars), barValue);
    return z;
}

TEST (ZiduDavRecordUI, RecordingLookAt261By28)
{
    ZiduDavRecordUI z;
    auto image = paintOwn (recording (z, 1.0f, 1.0f, 0.5f));

    // Gaps between bars: translucent orange over the left half only.
    const auto fill = image.getPixelAt (12, 14);
    EXPECT_EQ (fill.getAlpha(), 0x2B);
    EXPECT_NEAR (fill.getRed(), 0xFF, 6);
    EXPECT_NEAR (fill.getGreen(), 0xA5, 6);
    EXPECT_EQ (image.getPixelAt (164, 14).getAlpha(), 0);

    // Sixteen bars 16.87 pixels apart, the last one ending at the right edge, full height at 0 dB.
    for (const int x : { 4, 21, 139, 257 })
    {
        EXPECT_EQ (argb (image, x, 14), barGrey) << x;
        EXPECT_EQ (argb (image, x, 1), barGrey) << x;
    }
    EXPECT_EQ (argb (image, 259, 14), barGrey);
    EXPECT_GT (image.getPixelAt (260, 14).getAlpha(), 0xF0);
    EXPECT_NE (argb (image, 250, 14), barGrey);

    // -60 dB or below: the bars shrink from 10 pixels (bar value 0) to nothing (bar value 1).
    image = paintOwn (recording (z, 0.001f, 0.0f, 0.0f));
    EXPECT_EQ (argb (image, 4, 14), barGrey);
    EXPECT_EQ (image.getPixelAt (4, 7).getAlpha(), 0);

    image = paintOwn (recording (z, 0.0005f, 1.0f, 0.0f));
    for (int y = 0; y < 28; ++y)
        EXPECT_EQ (image.getPixelAt (4, y).getAlpha(), 0) << y;
}

// The box's words have room: the box is sized to them, stays whole inside the strip, and the
// bars it would cut into are left out.
TEST (ZiduDavRecordUI, TrainingLookShowsBoxAndProgressLine)
{
    ZiduDavRecordUI z;
    recording (z, 0.0f, 0.0f, 0.25f);
    z.trainingMode = 1;
    for (const auto caption : { juce::String(), juce::String ("Training Model.. 45%") })
    {
        SCOPED_TRACE (caption);
        z.caption = caption;
        const auto image = paintOwn (z);

        EXPECT_EQ (image.getPixelAt (12, 14).getAlpha(), 0);    // no progress fill
        EXPECT_EQ (argb (image, 4, 14), barGrey);                // bars still drawn beside the box
        EXPECT_EQ (argb (image, 257, 14), barGrey);

        // The frame's sides on the middle row, found from the box's middle outwards; centred
        // on the strip.
        auto frameEdge = [&image] (int step)
        {
            int x = 130;
            while (x > 0 && x < 260 && argb (image, x, 14) != barGrey)
                x += step;
            while (x > 0 && x < 260 && argb (image, x + step, 14) == barGrey)
                x += step;
            return x;
        };
        const int left = frameEdge (-1), right = frameEdge (1);
        ASSERT_GT (left, 20);
        ASSERT_LT (right, 240);
        EXPECT_NEAR ((left + right) * 0.5, 130.0, 1.0);
        // Nothing but the panel between the frame (and its antialiased edge) and the nearest bars.
        for (int x = left - 5; x < left - 1; ++x)
            EXPECT_EQ (image.getPixelAt (x, 14).getAlpha(), 0) << x;
        for (int x = right + 2; x <= right + 5; ++x)
            EXPECT_EQ (image.getPixelAt (x, 14).getAlpha(), 0) << x;
        // The frame's top and bottom lie inside the strip.
        EXPECT_EQ (argb (image, 130, 1), barGrey);
        EXPECT_EQ (argb (image, 130, 26), barGrey);
        EXPECT_EQ (argb (image, left + 4, 4), 0xFF141414u);     // box

        // The caption in grey 0.5, at least 6 pixels in from the frame on both sides, above the line.
        int captionLeft = 1000, captionRight = -1, captionBottom = -1;
        for (int y = 0; y < 28; ++y)
            for (int x = left; x <= right; ++x)
                if (argb (image, x, y) == 0xFF808080u)
                {
                    captionLeft = juce::jmin (captionLeft, x);
                    captionRight = juce::jmax (captionRight, x);
                    captionBottom = juce::jmax (captionBottom, y);
                }
        ASSERT_GE (captionRight, 0);
        EXPECT_GE (captionLeft - left, 6);
        EXPECT_GE (right - captionRight, 6);
        EXPECT_LT (captionBottom, 20);

        // A quarter of the progress line is orange, the rest of it grey 0.4.
        int orange = 0, grey = 0;
        for (int x = left; x <= right; ++x)
        {
            orange += argb (image, x, 21) == 0xFFFFA500u;
            grey += argb (image, x, 21) == 0xFF666666u;
        }
        EXPECT_NEAR (orange / (double) (orange + grey), 0.25, 0.03);
    }
}

// While recording, a caption gets a box of its own; without one the strip is bars only.
TEST (ZiduDavRecordUI, RecordingCaptionHasABoxWithoutProgressLine)
{
    ZiduDavRecordUI z;
    auto image = paintOwn (recording (z, 1.0f, 1.0f, 0.5f));
    EXPECT_EQ (argb (image, 139, 14), barGrey);   // the middle bar
    z.caption = juce::String (juce::CharPointer_UTF8 ("0:40 \xc2\xb7 1:20 left"));
    image = paintOwn (z);
    EXPECT_EQ (argb (image, 130, 1), barGrey);    // frame
    EXPECT_EQ (argb (image, 139, 21), 0xFF141414u);   // box, no line
    bool caption = false;
    for (int y = 2; y < 26 && ! caption; ++y)
        for (int x = 90; x < 170 && ! caption; ++x)
            caption = argb (image, x, y) == 0xFF808080u;
    EXPECT_TRUE (caption);
    EXPECT_EQ (argb (image, 4, 14), barGrey);
}

TEST (LinearProgressIndicator, DashLengthAndPosition)
{
    const struct { int w, h; float phase; int dashFrom, dashTo; } cases[] = {
        { 307, 2, 0.0f, 0, 96 },
        { 307, 2, 0.5f, 153, 249 },
        { 307, 2, 0.9f, 276, 307 },     // shortened by the right edge
        { 150, 4, 0.0f, 0, 75 },        // narrow: half the width
        { 150, 4, 0.8f, 120, 150 },
    };

    for (const auto& c : cases)
    {
        LinearProgressIndicator p;
        p.setSize (c.w, c.h);
        p.phase = c.phase;
        const auto image = paintOwn (p);
        const int y = c.h / 2;
        SCOPED_TRACE (juce::String (c.w) + " " + juce::String (c.phase));

        EXPECT_EQ (argb (image, c.dashFrom + 2, y), 0xFFFFA500u);
        EXPECT_EQ (argb (image, (c.dashFrom + c.dashTo) / 2, y), 0xFFFFA500u);
        EXPECT_EQ (argb (image, c.dashTo - 3, y), 0xFFFFA500u);

        if (c.dashFrom > 2)
            EXPECT_EQ (image.getPixelAt (c.dashFrom - 2, y).getAlpha(), 0);
        if (c.dashTo < c.w - 2)
            EXPECT_EQ (image.getPixelAt (c.dashTo + 2, y).getAlpha(), 0);
    }
}

TEST (LinearProgressIndicator, SweepsOncePerSecondAndRestartsWhenShown)
{
    LinearProgressIndicator p;
    p.setVisible (true);

    int ticks = 0;
    do
    {
        p.timerCallback();
        ++ticks;
    } while (p.phase > 0.0f && ticks < 100);

    EXPECT_EQ (ticks, 51);   // 50 steps of 0.02, then back to the left

    for (int i = 0; i < 10; ++i)
        p.timerCallback();
    EXPECT_NEAR (p.phase, 0.2f, 1e-5f);

    p.setVisible (false);
    p.timerCallback();
    EXPECT_EQ (p.phase, 0.0f);
    p.timerCallback();
    EXPECT_EQ (p.phase, 0.0f);

    p.setVisible (true);
    p.timerCallback();
    EXPECT_FLOAT_EQ (p.phase, 0.02f);
}

} // namespace
