#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

// Folds the second input channel into the first. Hosts feed a mono track to both inputs of a
// stereo plug-in, and summing that would play 6 dB above the level the model was trained at, so
// a signal that arrives twice is taken once. Anything else is summed: a standalone whose second
// input is silent passes the first as it came. Equal channels count as one signal only after a
// run of equal samples, so a stereo source whose sides meet for a sample or two is never halved.
struct InputFold
{
    static constexpr int duplicateRun = 64;
    int sameRun = 0;
};

inline void InputFold_process (InputFold& fold, float* first, const float* second, int n) noexcept
{
    const bool same = std::memcmp (first, second, sizeof (float) * (size_t) n) == 0;
    fold.sameRun = same ? std::min (fold.sameRun + n, InputFold::duplicateRun) : 0;
    if (fold.sameRun < InputFold::duplicateRun)
        juce::FloatVectorOperations::add (first, second, n);
}
