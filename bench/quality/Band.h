#pragma once

// The band a record's guitar plays with, for the quality bench: a bass on the roots of the
// guitar's chords and a drum kit, mixed under a reference at known levels, so that the bench
// still knows the guitar alone (its truth is always the chain on the guitar by itself).

#include "bench/quality/Performances.h"

#include <string>
#include <vector>

struct BandTracks
{
    std::vector<float> bass, drums;   // as long as the performance, 44.1 kHz
};

// A plucked bass one to two octaves under the roots, on the beats at 120 bpm, and a synthesised
// kit: kick on 1 and 3, snare on 2 and 4, closed hi-hat on the eighths, a crash every four bars.
BandTracks makeBand (const Performance& p);

enum class BandMix
{
    alone,         // the guitar by itself
    bandUnder,     // bass and drums each 6 dB under the guitar (RMS)
    bandAtLevel,   // bass and drums each at the guitar's RMS
    drumsOnly,     // the drums at the guitar's RMS
    pannedLeft,    // stereo, the band at level in the middle, the guitar hard left
    pannedRight,   // ... hard right
    centred        // ... in the middle with the band
};

struct BandCase
{
    BandMix mix;
    const char* name;
};
const std::vector<BandCase>& bandCases();

struct BandReference
{
    std::vector<float> track;      // the mono signal the training reads
    float guitarGain = 1.0f;       // how much of the guitar's chain output it holds
    std::string channel;           // for stereo cases: which signal was kept
};

// The chain's output on the guitar (guitar) with the band mixed as the case says. A stereo case
// keeps the one of left, right, mid and side that holds the largest share of the guitar, chosen
// here from the parts the bench knows, as an import that reads the channels well would choose.
BandReference mixBand (const std::vector<float>& guitar, const BandTracks& band, BandMix mix);
