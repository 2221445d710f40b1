#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// Example audio for the offline tool: a plucked-string riff (a guitar straight into the
// interface) and a "record" made from the same riff through a drive and an amp-and-cabinet EQ.

// Mono riff of the given length; the same seed plays the same notes at any rate.
juce::AudioBuffer<float> makeGuitarPhrase (double rate, double seconds, uint32_t seed);

// The phrase through a pre-emphasis, an asymmetric overdrive and a cabinet-like EQ, normalised
// to a peak of 0.9, returned as two identical channels.
juce::AudioBuffer<float> makeDistortedReference (const juce::AudioBuffer<float>& phrase, double rate);
