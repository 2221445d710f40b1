#pragma once

#include <functional>

// Seconds spent in each stage of the table fitting, summed over the threads that ran it.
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
    std::function<void (float)> onProgress;   // called after every change of trainingProgress
    FitStageTimes* stageTimes = nullptr;      // filled by the table fitting when given
};
