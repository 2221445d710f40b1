#pragma once

class Quorvana;

// Loudness here is the RMS level over the recording's analysed span (8192 samples in from
// both ends), the span every spectrum of the training uses. The dry side is the recording as
// the player hears it with the model off; the model side is the recording through the chain
// the model publishes now (drive, pre-filters, waveshaper, 40 Hz high-pass, equaliser) at an
// output volume of 1.

// The largest peak the loudness match lets the model play its own recording at: full scale,
// where the output's safety stage would start to hold it.
constexpr float loudestMatchedPeak = 1.0f;

// The output volume (a linear gain within the window's -12..+12 dB) at which the published
// model plays the first recordedSamples of model.recording as loud as the recording itself,
// or lower where its peak would pass loudestMatchedPeak.
// Returns 0 when there is nothing to measure (no model, a recording too short or silent, a
// model that gives silence) or when model.cancelTraining was raised meanwhile. Runs on the
// calling thread, never the audio thread: about a fifth of a second for a full two minutes.
float loudnessMatchedVolume (const Quorvana& model, int recordedSamples);

// Sets model.outputVolume to loudnessMatchedVolume, so that switching the model on and off
// compares two sounds of the same loudness; leaves it alone when there is nothing to measure.
void matchOutputLoudness (Quorvana& model, int recordedSamples);
