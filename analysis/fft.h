#pragma once

#include <cstddef>
#include <memory>

// The one transform size of the analysis: 8192 points at 44.1 kHz, about 5.383 Hz per bin.
constexpr int fftSize = 8192;
constexpr int fftHalf = fftSize / 2;

// Complex buffers are interleaved float pairs (re, im): 2 * fftSize floats.
//
// Forward: y[k] = sum x[n] e^(-j 2 pi k n / 8192), natural order, unscaled.
// Inverse: y[n] = (1/8192) sum x[k] e^(+j 2 pi k n / 8192), natural order.
// x and y must be distinct; x is left as it was. Both are reentrant for distinct buffers.
void DSPF_sp_fftSPxSP_natural (const float* x, float* y) noexcept;
void DSPF_sp_ifftSPxSP_natural (const float* x, float* y) noexcept;

// Real input of fftSize samples to bins 0..4096 as interleaved (re, im) pairs (4097 pairs):
// the same numbers the complex forward transform gives for real input, at half the work.
// Both arrays must come from allocateFftFloats.
void fftRealForward (const float* in, float* out) noexcept;

// The 4096-point complex forward transform of in (fftSize floats as 4096 (re, im) pairs) into
// out: the half-size transform inside fftRealForward's plan, the same plan FFTW picks for it.
// Both arrays must come from allocateFftFloats and be distinct.
void fftHalfComplexForward (const float* in, float* out) noexcept;

// Makes FFTW's planner thread-safe for the whole process, then every plan, so that cost lands
// where the caller chooses rather than inside the first transform. Every plan is FFTW's estimate:
// none is chosen by timing, so every process computes the same bits. Anyone else planning in
// this process calls this first.
void prepareFftPlans();

struct FftFloatsDeleter
{
    void operator() (float* p) const noexcept;
};
using FftFloats = std::unique_ptr<float[], FftFloatsDeleter>;

// Zeroed float array with the alignment the transform plans were made for.
FftFloats allocateFftFloats (size_t count);
