#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>

// The bypassed plug-in: the input delayed by the reported latency, so a host's delay compensation
// keeps the track in time whether the plug-in is on or bypassed. A new run of bypassed blocks
// starts from silence rather than from input left over from an older one.
struct BypassDelay
{
    static constexpr int capacity = 8192, mask = capacity - 1, channels = 2;
    float ring[channels][capacity] {};
    int write = 0;
    uint32_t lastMark = 0;   // the live path's input count at the last bypassed block
};

// mark: a count the live path advances whenever it processes, so a change means it ran since.
inline void BypassDelay_process (BypassDelay& d, juce::AudioBuffer<float>& buffer, int numIn, int numOut,
                                 int delay, uint32_t mark) noexcept
{
    if (mark != d.lastMark)
    {
        std::fill (&d.ring[0][0], &d.ring[0][0] + BypassDelay::channels * BypassDelay::capacity, 0.0f);
        d.lastMark = mark;
    }
    delay = std::clamp (delay, 0, BypassDelay::capacity - 1);
    const int n = buffer.getNumSamples();
    const int delayed = std::min ({ numIn, BypassDelay::channels, buffer.getNumChannels() });
    for (int ch = 0; ch < delayed; ++ch)
    {
        float* x = buffer.getWritePointer (ch);
        float* ring = d.ring[ch];
        for (int i = 0, w = d.write; i < n; ++i, w = (w + 1) & BypassDelay::mask)
        {
            ring[w] = x[i];
            x[i] = ring[(w - delay) & BypassDelay::mask];
        }
    }
    d.write = (d.write + n) & BypassDelay::mask;
    // A mono input is heard on both outputs, as when the plug-in runs.
    for (int ch = delayed; ch < std::min (numOut, buffer.getNumChannels()); ++ch)
        if (delayed > 0)
            buffer.copyFrom (ch, 0, buffer, 0, 0, n);
        else
            buffer.clear (ch, 0, n);
}
