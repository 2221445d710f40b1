#pragma once

#include "analysis/fft.h"

#include <vector>

// Pitch of a guitar, frame by frame: YIN's cumulative-mean-normalised difference on the
// analysis FFT, for fundamentals from 43 Hz to 1.5 kHz (a low B string to the top of the neck).

constexpr int pitchWindow = 2048;     // samples summed per lag
constexpr int pitchMaxLag = 1024;     // 43 Hz at 44.1 kHz
constexpr int pitchMinLag = 29;       // 1.5 kHz
constexpr float pitchThreshold = 0.15f;   // a dip below this is a period (YIN's absolute threshold)
constexpr float pitchWeakThreshold = 0.35f;  // the deepest dip still taken when none is below the threshold

struct PitchFrame
{
    float hz = 0.0f;      // 0: no pitch (silence, noise, or nothing periodic)
    float power = 0.0f;   // mean square of the frame
};

// Work memory of one thread.
struct PitchWork
{
    FftFloats frame = allocateFftFloats (fftSize);
    FftFloats window = allocateFftFloats (fftSize + 2);
    FftFloats lagged = allocateFftFloats (fftSize + 2);
    std::vector<float> product = std::vector<float> (2 * fftSize);
    std::vector<float> correlation = std::vector<float> (2 * fftSize);
    std::vector<float> difference = std::vector<float> (pitchMaxLag + 1);
};

// The pitch of the frame x[0 .. pitchWindow + pitchMaxLag).
PitchFrame framePitch (const float* x, PitchWork& work);

// Frames starting every hop samples over x[0..n) (the last one ending by n). Frames more than
// 50 dB below the loudest are silence and get no pitch.
// Frames 50 dB under the loudest are taken as unvoiced: a pitch read there is noise.
void unvoiceQuietFrames (std::vector<PitchFrame>& frames);

std::vector<PitchFrame> pitchTrack (const float* x, int n, int hop, PitchWork& work);

// The register of some playing: quantiles of its voiced frames' pitch, in octaves (log2 Hz).
constexpr int registerQuantiles = 21;   // 0 %, 5 % .. 100 %
struct Register
{
    int voicedFrames = 0;
    float log2Hz[registerQuantiles] {};

    bool known() const noexcept { return voicedFrames >= minimumVoicedFrames; }
    // Log2 Hz at quantile q (0..1), interpolated.
    float at (float q) const noexcept;
    // The inverse: the quantile of a pitch (log2 Hz), 0 below the lowest and 1 above the highest.
    float quantileOf (float log2Hz) const noexcept;
    float lowestHz() const noexcept;   // the 5 % quantile: the lowest notes, without stray frames
    float medianHz() const noexcept;

    static constexpr int minimumVoicedFrames = 8;
};

Register registerOf (const std::vector<PitchFrame>& frames);
