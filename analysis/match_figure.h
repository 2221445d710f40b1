#pragma once

#include "engine/quorvana.h"

struct SpectrumWork;

// Exact centre 1000 * 2^(k/3) Hz of band k - 10, and the name it goes by (100, 125, 160 ... 10k).
double matchBandCentre (int band) noexcept;
const char* matchBandName (int band) noexcept;

struct MatchFigure
{
    float worstDb = 0.0f;   // largest |deviation| of a band
    float rmsDb = 0.0f;     // root mean square over the bands
    int worstBand = 0;
};

// Power response (4096 bins) of a cell's taps in execution order, as the live chain plays them:
// coefficients 0..15 (the last 16 samples of the response) are zero in every published design.
void playedResponsePower (const float* firTaps, float* power, SpectrumWork& work) noexcept;

// Band deviations of outputPower * response (response may be null: flat) against referencePower,
// mean removed; meanDb, when given, receives the mean that was removed. All spectra are 4096
// bins of average power.
void matchDeviations (const float* outputPower, const float* response, const float* referencePower,
                      float* deviationsDb, float* meanDb = nullptr) noexcept;

// The same measure on third-octave bands centred between those above (20 of them). A design
// chosen by the figure is checked here too, so it cannot win by fitting the band grid itself.
float offsetBandWorst (const float* outputPower, const float* response, const float* referencePower) noexcept;

MatchFigure figureOf (const float* deviationsDb) noexcept;

// The deviations and the figure at a setting of the two parameters, interpolated between the four
// cells around it with the weights setModelParameters gives their taps. Clamped to the table.
void matchDeviationsAt (const MatchMap& map, float drive, float frequency, float* deviationsDb) noexcept;
MatchFigure matchFigureAt (const MatchMap& map, float drive, float frequency) noexcept;

// The same at slider positions 0..1 (Distortion, Detail), as the window has them.
MatchFigure matchFigureAtPositions (const MatchMap& map, float distortion, float detail) noexcept;

// The best cell by worst band (ties by RMS).
MatchFigure bestCellFigure (const MatchMap& map, int& row, int& column) noexcept;
