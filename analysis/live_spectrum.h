#pragma once

#include "analysis/spectrum.h"
#include "engine/quorvana.h"

#include <vector>

// What the window's spectrum view shows of the live output, taken from 44.1 kHz samples as
// they come: every 4096 samples a Hann-windowed 8192-point power spectrum, as the training
// measures the reference. Frames quieter than -50 dBFS RMS are not playing and leave the
// figures as they were.
class LiveSpectrum
{
public:
    static constexpr int historyFrames = 54;   // 5 s of playing at 4096 samples a frame

    LiveSpectrum();

    void add (const float* samples, int n);
    void clear();

    // A running average of the playing frames' power, about a second long; empty before any.
    const std::vector<float>& running() const { return average; }
    // Playing frames in the last-5-s history so far (at most historyFrames), and ever.
    int framesHeard() const { return heard; }
    uint32_t framesTaken() const { return taken; }
    // The third-octave deviations (100 Hz to 10 kHz, mean removed) of the last 5 s of playing
    // from a reference power spectrum; false before any playing.
    bool deviationsFrom (const float* referencePower, float* deviationsDb, float* meanDb = nullptr) const;

private:
    SpectrumWork work;
    std::vector<float> pending;          // samples waiting for the next frame (8192)
    int pendingCount = 0;
    std::vector<float> framePower, average;
    std::vector<float> history;          // historyFrames x 4096, a ring
    std::vector<double> historySum;      // its sum, kept as frames come and go
    int historyNext = 0, heard = 0;
    uint32_t taken = 0;
};

// Levels in dB at `points` frequencies spaced evenly on a log axis from lowHz to highHz, each
// the mean power over a sixth of an octave around it, shifted by offsetDb.
void smoothedLevelsDb (const float* power, double lowHz, double highHz, int points, float offsetDb, float* levelsDb);
