#pragma once

#include "analysis/fft.h"

#include <atomic>

// Spectra hold 4096 linear bins (bin k at k * 44100/8192 Hz) of the unscaled transform.
constexpr int spectrumSize = fftHalf;

// Work memory for frame spectra; one per thread that computes them.
struct SpectrumWork
{
    FftFloats frame = allocateFftFloats (fftSize);        // transform input
    FftFloats bins = allocateFftFloats (fftSize + 2);     // bins 0..4096, (re, im) pairs
};

// Periodic Hann window w[n] = sin^2(pi n / 8192), made once.
const float* hannWindow();

// One frame of 8192 samples to 4096 power bins, or magnitude bins when magnitude is non-zero.
// No window is applied here.
void getSpectrum (SpectrumWork& work, const float* frame, float* out, int magnitude);

// Adds the power spectrum of work.frame (already windowed) to sum[0..4095].
void addFramePower (SpectrumWork& work, float* sum) noexcept;

// Adds the power of the real transform of frame (fftSize samples) to sum[0..4095]: the same bits
// as fftRealForward followed by re * re + im * im per bin, from the 4096-point complex transform
// of the frame's sample pairs and a vector split that goes straight into the power sum. scratch
// holds fftSize floats; frame and scratch come from allocateFftFloats. The ISA variants give the
// same bits; addRealPower takes the widest the processor has.
enum class LaneIsa;
void addRealPower (const float* frame, float* scratch, float* sum) noexcept;
void addRealPowerOn (LaneIsa isa, const float* frame, float* scratch, float* sum) noexcept;

// Welch average of Hann-windowed, half-overlapping frames of (source[i] * gain): frames start
// at firstStart, firstStart + 4096, ... and end at limit at the latest. The cancel flag is
// tested after every frame; false means cancelled, and out is then of no use.
bool averagePowerSpectrum (SpectrumWork& work, const float* source, float gain, int firstStart, int limit,
                           float* out, const std::atomic<bool>* cancel);
