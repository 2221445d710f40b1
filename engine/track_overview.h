#pragma once

// The reference track in a few numbers, for the window to draw its waveform from.
namespace vq
{
// Bins of a track's overview: finer than the track viewer's timeline at twice its size.
constexpr int overviewBins = 1024;

// Peak envelope: bin b holds the largest |sample| of its equal share of the track,
// [b * count / bins, (b + 1) * count / bins), or of sample b * count / bins alone when the
// track is shorter than bins. Zeros for no samples.
void peakEnvelope (const float* samples, int count, float* peaks, int bins) noexcept;
} // namespace vq
