#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// Example audio for the offline tool: a plucked-string riff (a guitar straight into the
// interface) and a "record" made from the same riff through a drive and an amp-and-cabinet EQ.

// Mono riff of the given length; the same seed plays the same notes at any rate.
juce::AudioBuffer<float> makeGuitarPhrase (double rate, double seconds, uint32_t seed);

// The phrase through a pre-emphasis, an asymmetric overdrive and a cabinet-like EQ, normalised
// to a peak of 0.9, returned as two identical channels.
juce::AudioBuffer<float> makeDistortedReference (const juce::AudioBuffer<float>& phrase, double rate);

// One plucked string (Karplus-Strong) added to out from sample start: frequency in Hz, seconds
// until the fretting hand lets go, damping per pass of the loop (0.99 muted .. 0.9985 ringing),
// brightness 0..1 of the pick. seed drives the pick's noise and moves on with it.
void addPluckedString (std::vector<float>& out, double rate, int start, double frequency, double seconds,
                       float level, float damping, float brightness, uint32_t& seed);
