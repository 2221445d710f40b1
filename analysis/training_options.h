#pragma once

#include <functional>

struct MatchMap;

// How the table fitting turns a cell's spectra into its equaliser.
//   classic: sqrt(reference / smoothed output), minimum phase, the first 1024 samples kept.
//   refined: the reference smoothed like the output, designs that also widen the smoothing to
//            what 1024 taps resolve at low frequencies, and per cell the one that matches best.
//   tone:    the reference's chain rather than its notes: each cell fed the recording moved into
//            the reference's register, both spectra smoothed alike and wide; a recording already
//            in the reference's register gets the refined design.
enum class FitMode : int
{
    classic = 0,
    refined = 1,
    tone = 2
};
// The last value above: a saved state accepts every fit up to it, so a new fit goes here too.
constexpr FitMode lastFitMode = FitMode::tone;

// Processor seconds spent in each stage of the table fitting, summed over its threads.
struct FitStageTimes
{
    double simulation = 0.0;
    double spectra = 0.0;
    double smoothing = 0.0;
    double minimumPhase = 0.0;
    double figures = 0.0;   // the cells' match figures (and the refined fit's choice)
    double proxy = 0.0;     // the tone fit's register proxy: pitch, varispeed, top
    double newPlaying = 0.0;   // the figure on new playing: its folds and pooling (its designs count above)
};

struct TrainingOptions
{
    int threads = 0;                          // table-fitting threads; 0 = one per core
    // Called with the new value after every change of trainingProgress, on whichever thread
    // made it (the fitting's threads included); calls never overlap.
    std::function<void (float)> onProgress;
    FitStageTimes* stageTimes = nullptr;      // filled by the table fitting when given
    // The equaliser's bounds: dip fill and boost cap (targetMagnitude) and level guard
    // (limitEqualisedLevel). Off only to compare with the bare target.
    bool boundEqualiser = true;
    FitMode fit = FitMode::tone;
    // Filled with every cell's match figure when given (ready once the table is complete).
    MatchMap* matchMap = nullptr;
    // Filled with every cell's figure on new playing when given; ready only where the recording
    // is long enough to hold out a part of it.
    MatchMap* newPlayingMap = nullptr;
    // The drive rows fitted (the others stay empty): all of them unless a benchmark that plays
    // one setting asks only for the rows around it. Each cell is fitted on its own, so the cells
    // fitted are the same either way.
    int firstRow = 0, lastRow = 31;
    // With a band in the reference, fit only the guitar's share of its spectrum (drums and bass
    // separated, the bands they own held). Off by default: on the quality bench's band cases it
    // helped the bands the guitar owns but lost more over all bands than it won.
    bool guitarShare = false;
};
