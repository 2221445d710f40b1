#pragma once

// Triangular smoothing over +-1/48 octave in log frequency: out[i] for i >= 2 is the weighted
// mean of in[lo..hi] with weight 1 at bin i and 0 at bins lo - 1 and hi + 1; out[0] and out[1]
// copy out[2]. in and out are separate 4096-bin spectra.
void spectralSmoothing (const float* in, float* out);

// The bins that out[i] (2 <= i <= 4095) draws on.
void smoothingRange (int i, int& lo, int& hi);

// A wider smoothing for tone estimates: out[i] is the mean of in over about +-octaves/2 around
// bin i, but never fewer than minimumHalfWidth bins either side (two box means in a row, so the
// weights fall off like a triangle). Bins 0 and 1 copy bin 2. in and out are separate.
void wideSmoothing (const float* in, float* out, double octaves, double minimumHalfWidth);
