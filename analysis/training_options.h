#pragma once

#include <functional>

// Processor seconds spent in each stage of the table fitting, summed over its threads.
struct FitStageTimes
{
    double simulation = 0.0;
    double spectra = 0.0;
    double smoothing = 0.0;
    double minimumPhase = 0.0;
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
};
