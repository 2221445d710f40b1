#pragma once

// The bench's measure of a match: levels of fractional-octave bands from 100 Hz to 10 kHz
// (centres 1000 * 2^(k/n) Hz) of two long-term spectra, their difference in dB with the mean
// over the bands compared taken out, then the worst band and the RMS.

#include <vector>

struct BandFigure
{
    double worstDb = 0.0, rmsDb = 0.0;
    double worstHz = 0.0;
    int bands = 0;   // how many bands were compared
};

struct BandSet
{
    int perOctave;
    std::vector<double> centres, lowEdges, highEdges;
};

// Third-octave (21 bands) and sixth-octave (41 bands) sets.
const BandSet& thirdOctaves();
const BandSet& sixthOctaves();

// Band levels in dB of a 4096-bin power spectrum; a bin at the band's edge counts with the
// share of it that lies inside.
std::vector<double> bandLevels (const BandSet& set, const float* power);

// Deviations (output - reference) with the mean over the compared bands removed: all bands, or
// only those whose upper edge lies above lowestHz (the bands the reference's notes reach).
// Bands not compared hold 0.
std::vector<double> bandDeviations (const BandSet& set, const std::vector<double>& output,
                                    const std::vector<double>& reference, double lowestHz = 0.0);
BandFigure figureOf (const BandSet& set, const std::vector<double>& deviations, double lowestHz = 0.0);
