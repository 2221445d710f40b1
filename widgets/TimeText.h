#pragma once

#include <juce_core/juce_core.h>

// Times as the window shows them: minutes and seconds, "2:47.0" with tenths or "2:47" without,
// rounded to the nearest shown unit; negative times show as zero.
juce::String minutesAndSeconds (double seconds, bool tenths = true);
