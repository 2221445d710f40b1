#include "widgets/TimeText.h"

#include <cmath>

juce::String minutesAndSeconds (double seconds, bool tenths)
{
    const int perSecond = tenths ? 10 : 1;
    // Rounded as a whole count first, so 59.96 s reads 1:00.0, never 0:60.0.
    const auto units = std::isfinite (seconds) && seconds > 0.0 ? (long long) std::llround (seconds * perSecond) : 0LL;
    const long long minutes = units / (60 * perSecond);
    const long long rest = units % (60 * perSecond);
    juce::String text = juce::String (minutes) + ":" + juce::String (rest / perSecond).paddedLeft ('0', 2);
    if (tenths)
        text << "." << juce::String (rest % perSecond);
    return text;
}
