#include "widgets/trackViewer.h"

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

    // The vertical position is not tested: anywhere beside a handle grabs it, start first.
    const float x = e.position.x;

    if (timelineWidth >= 0.0f)
    {
        if (std::abs (x - rangeStart * timelineWidth) < 6.0f)
            draggingStart = true;
        else if (std::abs (x - rangeEnd * timelineWidth) < 6.0f)
            draggingEnd = true;
    }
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
    const auto note = juce::ImageFileFormat::loadFrom (BinaryData::note_png, (size_t) BinaryData::note_pngSize);

    if (note.isValid())
        g.drawImage (note, juce::Rectangle<float> (0.0f, 4.0f, 8.0f, 16.0f), juce::RectanglePlacement::stretchToFit);

    g.setColour (standardColors::grey (track ? 0.5f : 0.4f));
    g.setFont (standardColors::font (16.0f));
    g.drawFittedText (track ? title : juce::String ("--"), 13, 4, tw - 13, 16, juce::Justification::bottomLeft, 1);

    loadingBar.setBounds (13, 22, tw - 13, 2);
    loadingBar.setVisible (loading);

    positionSlider.setBounds (0, h - 11, tw, 5);
    positionSlider.setEnabled (track);

    g.setColour (standardColors::grey (0.167f));
    g.fillRect (0.0f, hf - 19.0f, timelineWidth, 1.0f);

    const float lo = track ? juce::jmin (rangeStart, rangeEnd) : 0.0f;
    const float hi = track ? juce::jmax (rangeStart, rangeEnd) : 1.0f;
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
    startHandle.addTriangle ((float) x0, hf - 19.0f, (float) x0, hf - 13.0f, (float) x0 + 6.0f, hf - 19.0f);
    endHandle.addTriangle ((float) x1, hf - 19.0f, (float) x1, hf - 13.0f, (float) x1 - 6.0f, hf - 19.0f);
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
