#include "analysis/spectrum.h"

#include "analysis/cell_lanes.h"
#include "engine/vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

const float* hannWindow()
{
    static const std::vector<float> window = []
    {
        std::vector<float> w (fftSize);
        for (int n = 0; n < fftSize; ++n)
        {
            const float phase = (float) ((double) (float) n * 3.141592653589793 * (1.0 / fftSize));
            const float s = std::sin (phase);
            w[(size_t) n] = s * s;
        }
        return w;
    }();
    return window.data();
}

// Products are never fused into multiply-adds, so every instruction set gives the bits of
// FFTW's own split (which fuses nothing either).
#define VQ_KERNEL __attribute__ ((optimize ("fp-contract=off")))

namespace
{
using namespace vq::simd;
constexpr int halfBins = fftHalf / 2;   // 2048: bin k pairs with bin 4096 - k

// e^(-j 2 pi k / 8192) for k < 2048, rounded to float from double: the twiddles of FFTW's split.
struct SplitTwiddles
{
    alignas (64) float re[halfBins];
    alignas (64) float im[halfBins];
};

const SplitTwiddles& splitTwiddles()
{
    static const SplitTwiddles t = []
    {
        SplitTwiddles w;
        for (int k = 0; k < halfBins; ++k)
        {
            const double phase = -2.0 * 3.141592653589793 * k / fftSize;
            w.re[k] = (float) std::cos (phase);
            w.im[k] = (float) std::sin (phase);
        }
        return w;
    }();
    return t;
}

// Split (re, im) pairs into their parts, and turn a vector end to end. Vectors go by reference,
// as in the other kernels, so nothing crosses a call in registers of an instruction set the
// caller may lack.
template <typename V> struct Shuffle;
template <> struct Shuffle<v4>
{
    static VQ_ALWAYS_INLINE void parts (const v4& a, const v4& b, v4& re, v4& im)
    {
        re = __builtin_shufflevector (a, b, 0, 2, 4, 6);
        im = __builtin_shufflevector (a, b, 1, 3, 5, 7);
    }
    static VQ_ALWAYS_INLINE void reverse (v4& a) { a = __builtin_shufflevector (a, a, 3, 2, 1, 0); }
};
template <> struct Shuffle<v8>
{
    static VQ_ALWAYS_INLINE void parts (const v8& a, const v8& b, v8& re, v8& im)
    {
        re = __builtin_shufflevector (a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        im = __builtin_shufflevector (a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    }
    static VQ_ALWAYS_INLINE void reverse (v8& a) { a = __builtin_shufflevector (a, a, 7, 6, 5, 4, 3, 2, 1, 0); }
};
template <> struct Shuffle<v16>
{
    static VQ_ALWAYS_INLINE void parts (const v16& a, const v16& b, v16& re, v16& im)
    {
        re = __builtin_shufflevector (a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        im = __builtin_shufflevector (a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    }
    static VQ_ALWAYS_INLINE void reverse (v16& a)
    {
        a = __builtin_shufflevector (a, a, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    }
};

// Bins k and 4096 - k of the real transform from bins k and 4096 - k of the half-size one z:
// E = (a + conj b) / 2, D = (a - conj b) / 2, X[k] = E + w^k (-j) D, X[4096 - k] = conj (E - w^k (-j) D).
// Scalar and vector forms do the same operations in the same order.
template <typename V>
VQ_ALWAYS_INLINE void splitPair (const V& ar, const V& ai, const V& br, const V& bi, const V& wr, const V& wi,
                                 V& powerLow, V& powerHigh) noexcept
{
    const V er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
    const V dr = 0.5f * (ar - br), di = 0.5f * (ai + bi);
    const V tr = wr * di + wi * dr, ti = wi * di - wr * dr;
    const V xr = er + tr, xi = ei + ti, yr = er - tr, yi = ei - ti;
    powerLow = xr * xr + xi * xi;
    powerHigh = yr * yr + yi * yi;
}

template <typename V>
VQ_ALWAYS_INLINE void splitPower (const float* z, float* sum) noexcept
{
    using S = Shuffle<V>;
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    const auto& t = splitTwiddles();

    // Bin 0 is z0 + j z0's sum of parts, real; bin 2048 is conj (z[2048]).
    const float dc = z[0] + z[1];
    sum[0] += dc * dc;
    sum[halfBins] += z[2 * halfBins] * z[2 * halfBins] + z[2 * halfBins + 1] * z[2 * halfBins + 1];

    int k = 1;
    for (; k + width <= halfBins; k += width)
    {
        const int m = fftHalf - k - width + 1;   // partners m .. m + width - 1, in reverse
        V a0, a1, b0, b1, ar, ai, br, bi, wr, wi, low, high, lowSum, highSum;
        load (z + 2 * k, a0);
        load (z + 2 * k + width, a1);
        load (z + 2 * m, b0);
        load (z + 2 * m + width, b1);
        load (t.re + k, wr);
        load (t.im + k, wi);
        S::parts (a0, a1, ar, ai);
        S::parts (b0, b1, br, bi);
        S::reverse (br);
        S::reverse (bi);
        splitPair (ar, ai, br, bi, wr, wi, low, high);
        S::reverse (high);
        load (sum + k, lowSum);
        load (sum + m, highSum);
        lowSum += low;
        highSum += high;
        __builtin_memcpy (sum + k, &lowSum, sizeof (V));
        __builtin_memcpy (sum + m, &highSum, sizeof (V));
    }
    for (; k < halfBins; ++k)
    {
        const int m = fftHalf - k;
        float low, high;
        splitPair (z[2 * k], z[2 * k + 1], z[2 * m], z[2 * m + 1], t.re[k], t.im[k], low, high);
        sum[k] += low;
        sum[m] += high;
    }
}

VQ_KERNEL void splitPowerSse (const float* z, float* sum) noexcept { splitPower<v4> (z, sum); }
__attribute__ ((target ("avx2"))) VQ_KERNEL void splitPowerAvx2 (const float* z, float* sum) noexcept
{
    splitPower<v8> (z, sum);
}
__attribute__ ((target ("avx512f"))) VQ_KERNEL void splitPowerAvx512 (const float* z, float* sum) noexcept
{
    splitPower<v16> (z, sum);
}
} // namespace

void addRealPowerOn (LaneIsa isa, const float* frame, float* scratch, float* sum) noexcept
{
    // The frame's samples, taken two at a time, are the 4096 complex values the split starts from.
    fftHalfComplexForward (frame, scratch);
    if (isa == LaneIsa::avx512 && isAvailable (isa))
        splitPowerAvx512 (scratch, sum);
    else if (isa == LaneIsa::avx2 && isAvailable (isa))
        splitPowerAvx2 (scratch, sum);
    else
        splitPowerSse (scratch, sum);
}

void addRealPower (const float* frame, float* scratch, float* sum) noexcept
{
    static const LaneIsa widest = isAvailable (LaneIsa::avx512) ? LaneIsa::avx512
                                : isAvailable (LaneIsa::avx2)   ? LaneIsa::avx2
                                                                : LaneIsa::baseline;
    addRealPowerOn (widest, frame, scratch, sum);
}

void addFramePower (SpectrumWork& work, float* sum) noexcept
{
    addRealPower (work.frame.get(), work.bins.get(), sum);
}

void getSpectrum (SpectrumWork& work, const float* frame, float* out, int magnitude)
{
    std::memcpy (work.frame.get(), frame, sizeof (float) * fftSize);
    std::fill (out, out + spectrumSize, 0.0f);
    addFramePower (work, out);
    if (magnitude != 0)
        for (int k = 0; k < spectrumSize; ++k)
            out[k] = std::sqrt (out[k]);
}

bool averagePowerSpectrum (SpectrumWork& work, const float* source, float gain, int firstStart, int limit,
                           float* out, const std::atomic<bool>* cancel)
{
    std::fill (out, out + spectrumSize, 0.0f);
    const float* w = hannWindow();
    float* f = work.frame.get();
    int frames = 0;
    for (int64_t start = firstStart; start + fftSize <= (int64_t) limit; start += fftHalf)
    {
        const float* s = source + start;
        for (int n = 0; n < fftSize; ++n)
            f[n] = (s[n] * gain) * w[n];
        addFramePower (work, out);
        ++frames;
        if (cancel != nullptr && cancel->load())
            return false;
    }
    // Callers make sure a frame fits; without one the sum stays zero rather than 0/0.
    if (frames > 0)
    {
        const float count = (float) frames;
        for (int k = 0; k < spectrumSize; ++k)
            out[k] /= count;
    }
    return true;
}
