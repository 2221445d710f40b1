#pragma once

#include "widgets/CustomSlider.h"
#include "widgets/IconButton.h"
#include "widgets/LinearProgressIndicator.h"
#include "widgets/VolumeWidget.h"

#include <vector>

// Transport strip for the reference track: note icon and name, a loading bar while importing,
// a timeline with the track's waveform and two draggable range handles, the position bar,
// rewind / play / loop buttons, a separator and the playback volume. The name makes room for the
// region's times (orange while a handle is held), and while playing for the play position. The
// owner writes the state in before every repaint.
class trackViewer : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    trackViewer();

    std::function<void()> onPlayClicked;
    std::function<void()> onLoopClicked;
    std::function<void()> onRewindClicked;
    std::function<void()> onRangeChanged;
    std::function<void()> onPositionChanged;
    std::function<void()> onVolumeChanged;

    CustomSlider positionSlider;
    IconButton rewindButton;
    IconButton playButton;
    IconButton loopButton;
    VolumeWidget volume;
    LinearProgressIndicator loadingBar;

    float rangeStart = 0.0f;   // handles as fractions of the timeline, in either order
    float rangeEnd = 1.0f;
    bool draggingStart = false;
    bool draggingEnd = false;
    bool loopOn = false;
    bool playing = false;
    float timelineWidth = 48.0f;   // recomputed at the start of every paint
    bool loading = false;
    juce::String title;            // empty: no track loaded
    int titleInset = 0;            // room kept free at the title line's left, for a control laid over it
    double trackSeconds = 0.0;     // the track's length, for the times shown
    std::vector<float> envelope;   // peaks 0..1 of equal shares of the track; empty: no waveform

    // What the title line shows right of the name: the region, "0:12.3 – 0:45.6 (0:33.3)",
    // after the play position while playing, "0:20.5 · 0:12.3 – ..."; nothing without a track.
    juce::String timeText() const;
    static constexpr float handleReach = 9.0f;   // a press this close to a handle grabs it

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    bool hasTrack() const { return title.isNotEmpty(); }
    void paintNote (juce::Graphics&) const;
    void paintWaveform (juce::Graphics&, float lo, float hi);

    // The waveform's outline, made again only when the envelope or the timeline changes: the
    // window repaints fifty times a second.
    juce::Path wave;
    std::vector<float> waveEnvelope;
    juce::Rectangle<float> waveArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (trackViewer)
};
