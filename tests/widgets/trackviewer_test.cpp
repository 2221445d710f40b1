#include "WidgetTestSupport.h"

#include "widgets/TimeText.h"
#include "widgets/trackViewer.h"

#include "BinaryData.h"

#include <cmath>

namespace
{

using widgettest::argb;
using widgettest::paintAll;

constexpr juce::uint32 orange = 0xFFFFA500;
constexpr juce::uint32 markGrey = 0xFF666666;
constexpr juce::uint32 lineGrey = 0xFF2B2B2B;
constexpr int lineY = 29;   // h - 19 at the editor's height of 48

void loadTrack (trackViewer& v, float start, float end)
{
    v.setSize (516, 48);
    v.title = "Reference take.wav";
    v.rangeStart = start;
    v.rangeEnd = end;
}

TEST (trackViewer, LayoutAt516By48SettlesOnTheSecondPaint)
{
    trackViewer v;
    loadTrack (v, 0.0f, 1.0f);

    // The first paint still sees the volume widget's default width of 48.
    paintAll (v);
    EXPECT_FLOAT_EQ (v.timelineWidth, 319.0f);

    paintAll (v);
    EXPECT_FLOAT_EQ (v.timelineWidth, 320.0f);
    EXPECT_EQ (v.positionSlider.getBounds(), juce::Rectangle<int> (0, 37, 320, 5));
    EXPECT_EQ (v.rewindButton.getBounds(), juce::Rectangle<int> (328, 8, 32, 32));
    EXPECT_EQ (v.playButton.getBounds(), juce::Rectangle<int> (368, 4, 40, 40));
    EXPECT_EQ (v.loopButton.getBounds(), juce::Rectangle<int> (416, 8, 32, 32));
    EXPECT_EQ (v.volume.getBounds(), juce::Rectangle<int> (465, 0, 47, 48));
    EXPECT_EQ (v.loadingBar.getBounds(), juce::Rectangle<int> (13, 22, 307, 2));

    const auto image = paintAll (v);
    EXPECT_EQ (argb (image, 456, 2), 0xFF333333u);     // separator
    EXPECT_EQ (image.getPixelAt (455, 2).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (457, 2).getAlpha(), 0);
}

TEST (trackViewer, NoTrackLooksGreyAndDisablesControls)
{
    trackViewer v;
    v.setSize (516, 48);
    v.rangeStart = 0.3f;   // ignored without a track
    v.rangeEnd = 0.6f;
    paintAll (v);
    const auto image = paintAll (v);

    for (const int x : { 2, 100, 300, 317 })
        EXPECT_EQ (argb (image, x, lineY), markGrey) << x;

    EXPECT_EQ (argb (image, 1, lineY + 1), markGrey);      // start handle at 0
    EXPECT_EQ (argb (image, 318, lineY + 1), markGrey);    // end handle at 320

    for (auto* c : std::initializer_list<juce::Component*> { &v.positionSlider, &v.rewindButton, &v.playButton,
                                                            &v.loopButton, &v.volume })
        EXPECT_FALSE (c->isEnabled());

    EXPECT_EQ (v.playButton.imageData, static_cast<const void*> (BinaryData::play_png));
}

TEST (trackViewer, ReversedRangeDrawsOrderedWithHandlesAtItsEnds)
{
    trackViewer v;
    loadTrack (v, 0.8f, 0.2f);
    paintAll (v);
    const auto image = paintAll (v);

    // 0.2 and 0.8 of 320 pixels: 64 to 256.
    EXPECT_EQ (argb (image, 30, lineY), lineGrey);
    EXPECT_EQ (argb (image, 64, lineY), orange);
    EXPECT_EQ (argb (image, 255, lineY), orange);
    EXPECT_EQ (argb (image, 290, lineY), lineGrey);

    EXPECT_EQ (argb (image, 65, lineY + 1), orange);     // start-side handle points right
    EXPECT_EQ (argb (image, 254, lineY + 1), orange);    // end-side handle points left
    EXPECT_NE (argb (image, 62, lineY + 1), orange);
    EXPECT_NE (argb (image, 257, lineY + 1), orange);

    // The range is shaded below the line, behind the position bar.
    EXPECT_GT (image.getPixelAt (150, lineY + 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (30, lineY + 4).getAlpha(), 0);
}

TEST (trackViewer, ButtonsFollowPlayLoopAndLoadingState)
{
    trackViewer v;
    loadTrack (v, 0.0f, 1.0f);

    v.playing = true;
    v.loopOn = true;
    v.loading = true;
    paintAll (v);
    EXPECT_EQ (v.playButton.imageData, static_cast<const void*> (BinaryData::stop_png));
    EXPECT_EQ (v.playButton.imageDataSize, BinaryData::stop_pngSize);
    EXPECT_EQ (v.loopButton.backgroundColour.getARGB(), 0x54FFA500u);
    EXPECT_TRUE (v.loadingBar.isVisible());
    EXPECT_TRUE (v.playButton.isEnabled());

    v.playing = false;
    v.loopOn = false;
    v.loading = false;
    paintAll (v);
    EXPECT_EQ (v.playButton.imageData, static_cast<const void*> (BinaryData::play_png));
    EXPECT_EQ (v.loopButton.backgroundColour.getARGB(), 0xFF2B2B2Bu);
    EXPECT_FALSE (v.loadingBar.isVisible());

    // A disabled viewer shows the play icon even while playing.
    juce::Component parent;
    parent.addAndMakeVisible (v);
    parent.setEnabled (false);
    v.playing = true;
    paintAll (v);
    EXPECT_EQ (v.playButton.imageData, static_cast<const void*> (BinaryData::play_png));
}

TEST (TimeText, MinutesAndSecondsRoundToTheShownUnit)
{
    const struct { double seconds; bool tenths; const char* text; } cases[] = {
        { 0.0, true, "0:00.0" }, { 0.04, true, "0:00.0" }, { 0.05, true, "0:00.1" }, { 9.96, true, "0:10.0" },
        { 59.94, true, "0:59.9" }, { 59.96, true, "1:00.0" }, { 167.04, true, "2:47.0" }, { 900.0, true, "15:00.0" },
        { -3.0, true, "0:00.0" }, { std::nan (""), true, "0:00.0" },
        { 42.4, false, "0:42" }, { 77.6, false, "1:18" }, { 59.5, false, "1:00" }, { 120.0, false, "2:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (minutesAndSeconds (c.seconds, c.tenths), c.text) << c.seconds;
}

TEST (trackViewer, RegionTimesAlwaysAndThePositionWhilePlaying)
{
    trackViewer v;
    loadTrack (v, 0.75f, 0.25f);   // in either order
    v.trackSeconds = 167.0;
    v.positionSlider.value = 0.6f;
    const auto region = juce::String (juce::CharPointer_UTF8 ("0:41.8 \xe2\x80\x93 2:05.3 (1:23.5)"));
    EXPECT_EQ (v.timeText(), region);

    v.draggingEnd = true;
    EXPECT_EQ (v.timeText(), region);
    v.draggingEnd = false;

    v.playing = true;
    EXPECT_EQ (v.timeText(), juce::String (juce::CharPointer_UTF8 ("1:40.2 \xc2\xb7 ")) + region);
    v.draggingStart = true;   // a handle held while playing: the region alone
    EXPECT_EQ (v.timeText(), region);

    // No track, or a length not known: no times.
    v.trackSeconds = 0.0;
    EXPECT_EQ (v.timeText(), "");
    v.trackSeconds = 167.0;
    v.title = {};
    EXPECT_EQ (v.timeText(), "");
}

TEST (trackViewer, TimesTakeTheRightOfTheTitleLine)
{
    trackViewer v;
    loadTrack (v, 0.25f, 0.75f);
    v.trackSeconds = 167.0;
    paintAll (v);
    auto orangeInTitleLine = [&v] (int fromX, int toX)
    {
        const auto image = paintAll (v);
        int n = 0;
        for (int y = 4; y < 20; ++y)
            for (int x = fromX; x < toX; ++x)
                n += argb (image, x, y) == orange;
        return n;
    };
    EXPECT_EQ (orangeInTitleLine (13, 320), 0);   // shown in grey
    v.draggingStart = true;
    EXPECT_GT (orangeInTitleLine (180, 320), 20);   // the times, in the handles' colour
    EXPECT_EQ (orangeInTitleLine (13, 120), 0);     // the name keeps the left
}

// The waveform lies behind the range: orange-tinted inside it, grey outside, as tall as the
// envelope at each place, mirrored about the timeline; nothing where the track is silent.
TEST (trackViewer, WaveformFollowsTheEnvelopeBehindTheRange)
{
    trackViewer v;
    loadTrack (v, 0.25f, 0.5f);   // x 80 to 160
    v.envelope.assign (1024, 0.0f);
    for (int b = 0; b < 768; ++b)
        v.envelope[(size_t) b] = b < 384 ? 1.0f : 0.5f;   // full to x 120, half to x 240, silent after
    paintAll (v);
    const auto image = paintAll (v);

    const int centre = lineY;   // the line's row; the waveform reaches 8 pixels above it at full height
    auto filled = [&image] (int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; };
    auto tinted = [&image] (int x, int y) { const auto c = image.getPixelAt (x, y); return c.getRed() > c.getBlue() + 40; };

    EXPECT_TRUE (filled (40, centre - 7));       // full height, outside the range: grey
    EXPECT_FALSE (tinted (40, centre - 7));
    EXPECT_TRUE (tinted (100, centre - 7));      // full height inside the range: orange-tinted
    EXPECT_TRUE (tinted (140, centre - 3));      // half height inside the range
    EXPECT_FALSE (filled (140, centre - 6));
    EXPECT_TRUE (filled (200, centre - 3));      // half height outside
    EXPECT_FALSE (tinted (200, centre - 3));
    EXPECT_FALSE (filled (280, centre - 3));     // silent
    EXPECT_TRUE (filled (40, centre + 7));       // mirrored below the line
    EXPECT_FALSE (filled (40, centre - 9));

    // Without a track there is no waveform, whatever the envelope says.
    v.title = {};
    const auto empty = paintAll (v);
    EXPECT_EQ (empty.getPixelAt (40, centre - 7).getAlpha(), 0);
}

//==============================================================================
struct TrackViewerDisplay : public ::testing::Test
{
    TrackViewerDisplay()
    {
        loadTrack (viewer, 0.25f, 0.75f);   // handles at x 80 and 240
        viewer.onRangeChanged = [this] { ++rangeChanges; };
    }

    trackViewer viewer;
    int rangeChanges = 0;
};

TEST_F (TrackViewerDisplay, PressGrabsTheNearestHandleWithinNinePixels)
{
    widgettest::MouseDriver mouse (viewer);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";
    mouse.paint();
    mouse.paint();

    const struct { float start, end; int x, y; bool grabsStart, grabsEnd; } cases[] = {
        { 0.25f, 0.75f, 72, lineY, true, false },
        { 0.25f, 0.75f, 71, lineY, false, false },   // 9 pixels away
        { 0.25f, 0.75f, 88, 2, true, false },        // height does not matter
        { 0.25f, 0.75f, 248, lineY, false, true },
        { 0.25f, 0.75f, 249, lineY, false, false },
        { 0.5f, 0.52f, 163, lineY, true, false },    // both in reach: the nearer one
        { 0.5f, 0.52f, 166, lineY, false, true },
    };

    for (const auto& c : cases)
    {
        viewer.rangeStart = c.start;
        viewer.rangeEnd = c.end;
        mouse.press (viewer, { c.x, c.y });
        EXPECT_EQ (viewer.draggingStart, c.grabsStart) << c.x;
        EXPECT_EQ (viewer.draggingEnd, c.grabsEnd) << c.x;
        mouse.release (viewer, { c.x, c.y });
        EXPECT_FALSE (viewer.draggingStart || viewer.draggingEnd);
    }
    EXPECT_EQ (rangeChanges, 0);
}

TEST_F (TrackViewerDisplay, DraggedHandlesClampAndCrossOver)
{
    widgettest::MouseDriver mouse (viewer);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";
    mouse.paint();
    mouse.paint();

    mouse.press (viewer, { 80, lineY });
    mouse.drag (viewer, { 160, lineY });
    EXPECT_FLOAT_EQ (viewer.rangeStart, 0.5f);
    mouse.drag (viewer, { -30, lineY });
    EXPECT_EQ (viewer.rangeStart, 0.0f);
    mouse.release (viewer, { -30, lineY });
    EXPECT_EQ (rangeChanges, 2);

    // The end handle may pass the start one and beyond the timeline, over the buttons.
    mouse.press (viewer, { 240, lineY });
    mouse.drag (viewer, { 400, lineY });
    EXPECT_EQ (viewer.rangeEnd, 1.0f);
    mouse.drag (viewer, { 16, lineY });
    EXPECT_FLOAT_EQ (viewer.rangeEnd, 0.05f);
    mouse.release (viewer, { 16, lineY });
    EXPECT_EQ (viewer.rangeStart, 0.0f);
    EXPECT_EQ (rangeChanges, 4);

    // Grabbing nothing still reports every drag, with the range unchanged.
    mouse.press (viewer, { 200, lineY });
    mouse.drag (viewer, { 210, lineY });
    mouse.release (viewer, { 210, lineY });
    EXPECT_EQ (rangeChanges, 5);
    EXPECT_EQ (viewer.rangeStart, 0.0f);
    EXPECT_FLOAT_EQ (viewer.rangeEnd, 0.05f);
}

TEST_F (TrackViewerDisplay, DraggedHandleUpdatesTheRegionsTimes)
{
    viewer.trackSeconds = 100.0;
    widgettest::MouseDriver mouse (viewer);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";
    mouse.paint();
    mouse.paint();

    mouse.press (viewer, { 80, lineY });
    EXPECT_EQ (viewer.timeText(), juce::String (juce::CharPointer_UTF8 ("0:25.0 \xe2\x80\x93 1:15.0 (0:50.0)")));
    mouse.drag (viewer, { 160, lineY });
    EXPECT_EQ (viewer.timeText(), juce::String (juce::CharPointer_UTF8 ("0:50.0 \xe2\x80\x93 1:15.0 (0:25.0)")));
    mouse.release (viewer, { 160, lineY });
    EXPECT_EQ (viewer.timeText(), juce::String (juce::CharPointer_UTF8 ("0:50.0 \xe2\x80\x93 1:15.0 (0:25.0)")));
}

TEST_F (TrackViewerDisplay, ButtonsForwardClicksOnlyWithATrack)
{
    int play = 0, loop = 0, rewind = 0, position = 0;
    viewer.onPlayClicked = [&] { ++play; };
    viewer.onLoopClicked = [&] { ++loop; };
    viewer.onRewindClicked = [&] { ++rewind; };
    viewer.onPositionChanged = [&] { ++position; };
    widgettest::MouseDriver mouse (viewer);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";
    mouse.paint();
    mouse.paint();

    mouse.clickCentre (viewer.playButton);
    mouse.clickCentre (viewer.loopButton);
    mouse.clickCentre (viewer.rewindButton);
    mouse.click (viewer.positionSlider, { 160, 2 });
    EXPECT_EQ (play, 1);
    EXPECT_EQ (loop, 1);
    EXPECT_EQ (rewind, 1);
    EXPECT_EQ (position, 2);
    EXPECT_FLOAT_EQ (viewer.positionSlider.value, 0.5f);

    // Without a track nothing reacts, the timeline included.
    viewer.title = {};
    mouse.paint();
    mouse.clickCentre (viewer.playButton);
    mouse.clickCentre (viewer.loopButton);
    mouse.clickCentre (viewer.rewindButton);
    mouse.click (viewer.positionSlider, { 40, 2 });
    mouse.press (viewer, { 80, lineY });
    mouse.drag (viewer, { 120, lineY });
    mouse.release (viewer, { 120, lineY });
    EXPECT_EQ (play + loop + rewind, 3);
    EXPECT_EQ (position, 2);
    EXPECT_EQ (rangeChanges, 0);
    EXPECT_FLOAT_EQ (viewer.rangeStart, 0.25f);
}

} // namespace
