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

TEST (ZiduDavRecordUI, TrainingLookShowsBoxAndProgressLine)
{
    ZiduDavRecordUI z;
    recording (z, 0.0f, 0.0f, 0.25f);
    z.trainingMode = 1;
    const auto image = paintOwn (z);

    EXPECT_EQ (image.getPixelAt (12, 14).getAlpha(), 0);    // no progress fill
    EXPECT_EQ (argb (image, 4, 14), barGrey);                // bars still drawn behind
    EXPECT_EQ (argb (image, 69, 14), barGrey);               // frame from x 68.5, box from 70.5
    EXPECT_EQ (argb (image, 191, 14), barGrey);
    EXPECT_EQ (argb (image, 75, 4), 0xFF141414u);            // box
    EXPECT_EQ (argb (image, 185, 4), 0xFF141414u);

    // 28 of the 112 track pixels are orange, from x 74.5.
    EXPECT_EQ (argb (image, 76, 21), 0xFFFFA500u);
    EXPECT_EQ (argb (image, 100, 21), 0xFFFFA500u);
    EXPECT_EQ (argb (image, 104, 21), 0xFF666666u);
    EXPECT_EQ (argb (image, 184, 21), 0xFF666666u);

    // The caption is drawn in grey 0.5 inside the box.
    bool caption = false;
    for (int y = 2; y < 20 && ! caption; ++y)
        for (int x = 75; x < 185 && ! caption; ++x)
            caption = argb (image, x, y) == 0xFF808080u;
    EXPECT_TRUE (caption);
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
