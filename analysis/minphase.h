#pragma once

#include "analysis/fft.h"

// Work memory of the minimum-phase design; reuse one per thread to avoid allocating per call.
struct MinPhaseWork
{
    FftFloats a = allocateFftFloats (2 * fftSize);
    FftFloats b = allocateFftFloats (2 * fftSize);
    FftFloats phase = allocateFftFloats (fftSize);
};

// Cepstral minimum-phase design: magnitude[8192] (linear, the whole circle, non-negative) to
// the real impulse response impulse[8192] of the minimum-phase filter with that magnitude.
// Nothing is windowed, truncated or normalised. Bins of exactly 0 stay 0 in the response.
void Magnitude2MinPhase (const float* magnitude, float* impulse, MinPhaseWork& work);
void Magnitude2MinPhase (const float* magnitude, float* impulse);

// The same for a magnitude that is even on the circle (bin 8192 - k equal to bin k), given as bins
// 0..4096. Half the logarithms and sines, real transforms where the data is real: about twice as
// fast, for designs that try several targets per cell.
void minimumPhaseFromHalf (const float* magnitude, float* impulse, MinPhaseWork& work);
