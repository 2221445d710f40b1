#pragma once

#include "widgets/standardColors.h"

// Recording and training status strip: sixteen pulsing bars over a translucent orange
// progress fill while recording; while training, a "Training Model.." box with a progress line.
// A caption, when the owner gives one, shows in the box instead (and while recording, in a box
// of its own). The bar shapes are decorative (a fixed sum of sines); only their scale follows
// `level`.
class ZiduDavRecordUI : public juce::Component,
                        public juce::SettableTooltipClient,
                        private juce::Timer
{
public:
    ZiduDavRecordUI();
    ~ZiduDavRecordUI() override;

    float level = 0.0f;      // linear input amplitude while recording
    float progress = 0.0f;   // 0..1: recorded fraction, or training progress
    float bars[16] {};       // bar heights 0..1, oldest first
    float phase = 0.0f;      // animation time in seconds
    int trainingMode = 0;    // 0 recording look, 1 training look
    juce::String caption;    // the box's text; empty: "Training Model.." while training, no box while recording

    // One animation step: scroll the bars left and append a new one. The owner repaints.
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    juce::String boxText() const;
    juce::Rectangle<float> boxArea (const juce::String& text) const;
    void paintCaptionBox (juce::Graphics&, const juce::String& text, juce::Rectangle<float> box, bool withProgress) const;
    static juce::Font captionFont() { return standardColors::font (14.0f); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZiduDavRecordUI)
};
