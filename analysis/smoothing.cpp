#include "analysis/smoothing.h"

#include "analysis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <vector>

void smoothingRange (int i, int& lo, int& hi)
{
    const float r = 1.0145453f;  // 2^(1/48)
    lo = (int) std::floor ((float) i / r);
    hi = (int) std::ceil ((float) i * r);
    if (lo < 3)
        lo = 2;
    if (hi < 3)
        hi = 2;
    if (hi >= spectrumSize - 1)
        hi = spectrumSize - 1;
    if (hi <= lo)
        hi = lo;
}

namespace
{
// The weights depend only on bin indices: made once, in double as the sums are.
struct SmoothingWeights
{
    std::vector<int> lo, count, offset;
    std::vector<double> weights, sums;
};

SmoothingWeights makeWeights()
{
    SmoothingWeights t;
    t.lo.assign (spectrumSize, 0);
    t.count.assign (spectrumSize, 0);
    t.offset.assign (spectrumSize, 0);
    t.sums.assign (spectrumSize, 1.0);
    for (int i = 2; i < spectrumSize; ++i)
    {
        int lo, hi;
        smoothingRange (i, lo, hi);
        const double A = std::log10 ((double) i);
        const double B = std::log10 ((double) (lo - 1));
        const double D = std::log10 ((double) (hi + 1));
        t.lo[(size_t) i] = lo;
        t.count[(size_t) i] = hi - lo + 1;
        t.offset[(size_t) i] = (int) t.weights.size();
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j)
        {
            const double lj = std::log10 ((double) j);
            const double w = j <= i ? (lj - B) / (A - B) : (D - lj) / (D - A);
            t.weights.push_back (w);
            sum += w;
        }
        t.sums[(size_t) i] = sum;
    }
    return t;
}

const SmoothingWeights& weightTable()
{
    static const SmoothingWeights table = makeWeights();
    return table;
}
} // namespace

void spectralSmoothing (const float* in, float* out)
{
    const auto& t = weightTable();
    for (int i = 2; i < spectrumSize; ++i)
    {
        const double* w = t.weights.data() + t.offset[(size_t) i];
        const float* x = in + t.lo[(size_t) i];
        const int n = t.count[(size_t) i];
        double acc = 0.0;
        for (int j = 0; j < n; ++j)
            acc += w[j] * (double) x[j];
        out[i] = (float) (acc / t.sums[(size_t) i]);
    }
    out[0] = out[1] = out[2];
}

namespace
{
// One box mean of half-width halfWidth(i) over bins 2..4095, from prefix sums.
template <typename HalfWidth>
void boxMean (const double* prefix, float* out, HalfWidth halfWidth)
{
    for (int i = 2; i < spectrumSize; ++i)
    {
        const double h = halfWidth (i);
        const int lo = std::max (2, (int) std::lround (i - h)), hi = std::min (spectrumSize - 1, (int) std::lround (i + h));
        out[i] = (float) ((prefix[hi + 1] - prefix[lo]) / (hi - lo + 1));
    }
    out[0] = out[1] = out[2];
}
} // namespace

void wideSmoothing (const float* in, float* out, double octaves, double minimumHalfWidth)
{
    // Each of the two boxes spans half of the reach either side.
    const double factor = 0.5 * (std::pow (2.0, octaves / 2.0) - 1.0);
    auto halfWidth = [&] (int i) { return std::max (0.5 * minimumHalfWidth, i * factor); };
    std::vector<double> prefix (spectrumSize + 1, 0.0);
    std::vector<float> first (spectrumSize);
    for (int pass = 0; pass < 2; ++pass)
    {
        const float* source = pass == 0 ? in : first.data();
        for (int i = 0; i < spectrumSize; ++i)
            prefix[(size_t) i + 1] = prefix[(size_t) i] + (i < 2 ? 0.0 : (double) source[i]);
        boxMean (prefix.data(), pass == 0 ? first.data() : out, halfWidth);
    }
}
