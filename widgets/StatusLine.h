#pragma once

#include "widgets/standardColors.h"

// The status area's words while nothing records or trains: a line saying what to do next, a
// hint under it saying how, and at the right end of the line a short figure (empty: none).
class StatusLine : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    StatusLine() = default;

    juce::String line;
    juce::String hint;
    juce::String figure;   // e.g. "Match ±1.1 dB"
    bool wrapsHint = true; // false: a long hint is squeezed into its one line (a narrow box)

    // The hint's lines at this width: a hint too long for one line wraps to a second, the
    // line moving up to make room.
    static int hintLines (const juce::String& hint, int width);

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLine)
};
