#pragma once

// What else plays in a reference region, and the guitar's share of its spectrum.
//
// A record's guitar plays with drums and a bass. Drums are found by median-filtering
// harmonic/percussive separation of a short-frame spectrogram (what is steady across 17 frames
// against what is steady across 17 bins, as soft masks). A bass is found as a fundamental below
// the guitar's lowest string that holds more than -15 dB of the 25-250 Hz power of its frame: a
// guitar alone implies a "bass" an octave under a power chord, but one that holds far less than
// that. What remains is the guitar's share, band by band; where the guitar owns too little of a
// band, that band cannot be read and the fit must not take the other instruments for its tone.

#include "analysis/pitch.h"
#include "analysis/spectrum.h"

#include <cstdint>
#include <vector>

// The third-octave bands that can be named as unread: centres 1000 * 2^(k/3) Hz, 100 Hz - 10 kHz.
constexpr int contentBands = 21;
double contentBandCentre (int band) noexcept;

struct RegionContent
{
    bool drums = false, bass = false;
    float percussiveShare = 0.0f;   // of the region's power, 100 Hz - 1 kHz, where a guitar is least percussive
    float bassShare = 0.0f;         // of the region's power below 250 Hz, in the frames a bass holds
    uint32_t unreadBands = 0;       // bit k: contentBandCentre (k) holds too little guitar to read
    // Per bin of the long-term spectrum, how much of it is the guitar's (0..1); all ones when
    // nothing but a guitar was found.
    std::vector<float> guitarShare = std::vector<float> (spectrumSize, 1.0f);
    // Per bin, with a band found: the region's power, its percussive share, and the bass's partials.
    std::vector<float> total, percussive, bassPower;

    bool guitarAlone() const noexcept { return ! drums && ! bass; }
};

// Analyses n samples of a mono region (44.1 kHz) whose long-term power spectrum (as
// averagePowerSpectrum gives it) is power, and turns power into the guitar's share of it: the
// harmonic part where drums are found, less the bass's lower partials where a bass is found. With
// nothing but a guitar found, power is left exactly as it was.
RegionContent separateGuitar (const float* x, int n, float* power);

// With drums found, the separation also took the guitar's own pick attacks (most of a guitar's
// top): how much of a guitar it keeps is read from the player's take (n samples, a guitar alone)
// and the guitar's share is divided by it, never past the region's own power. The unread bands
// are marked anew.
void restoreGuitarAttacks (RegionContent& content, float* power, const float* recording, int n);

// Where bands are unread, and under the lowest band (89 Hz) whenever something plays with the
// guitar, the reference power is replaced by the recording's (the player's take at any level)
// times the ratio of the two at the nearest readable band, so the correction there is held
// rather than taken from another instrument. Nothing changes for a guitar alone.
void holdUnreadBands (const RegionContent& content, float* referencePower, const float* recordingPower);

// The same for the bands of a mask, held against any spectrum of the player's guitar (a model
// cell's output, say), under 89 Hz always.
void holdBands (uint32_t unreadBands, float* referencePower, const float* guitarPower) noexcept;

// The register of the guitar in a region. A bass's and a kick's long periods are what the pitch
// tracker reads in a band, an octave or two under the guitar: with a band found, the region is
// read high-passed at 120 Hz, and frames that still read under the guitar's lowest string count as
// unvoiced. A guitar alone is read as it is.
Register guitarRegister (const float* x, int n, const RegionContent& content);

// How exposed the guitar is in each whole second of x: the share of the second's power, 100 Hz -
// 10 kHz, that is neither percussive nor a bass, 0 for a silent second.
std::vector<float> guitarExposure (const float* x, int n);

// The start (in seconds) of the stretch of `seconds` whole seconds whose mean exposure is the
// highest; the earliest of equals. 0 when the track is shorter than the stretch.
int bestExposedStart (const std::vector<float>& exposure, int seconds);
