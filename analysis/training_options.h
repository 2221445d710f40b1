#pragma once

#include <functional>

struct MatchMap;

// How the table fitting turns a cell's spectra into its equaliser.
//   classic: sqrt(reference / smoothed output), minimum phase, the first 1024 samples kept.
//   refined: the reference smoothed like the output, designs that also widen the smoothing to
//            what 1024 taps resolve at low frequencies, and per cell the one that matches best.
enum class FitMode : int
{
    classic = 0,
    refined = 1
};
// The last value above: a saved state accepts every fit up to it, so a new fit goes here too.
constexpr FitMode lastFitMode = FitMode::refined;

// Processor seconds spent in each stage of the table fitting, summed over its threads.
struct FitStageTimes
{
    double simulation = 0.0;
    double spectra = 0.0;
    double smoothing = 0.0;
    double minimumPhase = 0.0;
    double figures = 0.0;   // the cells' match figures (and the refined fit's choice)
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
    FitMode fit = FitMode::refined;
    // Filled with every cell's match figure when given (ready once the table is complete).
    MatchMap* matchMap = nullptr;
};
