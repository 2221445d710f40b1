#pragma once

#include "analysis/match_figure.h"
#include "analysis/minphase.h"
#include "analysis/spectrum.h"

#include <cstdint>
#include <vector>

// The refined equaliser design of a table cell.
//
// The classic target sqrt(reference / smoothed output) takes the reference unsmoothed, with
// every partial of its notes. Its minimum-phase response rings far past 1024 taps, and cutting
// it off there loses 1-3 dB in the low mids. Here the reference is smoothed like the output, so
// the target holds no detail finer than the smoothing. Below a few kHz, though, 1/48 octave is
// still finer than the 43 Hz that 1024 taps resolve, and whether it pays to smooth wider depends
// on the material: a cliff under the lowest note wants it, a cabinet resonance does not. So each
// cell designs from three smoothings (1/48 octave, and at least 21 and 43 Hz wide), tries each
// design as it is and with its tail faded out, measures each one's match through its own played
// taps, and keeps the best. Every candidate is a smooth design in its own right; the choice
// among them checks bands centred between the figure's too, so no candidate wins by fitting the
// band grid.

// Half-widths in bins of the widened smoothings; 0 is the 1/48-octave smoothing alone.
constexpr int refinedSmoothingWidths[] = { 0, 4, 8 };
constexpr int refinedSmoothingCount = (int) (sizeof (refinedSmoothingWidths) / sizeof (int));
// Samples at the end of the played response over which the tapered candidate fades out.
constexpr int refinedTaperLength = 384;

// The smoothing of spectralSmoothing, but never narrower than halfWidth bins either side: where
// 1/48 octave is narrower, a triangle of halfWidth bins (weight 0 at halfWidth + 1). smoothed is
// spectralSmoothing(in); out may not alias in or smoothed.
void widenedSmoothing (const float* in, const float* smoothed, int halfWidth, float* out) noexcept;

// The reference smoothed at each width, made once per training.
struct RefinedReference
{
    std::vector<float> smoothed[refinedSmoothingCount];
    // With a band in the reference, the bands another instrument owns: each cell holds its
    // correction there at that of the guitar's nearest bands.
    bool bandFound = false;
    uint32_t unreadBands = 0;
    explicit RefinedReference (const float* referencePower, bool bandFound = false, uint32_t unreadBands = 0);
};

// Work memory of one fitting thread.
struct RefinedFitWork
{
    MinPhaseWork minPhase;
    SpectrumWork spectrum;
    std::vector<float> widened = std::vector<float> (spectrumSize);
    std::vector<float> magnitude = std::vector<float> (fftSize);
    std::vector<float> candidate = std::vector<float> (fftSize);
    std::vector<float> taps = std::vector<float> (firLength);
    std::vector<float> response = std::vector<float> (spectrumSize);
    std::vector<float> best = std::vector<float> (firLength);
    std::vector<float> held = std::vector<float> (spectrumSize);   // the reference with unread bands held
};

// Designs a cell's equaliser from the reference's power and the cell's average output power
// (smoothedOutput = spectralSmoothing(outputPower)). impulse (8192 samples) receives the first
// 1024 samples of the chosen response and zeros after, deviationsDb the match of that design,
// chosen (when given) which candidate it was. bounded applies the equaliser's bounds as in the
// classic fit.
void designRefinedEqualiser (const RefinedReference& reference, const float* referencePower, const float* outputPower,
                             const float* smoothedOutput, bool bounded, float* impulse, float* deviationsDb,
                             RefinedFitWork& work, int* chosen = nullptr);

// The same design with the candidate given rather than chosen (0 .. 2 * refinedSmoothingCount - 1:
// smoothing candidate / 2, tail faded when odd): a fit on part of the recording with the design
// the whole of it chose, at a sixth of the cost.
void designRefinedCandidate (const RefinedReference& reference, const float* referencePower, const float* outputPower,
                             const float* smoothedOutput, bool bounded, int candidate, float* impulse, RefinedFitWork& work);

// The bounds the smoothed designs share, on the first 1024 samples of impulse: the level guard,
// then no more transient gain than the classic design of the cell (the same guard on
// sqrt(reference / smoothedOutput)). magnitude (8192) and candidate (8192) are work memory.
void boundLikeClassic (float* impulse, const float* referencePower, const float* outputPower, const float* smoothedOutput,
                       float* magnitude, float* candidate, MinPhaseWork& minPhase, SpectrumWork& spectrum);
