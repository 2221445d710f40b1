#include "WidgetTestSupport.h"

#include "widgets/trackViewer.h"

#include "BinaryData.h"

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

TEST_F (TrackViewerDisplay, PressGrabsTheNearestHandleWithinSixPixels)
{
    widgettest::MouseDriver mouse (viewer);
    ASSERT_TRUE (mouse.hasWindow()) << "needs an X display: run through scripts/with-xvfb.sh";
    mouse.paint();
    mouse.paint();

    const struct { float start, end; int x, y; bool grabsStart, grabsEnd; } cases[] = {
        { 0.25f, 0.75f, 75, lineY, true, false },
        { 0.25f, 0.75f, 74, lineY, false, false },   // 6 pixels away
        { 0.25f, 0.75f, 85, 2, true, false },        // height does not matter
        { 0.25f, 0.75f, 245, lineY, false, true },
        { 0.25f, 0.75f, 246, lineY, false, false },
        { 0.5f, 0.52f, 163, lineY, true, false },    // both in reach: the start handle wins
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
