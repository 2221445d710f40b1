#include "analysis/match_figure.h"

#include "analysis/model_fit.h"
#include "analysis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double binHz = (double) vq::internalRate / fftSize;

// A band sums whole bins inside it and the covered fraction of the bins at its edges (bin j
// spans (j - 1/2 .. j + 1/2) * binHz), so a band's level does not jump as its edges cross bins.
struct Band
{
    int first, last;
    double firstWeight, lastWeight;
};

Band bandAround (double centre)
{
    const double lo = centre * std::pow (2.0, -1.0 / 6.0) / binHz;
    const double hi = centre * std::pow (2.0, 1.0 / 6.0) / binHz;
    Band b;
    b.first = (int) std::floor (lo + 0.5);
    b.last = (int) std::floor (hi + 0.5);
    b.firstWeight = b.first + 0.5 - lo;
    b.lastWeight = hi - (b.last - 0.5);
    return b;
}

std::vector<Band> makeBands (double offset, int count)
{
    std::vector<Band> bands;
    for (int k = 0; k < count; ++k)
        bands.push_back (bandAround (1000.0 * std::pow (2.0, (k - 10 + offset) / 3.0)));
    return bands;
}

const std::vector<Band>& standardBands()
{
    static const auto bands = makeBands (0.0, matchBandCount);
    return bands;
}

const std::vector<Band>& offsetBands()
{
    static const auto bands = makeBands (0.5, matchBandCount - 1);
    return bands;
}

double bandPower (const Band& b, const float* power, const float* response) noexcept
{
    double sum = 0.0;
    for (int j = b.first; j <= b.last; ++j)
    {
        const double w = j == b.first ? b.firstWeight : j == b.last ? b.lastWeight : 1.0;
        sum += w * power[j] * (response != nullptr ? response[j] : 1.0f);
    }
    return sum;
}

// Level differences in dB, mean removed (and returned); a band without power counts as 300 dB down.
double deviationsOn (const std::vector<Band>& bands, const float* output, const float* response, const float* reference,
                     double* d) noexcept
{
    const int n = (int) bands.size();
    double mean = 0.0;
    for (int b = 0; b < n; ++b)
    {
        const double produced = std::max (bandPower (bands[(size_t) b], output, response), 1e-30);
        const double wanted = std::max (bandPower (bands[(size_t) b], reference, nullptr), 1e-30);
        d[b] = 10.0 * std::log10 (produced / wanted);
        mean += d[b];
    }
    mean /= n;
    for (int b = 0; b < n; ++b)
        d[b] -= mean;
    return mean;
}

// The cell row or column below a key and the weight of the one above, as setModelParameters
// finds them in the table's keys.
void locate (float value, float (*key) (int), int count, int& index, float& weight) noexcept
{
    index = 0;
    for (int k = 1; k < count; ++k)
        if (key (k) <= value)
            index = k;
    index = std::min (index, count - 2);
    const float k0 = key (index), k1 = key (index + 1);
    weight = (value - k0) / (k1 - k0);
}
} // namespace

double matchBandCentre (int band) noexcept
{
    return 1000.0 * std::pow (2.0, (band - 10) / 3.0);
}

const char* matchBandName (int band) noexcept
{
    static const char* const names[matchBandCount] = { "100 Hz", "125 Hz", "160 Hz", "200 Hz", "250 Hz", "315 Hz", "400 Hz",
                                                       "500 Hz", "630 Hz", "800 Hz", "1 kHz", "1.25 kHz", "1.6 kHz", "2 kHz",
                                                       "2.5 kHz", "3.15 kHz", "4 kHz", "5 kHz", "6.3 kHz", "8 kHz", "10 kHz" };
    return band >= 0 && band < matchBandCount ? names[band] : "";
}

void playedResponsePower (const float* firTaps, float* power, SpectrumWork& work) noexcept
{
    // Coefficient 1023 - i holds sample i of the response.
    float* frame = work.frame.get();
    std::fill (frame, frame + fftSize, 0.0f);
    for (int i = 0; i < firLength - firFrame; ++i)
        frame[i] = firTaps[firLength - 1 - i];
    std::fill (power, power + spectrumSize, 0.0f);
    addFramePower (work, power);
}

void matchDeviations (const float* outputPower, const float* response, const float* referencePower,
                      float* deviationsDb, float* meanDb) noexcept
{
    double d[matchBandCount];
    const double mean = deviationsOn (standardBands(), outputPower, response, referencePower, d);
    if (meanDb != nullptr)
        *meanDb = (float) mean;
    for (int b = 0; b < matchBandCount; ++b)
        deviationsDb[b] = (float) d[b];
}

float offsetBandWorst (const float* outputPower, const float* response, const float* referencePower) noexcept
{
    double d[matchBandCount];
    deviationsOn (offsetBands(), outputPower, response, referencePower, d);
    double worst = 0.0;
    for (int b = 0; b < matchBandCount - 1; ++b)
        worst = std::max (worst, std::abs (d[b]));
    return (float) worst;
}

MatchFigure figureOf (const float* deviationsDb) noexcept
{
    MatchFigure f;
    double squares = 0.0;
    for (int b = 0; b < matchBandCount; ++b)
    {
        const float a = std::abs (deviationsDb[b]);
        if (a > f.worstDb)
        {
            f.worstDb = a;
            f.worstBand = b;
        }
        squares += (double) deviationsDb[b] * deviationsDb[b];
    }
    f.rmsDb = (float) std::sqrt (squares / matchBandCount);
    return f;
}

void matchDeviationsAt (const MatchMap& map, float drive, float frequency, float* deviationsDb) noexcept
{
    const float d = std::clamp (drive, vq::minDrive, vq::maxDrive);
    const float f = std::clamp (frequency, vq::minDetailFrequency, vq::maxDetailFrequency);
    int r, c;
    float tr, tc;
    locate (d, cellDrive, vq::driveRows, r, tr);
    locate (f, cellFrequency, vq::freqColumns, c, tc);
    const float* d00 = map.deviationDb[r][c];
    const float* d01 = map.deviationDb[r][c + 1];
    const float* d10 = map.deviationDb[r + 1][c];
    const float* d11 = map.deviationDb[r + 1][c + 1];
    for (int b = 0; b < matchBandCount; ++b)
    {
        const float lo = (1.0f - tc) * d00[b] + tc * d01[b];
        const float hi = (1.0f - tc) * d10[b] + tc * d11[b];
        deviationsDb[b] = (1.0f - tr) * lo + tr * hi;
    }
}

MatchFigure matchFigureAt (const MatchMap& map, float drive, float frequency) noexcept
{
    float d[matchBandCount];
    matchDeviationsAt (map, drive, frequency, d);
    return figureOf (d);
}

MatchFigure matchFigureAtPositions (const MatchMap& map, float distortion, float detail) noexcept
{
    return matchFigureAt (map, vq::driveForPosition (distortion), vq::frequencyForPosition (detail));
}

MatchFigure bestCellFigure (const MatchMap& map, int& row, int& column) noexcept
{
    MatchFigure best;
    best.worstDb = 1e30f;
    row = column = 0;
    for (int m = 0; m < vq::driveRows; ++m)
        for (int n = 0; n < vq::freqColumns; ++n)
        {
            const auto f = figureOf (map.deviationDb[m][n]);
            if (f.worstDb < best.worstDb || (f.worstDb == best.worstDb && f.rmsDb < best.rmsDb))
            {
                best = f;
                row = m;
                column = n;
            }
        }
    return best;
}
