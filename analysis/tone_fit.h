#pragma once

#include "analysis/match_figure.h"
#include "analysis/minphase.h"
#include "analysis/spectrum.h"

#include <vector>

// The tone fit's equaliser design of a table cell: the correction between the reference and
// the cell's output of the register proxy (the recording moved into the reference's register),
// both smoothed alike, wide enough that neither side's individual partials remain: a sixth of an
// octave, and never narrower than the spacing of the reference's lowest notes. The correction is
// the ratio wherever the reference has anything: a quiet top is evidence, not a gap (where the
// reference is dark above its notes, the chain cut it, and the correction keeps the cut).
//
// Below the reference's lowest notes its bands hold little more than leakage, but holding the
// correction there at its value at the lowest note measured worse on the quality bench than the
// ratio itself: the proxy's bands there are of the same kind, and their ratio still follows the
// chain. So the ratio stands everywhere.

constexpr double toneSmoothingOctaves = 1.0 / 6.0;

struct ToneReference
{
    std::vector<float> smoothed;   // the reference power, smoothed as the outputs will be
    double minimumHalfWidth;       // bins: half the spacing of the reference's lowest notes
    // With a band in the reference, the bands another instrument owns: each cell holds its
    // correction there at that of the guitar's nearest bands.
    bool bandFound = false;
    uint32_t unreadBands = 0;
    // lowestHz: the reference's lowest notes (0 when unknown).
    ToneReference (const float* referencePower, float lowestHz, bool bandFound = false, uint32_t unreadBands = 0);
};

struct ToneFitWork
{
    MinPhaseWork minPhase;
    SpectrumWork spectrum;
    std::vector<float> smoothed = std::vector<float> (spectrumSize);
    std::vector<float> magnitude = std::vector<float> (fftSize);
    std::vector<float> candidate = std::vector<float> (fftSize);
    std::vector<float> taps = std::vector<float> (firLength);
    std::vector<float> response = std::vector<float> (spectrumSize);
    std::vector<float> held = std::vector<float> (spectrumSize);   // the reference with unread bands held
};

// Designs a cell's equaliser from the cell's average output power (and its 1/48-octave smoothing,
// for the bound on transient gain). impulse (8192 samples) receives the first 1024 samples of the
// response and zeros after, deviationsDb the match of that design on the output it was fitted to.
// bounded applies the equaliser's bounds as the other fits do.
void designToneEqualiser (const ToneReference& reference, const float* referencePower, const float* outputPower,
                          const float* smoothedOutput, bool bounded, float* impulse, float* deviationsDb, ToneFitWork& work);
