#pragma once

#include "analysis/pitch.h"

#include <vector>

// A distorting cell's output spectrum depends on the notes it is fed: low power chords come
// out of the same amplifier with a different spectrum than lead lines high on the neck. When the
// player's recording and the reference are in different registers, the recording through a cell
// cannot stand in for the reference's notes through it. The register proxy is the recording
// moved into the reference's register by varispeed, part by part: each stretch of the recording
// is sped up or slowed down so that its pitch lands where a note of the same rank lies in the
// reference (the same quantile of the two registers' pitches). Stretches already in the
// reference's register stay as they are.

// Hop between the frames whose pitch is read, and the stretches that move together.
constexpr int proxyHop = 2048;
// Stretches kept or left out together when the proxy would be too long, and the fade at the
// ends of each run of them.
constexpr int proxyGroup = 16;
constexpr int proxyFade = 256;
// A shift smaller than this (octaves) leaves a stretch where it is.
constexpr float proxyDeadZone = 2.0f / 12.0f;
// A recording whose stretches would move by less than this on average (octaves, either way) is
// in the reference's register already: the quantiles of two performances of the same notes
// differ by a note here and there, which is no reason to move anything.
constexpr float proxyLeastMeanShift = 0.25f;
// No stretch is moved further than this (octaves).
constexpr float proxyLargestShift = 2.5f;

struct RegisterMatch
{
    Register reference, recording;
    float movedUp = 0.0f;     // share of the recording moved up, and down
    float movedDown = 0.0f;
    float meanShift = 0.0f;   // octaves, over the whole recording
    float meanMove = 0.0f;    // octaves either way, over the whole recording
    bool moved = false;       // the proxy is not the recording itself
    bool refiltered = false;  // the top of the proxy was filtered back to the recording's
};

// The reference's register, from frames spread over x[0..n) (at most about 3000 of them).
Register referenceRegister (const float* x, int n);

// The proxy of recording[0..n) for the reference's register, at most maxLength samples long.
// Varispeed moves the guitar's colour with its notes, so above both registers the proxy is
// filtered back to the recording's own long-term spectrum. Without a known register on either
// side the proxy is the recording itself.
std::vector<float> registerProxy (const float* recording, int n, const Register& reference, int maxLength,
                                  RegisterMatch& match);
