#include "analysis/smoothing.h"

#include "analysis/spectrum.h"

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
