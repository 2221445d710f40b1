#include "widgets/trackViewer.h"

#include "widgets/TimeText.h"

#include "BinaryData.h"

#include <cmath>

trackViewer::trackViewer()
{
    positionSlider.onValueChange = [this]
    {
        if (onPositionChanged)
            onPositionChanged();
    };
    addAndMakeVisible (positionSlider);

    rewindButton.imageData = BinaryData::rewind_png;
    rewindButton.imageDataSize = BinaryData::rewind_pngSize;
    rewindButton.onClick = [this]
    {
        if (onRewindClicked)
            onRewindClicked();
    };
    addAndMakeVisible (rewindButton);

    playButton.onClick = [this]
    {
        if (onPlayClicked)
            onPlayClicked();
    };
    addAndMakeVisible (playButton);

    loopButton.imageData = BinaryData::loop_png;
    loopButton.imageDataSize = BinaryData::loop_pngSize;
    loopButton.onClick = [this]
    {
        if (onLoopClicked)
            onLoopClicked();
    };
    addAndMakeVisible (loopButton);

    volume.onChange = [this]
    {
        if (onVolumeChanged)
            onVolumeChanged();
    };
    addAndMakeVisible (volume);

    addAndMakeVisible (loadingBar);
}

void trackViewer::mouseDown (const juce::MouseEvent& e)
{
    if (! hasTrack())
        return;

    draggingStart = false;
    draggingEnd = false;

    // The vertical position is not tested: anywhere within handleReach of a handle grabs it,
    // the nearer one when both are in reach (the start one on a tie).
    const float x = e.position.x;

    if (timelineWidth >= 0.0f)
    {
        const float toStart = std::abs (x - rangeStart * timelineWidth);
        const float toEnd = std::abs (x - rangeEnd * timelineWidth);
        if (toStart < handleReach && toStart <= toEnd)
            draggingStart = true;
        else if (toEnd < handleReach)
            draggingEnd = true;
    }
    repaint();   // the region's times turn orange while a handle is held
}

void trackViewer::mouseDrag (const juce::MouseEvent& e)
{
    if (! hasTrack() || timelineWidth <= 0.0f)
        return;

    const float x = e.position.x;

    if (draggingStart)
        rangeStart = x / timelineWidth;
    else if (draggingEnd)
        rangeEnd = x / timelineWidth;

    rangeStart = juce::jlimit (0.0f, 1.0f, rangeStart);
    rangeEnd = juce::jlimit (0.0f, 1.0f, rangeEnd);

    if (onRangeChanged)
        onRangeChanged();

    repaint();
}

void trackViewer::mouseUp (const juce::MouseEvent&)
{
    if (! hasTrack())
        return;

    draggingStart = false;
    draggingEnd = false;
    repaint();
}

juce::String trackViewer::timeText() const
{
    if (! hasTrack() || ! (trackSeconds > 0.0))
        return {};
    const double lo = juce::jmin (rangeStart, rangeEnd) * trackSeconds;
    const double hi = juce::jmax (rangeStart, rangeEnd) * trackSeconds;
    const auto region = minutesAndSeconds (lo) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 ")) + minutesAndSeconds (hi)
                      + " (" + minutesAndSeconds (hi - lo) + ")";
    if (playing && isEnabled() && ! (draggingStart || draggingEnd))
        return minutesAndSeconds (positionSlider.value * trackSeconds) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + region;
    return region;
}

void trackViewer::paintNote (juce::Graphics& g) const
{
    // Drawn rather than scaled down from an image: at 8 x 16 pixels a head, a stem and a flag
    // are all a note needs, and they stay sharp at any size.
    juce::Path note;
    note.addEllipse (-2.7f, -1.9f, 5.4f, 3.8f);
    note.applyTransform (juce::AffineTransform::rotation (-0.45f).translated (3.0f, 17.4f));
    note.addRectangle (4.6f, 4.5f, 1.3f, 12.6f);
    juce::Path flag;
    flag.startNewSubPath (5.2f, 4.5f);
    flag.cubicTo (5.6f, 7.2f, 9.8f, 7.8f, 7.6f, 12.8f);
    flag.cubicTo (8.0f, 9.9f, 6.6f, 9.8f, 5.2f, 9.6f);
    flag.closeSubPath();
    note.addPath (flag);
    g.setColour (standardColors::grey (hasTrack() ? 0.8f : 0.4f));
    g.fillPath (note);
}

void trackViewer::paintWaveform (juce::Graphics& g, float lo, float hi)
{
    if (! hasTrack() || envelope.empty() || timelineWidth <= 0.0f)
        return;

    // Mirrored about the timeline, eight pixels either way, from the track's peak envelope.
    const float centre = (float) getHeight() - 18.5f, half = 8.0f;
    const juce::Rectangle<float> area (0.0f, centre - half, timelineWidth, 2.0f * half);
    if (area != waveArea || envelope != waveEnvelope)
    {
        const int n = (int) envelope.size();
        const float dx = timelineWidth / (float) n;
        wave.clear();
        wave.startNewSubPath (0.0f, centre);
        for (int b = 0; b < n; ++b)
            wave.lineTo (((float) b + 0.5f) * dx, centre - half * juce::jlimit (0.0f, 1.0f, envelope[(size_t) b]));
        wave.lineTo (timelineWidth, centre);
        for (int b = n; --b >= 0;)
            wave.lineTo (((float) b + 0.5f) * dx, centre + half * juce::jlimit (0.0f, 1.0f, envelope[(size_t) b]));
        wave.closeSubPath();
        waveArea = area;
        waveEnvelope = envelope;
    }

    g.setColour (standardColors::grey (0.2f));
    g.fillPath (wave);
    juce::Graphics::ScopedSaveState inside (g);
    g.reduceClipRegion (juce::Rectangle<float> (lo * timelineWidth, 0.0f, (hi - lo) * timelineWidth, (float) getHeight()).getSmallestIntegerContainer());
    g.setColour (juce::Colours::orange.withAlpha ((juce::uint8) 0x54));
    g.fillPath (wave);
}

void trackViewer::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto hf = (float) h;
    const bool track = hasTrack();
    const bool enabled = isEnabled();

    // The volume widget updates its preferred width when it paints, after this, so the
    // layout follows one frame behind a height change.
    const int vw = (int) volume.preferredWidth;
    timelineWidth = (float) (w - vw - 149);
    const int tw = (int) timelineWidth;

    g.setOpacity (1.0f);
    paintNote (g);

    // The times, when there are any, take the right end of the title line.
    const auto times = timeText();
    int titleWidth = tw - 13;
    if (times.isNotEmpty())
    {
        const auto timeFont = standardColors::font (14.0f);
        const int timeWidth = juce::jmin (titleWidth, (int) std::ceil (standardColors::textWidth (timeFont, times)) + 2);
        g.setColour (draggingStart || draggingEnd ? juce::Colours::orange : standardColors::grey (0.8f));
        g.setFont (timeFont);
        g.drawFittedText (times, tw - timeWidth, 4, timeWidth, 16, juce::Justification::bottomRight, 1);
        titleWidth -= timeWidth + 8;
    }

    g.setColour (standardColors::grey (track ? 0.5f : 0.4f));
    g.setFont (standardColors::font (16.0f));
    g.drawFittedText (track ? title : juce::String ("--"), 13 + titleInset, 4, titleWidth - titleInset, 16,
                      juce::Justification::bottomLeft, 1);

    loadingBar.setBounds (13, 22, tw - 13, 2);
    loadingBar.setVisible (loading);

    positionSlider.setBounds (0, h - 11, tw, 5);
    positionSlider.setEnabled (track);

    const float lo = track ? juce::jmin (rangeStart, rangeEnd) : 0.0f;
    const float hi = track ? juce::jmax (rangeStart, rangeEnd) : 1.0f;
    paintWaveform (g, lo, hi);

    g.setColour (standardColors::grey (0.167f));
    g.fillRect (0.0f, hf - 19.0f, timelineWidth, 1.0f);

    const auto mark = track ? juce::Colours::orange : standardColors::grey (0.4f);
    const int x0 = (int) (lo * timelineWidth);
    const int x1 = (int) (hi * timelineWidth);

    g.setColour (mark);
    g.fillRect (x0, h - 19, x1 - x0, 1);

    g.setColour (standardColors::grey (0.167f));
    g.setOpacity (0.4f);
    g.fillRect (lo * timelineWidth, hf - 18.0f, (hi - lo) * timelineWidth, 18.0f);

    // Both handles hang below the line with their vertical side on the range boundary.
    // Filled one at a time: in one path, overlapping handles of opposite winding would cancel.
    juce::Path startHandle, endHandle;
    startHandle.addTriangle ((float) x0, hf - 19.0f, (float) x0, hf - 10.0f, (float) x0 + 9.0f, hf - 19.0f);
    endHandle.addTriangle ((float) x1, hf - 19.0f, (float) x1, hf - 10.0f, (float) x1 - 9.0f, hf - 19.0f);
    g.setColour (mark);
    g.fillPath (startHandle);
    g.fillPath (endHandle);

    const float bx = timelineWidth + 8.0f;
    const int bxi = (int) bx;

    rewindButton.setBounds (bxi, (h - 32) / 2, 32, 32);

    const bool showStop = enabled && playing;
    playButton.imageData = showStop ? BinaryData::stop_png : BinaryData::play_png;
    playButton.imageDataSize = showStop ? BinaryData::stop_pngSize : BinaryData::play_pngSize;
    playButton.setBounds (bxi + 40, (h - 40) / 2, 40, 40);

    loopButton.setBounds (bxi + 88, (h - 32) / 2, 32, 32);
    loopButton.backgroundColour = loopOn ? juce::Colours::orange.withAlpha ((juce::uint8) 0x54)
                                         : standardColors::grey (0.167f);

    rewindButton.setEnabled (track);
    playButton.setEnabled (track);
    loopButton.setEnabled (track);
    volume.setEnabled (track);

    g.setColour (standardColors::grey (0.2f));
    g.fillRect (timelineWidth + 136.0f, 0.0f, 1.0f, hf);

    volume.setBounds ((int) (timelineWidth + 145.0f), 0, vw, h);
}
