#include "bench/quality/Bands.h"

#include "analysis/spectrum.h"

#include <algorithm>
#include <cmath>

namespace
{
BandSet makeSet (int perOctave)
{
    BandSet s { perOctave, {}, {}, {} };
    const int reach = (int) std::lround (perOctave * std::log2 (10.0));
    for (int k = -reach; k <= reach; ++k)
    {
        const double centre = 1000.0 * std::pow (2.0, (double) k / perOctave);
        s.centres.push_back (centre);
        s.lowEdges.push_back (centre * std::pow (2.0, -0.5 / perOctave));
        s.highEdges.push_back (centre * std::pow (2.0, 0.5 / perOctave));
    }
    return s;
}

bool compared (const BandSet& set, size_t b, double lowestHz)
{
    return set.highEdges[b] > lowestHz;
}
} // namespace

const BandSet& thirdOctaves()
{
    static const BandSet s = makeSet (3);
    return s;
}

const BandSet& sixthOctaves()
{
    static const BandSet s = makeSet (6);
    return s;
}

std::vector<double> bandLevels (const BandSet& set, const float* power)
{
    constexpr double binHz = 44100.0 / fftSize;
    std::vector<double> levels;
    for (size_t b = 0; b < set.centres.size(); ++b)
    {
        // Bin j covers (j - 1/2 .. j + 1/2) * binHz.
        const double lo = set.lowEdges[b] / binHz, hi = set.highEdges[b] / binHz;
        double sum = 0.0;
        for (int j = (int) std::floor (lo + 0.5); j <= (int) std::floor (hi + 0.5) && j < spectrumSize; ++j)
        {
            const double inside = std::min (hi, j + 0.5) - std::max (lo, j - 0.5);
            sum += std::max (0.0, inside) * power[j];
        }
        levels.push_back (10.0 * std::log10 (std::max (sum, 1e-30)));
    }
    return levels;
}

std::vector<double> bandDeviations (const BandSet& set, const std::vector<double>& output,
                                    const std::vector<double>& reference, double lowestHz)
{
    std::vector<double> d (set.centres.size(), 0.0);
    double mean = 0.0;
    int n = 0;
    for (size_t b = 0; b < d.size(); ++b)
        if (compared (set, b, lowestHz))
        {
            d[b] = output[b] - reference[b];
            mean += d[b];
            ++n;
        }
    if (n > 0)
        mean /= n;
    for (size_t b = 0; b < d.size(); ++b)
        if (compared (set, b, lowestHz))
            d[b] -= mean;
    return d;
}

BandFigure figureOf (const BandSet& set, const std::vector<double>& deviations, double lowestHz)
{
    BandFigure f;
    double squares = 0.0;
    for (size_t b = 0; b < deviations.size(); ++b)
    {
        if (! compared (set, b, lowestHz))
            continue;
        ++f.bands;
        squares += deviations[b] * deviations[b];
        if (std::abs (deviations[b]) > f.worstDb)
        {
            f.worstDb = std::abs (deviations[b]);
            f.worstHz = set.centres[b];
        }
    }
    f.rmsDb = f.bands > 0 ? std::sqrt (squares / f.bands) : 0.0;
    return f;
}
