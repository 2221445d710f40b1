// The bodies of the live kernels, written once over a GCC vector type. Each instruction-set
// file defines LiveVector and includes this once; everything here has internal linkage, so no
// copy built for a wider instruction set can stand in for another file's.
//
// Every lane runs the same operations in the same order as the scalar reference it replaces
// (juce::dsp::Oversampling's half-band stages, the scalar waveshaper), so any lane width gives
// the same bits.

#include "engine/live_kernels.h"
#include "engine/vector_math.h"

namespace
{
using V = LiveVector;
constexpr int W = (int) (sizeof (V) / sizeof (float));

VQ_ALWAYS_INLINE V splat (float c) noexcept { return V {} + c; }

VQ_ALWAYS_INLINE V loadV (const float* p) noexcept
{
    V v;
    __builtin_memcpy (&v, p, sizeof (V));
    return v;
}

VQ_ALWAYS_INLINE void storeV (float* p, const V& v) noexcept { __builtin_memcpy (p, &v, sizeof (V)); }

// (a0 b0 a1 b1 ...) into lo then hi. (Templates, so that only the branch of the width is compiled.)
template <typename T>
VQ_ALWAYS_INLINE void interleave (const T& a, const T& b, T& lo, T& hi) noexcept
{
    if constexpr (sizeof (T) == 16)
    {
        lo = __builtin_shufflevector (a, b, 0, 4, 1, 5);
        hi = __builtin_shufflevector (a, b, 2, 6, 3, 7);
    }
    else if constexpr (sizeof (T) == 32)
    {
        lo = __builtin_shufflevector (a, b, 0, 8, 1, 9, 2, 10, 3, 11);
        hi = __builtin_shufflevector (a, b, 4, 12, 5, 13, 6, 14, 7, 15);
    }
    else
    {
        lo = __builtin_shufflevector (a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        hi = __builtin_shufflevector (a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
}

// The even then the odd samples of (p q).
template <typename T>
VQ_ALWAYS_INLINE void deinterleave (const T& p, const T& q, T& even, T& odd) noexcept
{
    if constexpr (sizeof (T) == 16)
    {
        even = __builtin_shufflevector (p, q, 0, 2, 4, 6);
        odd = __builtin_shufflevector (p, q, 1, 3, 5, 7);
    }
    else if constexpr (sizeof (T) == 32)
    {
        even = __builtin_shufflevector (p, q, 0, 2, 4, 6, 8, 10, 12, 14);
        odd = __builtin_shufflevector (p, q, 1, 3, 5, 7, 9, 11, 13, 15);
    }
    else
    {
        even = __builtin_shufflevector (p, q, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        odd = __builtin_shufflevector (p, q, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    }
}

// The symmetric half of a half-band sum for U vectors of outputs starting at h: lane i sums
// (h[i + q] + h[i + span - q]) * taps[q] over q in increasing order from +0, as JUCE's stages do.
template <int U>
VQ_ALWAYS_INLINE void pairSums (const float* taps, int span, const float* h, V (&acc)[U]) noexcept
{
    for (int u = 0; u < U; ++u)
        acc[u] = V {};
    const int pairs = (span + 1) / 2;
    for (int q = 0; q < pairs; ++q)
    {
        const V c = splat (taps[q]);
        for (int u = 0; u < U; ++u)
            acc[u] = acc[u] + (loadV (h + u * W + q) + loadV (h + u * W + span - q)) * c;
    }
}

template <int U>
VQ_ALWAYS_INLINE void upBlock (const float* taps, int span, float centre, const float* h, float* y) noexcept
{
    V even[U];
    pairSums<U> (taps, span, h, even);
    for (int u = 0; u < U; ++u)
    {
        // The odd phase is the centre tap alone.
        const V odd = loadV (h + u * W + (span + 1) / 2) * centre;
        V lo, hi;
        interleave (even[u], odd, lo, hi);
        storeV (y + 2 * u * W, lo);
        storeV (y + 2 * u * W + W, hi);
    }
}

void halfBandUp (const float* taps, int span, float centre, float* history, const float* x, int n, float* y) noexcept
{
    for (int i = 0; i < n; i += W)
        storeV (history + span + i, loadV (x + i) * 2.0f);
    int i = 0;
    for (; i + 4 * W <= n; i += 4 * W)
        upBlock<4> (taps, span, centre, history + i, y + 2 * i);
    for (; i < n; i += W)
        upBlock<1> (taps, span, centre, history + i, y + 2 * i);
    __builtin_memmove (history, history + n, sizeof (float) * (unsigned) span);
}

template <int U>
VQ_ALWAYS_INLINE void downBlock (const float* taps, int span, float centre, const float* even, const float* odd,
                                 float* y) noexcept
{
    V acc[U];
    pairSums<U> (taps, span, even, acc);
    for (int u = 0; u < U; ++u)
        storeV (y + u * W, acc[u] + loadV (odd + u * W) * centre);
}

void halfBandDown (const float* taps, int span, float centre, float* even, float* odd, const float* x, int n,
                   float* y) noexcept
{
    // The odd phase meets the centre tap (span + 1) / 2 samples late.
    const int oddDelay = (span + 1) / 2;
    for (int i = 0; i < n; i += W)
    {
        V e, o;
        deinterleave (loadV (x + 2 * i), loadV (x + 2 * i + W), e, o);
        storeV (even + span + i, e);
        storeV (odd + oddDelay + i, o);
    }
    int i = 0;
    for (; i + 4 * W <= n; i += 4 * W)
        downBlock<4> (taps, span, centre, even + i, odd + i, y + i);
    for (; i < n; i += W)
        downBlock<1> (taps, span, centre, even + i, odd + i, y + i);
    __builtin_memmove (even, even + n, sizeof (float) * (unsigned) span);
    __builtin_memmove (odd, odd + n, sizeof (float) * (unsigned) oddDelay);
}

void waveshape (float* u, int n) noexcept
{
    for (int i = 0; i < n; i += W)
    {
        V t;
        vq::simd::tanhV (loadV (u + i), t);
        storeV (u + i, t * 0.5f * t + t);
    }
}

// G vectors of outputs from `first`. Four partial sums, over lags j = 0, 1, 2, 3 mod 4, keep
// the adders busy; each lane sums in the same order whatever the width.
template <int G>
VQ_ALWAYS_INLINE void firOutputs (const float* taps, const float* h, int length, float* y) noexcept
{
    V acc[G][4];
    for (int g = 0; g < G; ++g)
        for (int p = 0; p < 4; ++p)
            acc[g][p] = V {};
    int j = 0;
    for (; j + 4 <= length; j += 4)
        for (int p = 0; p < 4; ++p)
        {
            const V c = splat (taps[j + p]);
            for (int g = 0; g < G; ++g)
                acc[g][p] = acc[g][p] + c * loadV (h + g * W + j + p);
        }
    for (; j < length; ++j)
        for (int g = 0; g < G; ++g)
            acc[g][j & 3] = acc[g][j & 3] + splat (taps[j]) * loadV (h + g * W + j);
    for (int g = 0; g < G; ++g)
        storeV (y + g * W, (acc[g][0] + acc[g][1]) + (acc[g][2] + acc[g][3]));
}

void firFrame (const float* taps, const float* history, int length, float* y) noexcept
{
    // Two vectors of outputs at a time: eight accumulators fit the sixteen registers of SSE2 and AVX2.
    if constexpr (W == 16)
        firOutputs<1> (taps, history, length, y);
    else
        for (int k = 0; k < 16; k += 2 * W)
            firOutputs<2> (taps, history + k, length, y + k);
}

// cos (k pi / 16) for any k, from its first nine values.
constexpr double cosine16 (int k) noexcept
{
    constexpr double first[9] = { 1.0, 0.98078528040323044912618223613424, 0.92387953251128675612818318939679,
                                  0.83146961230254523707878837761791, 0.70710678118654752440084436210485,
                                  0.55557023301960222474283081394853, 0.38268343236508977172845998403040,
                                  0.19509032201612826784828486847702, 0.0 };
    k = ((k % 32) + 32) % 32;
    if (k > 16)
        k = 32 - k;
    return k <= 8 ? first[k] : -first[16 - k];
}

// The 32-point real transform as tables: forward rows per input sample (bins as lanes), and
// the inverse's rows per bin for outputs 16..31 (outputs as lanes), its 1/32 and the 2 of
// the bins that stand for their mirror folded in (both exact).
struct FirTables
{
    float cosine[32][16], minusSine[32][16];
    float inverseCosine[16][16], inverseSine[16][16], inverseNyquist[16];
};

constexpr FirTables makeFirTables() noexcept
{
    FirTables t {};
    for (int n = 0; n < 32; ++n)
        for (int b = 0; b < 16; ++b)
        {
            t.cosine[n][b] = (float) cosine16 (b * n);
            t.minusSine[n][b] = (float) -cosine16 (b * n - 8);
        }
    for (int b = 0; b < 16; ++b)
        for (int m = 0; m < 16; ++m)
        {
            const float weight = b == 0 ? 1.0f / 32.0f : 2.0f / 32.0f;
            t.inverseCosine[b][m] = weight * (float) cosine16 (b * (16 + m));
            t.inverseSine[b][m] = -weight * (float) cosine16 (b * (16 + m) - 8);
        }
    for (int m = 0; m < 16; ++m)
        t.inverseNyquist[m] = (m % 2 == 0 ? 1.0f : -1.0f) / 32.0f;
    return t;
}

constexpr FirTables firTables = makeFirTables();

// Bins 0..15 and 16 of the transform of count samples at the window's start (the rest zero).
// Two partial sums per lane, over even and odd samples.
VQ_ALWAYS_INLINE void forward (const float* v, int count, float* re, float* im, float& nyquist) noexcept
{
    for (int l = 0; l < 16; l += W)
    {
        V r[2] = {}, i[2] = {};
        for (int n = 0; n < count; ++n)
        {
            const V x = splat (v[n]);
            r[n & 1] = r[n & 1] + x * loadV (firTables.cosine[n] + l);
            i[n & 1] = i[n & 1] + x * loadV (firTables.minusSine[n] + l);
        }
        storeV (re + l, r[0] + r[1]);
        storeV (im + l, i[0] + i[1]);
    }
    float ny[2] = {};
    for (int n = 0; n < count; ++n)
        ny[n & 1] = ny[n & 1] + v[n];
    nyquist = ny[0] - ny[1];
}

// Whether any bit differs between two runs of 16 floats.
VQ_ALWAYS_INLINE bool differs (const float* a, const float* b, int count) noexcept
{
    using VI = typename vq::simd::IntVector<V>::type;
    VI d {};
    for (int i = 0; i < count; i += W)
        d |= (VI) loadV (a + i) ^ (VI) loadV (b + i);
    unsigned long long words[sizeof (VI) / 8];
    __builtin_memcpy (words, &d, sizeof (VI));
    unsigned long long any = 0;
    for (auto w : words)
        any |= w;
    return any != 0;
}

void refreshTapSpectra (FirSpectra& s, const float* taps) noexcept
{
    // Partition q holds lags 16 (q + 1) + 1 ... 16 (q + 2): taps 992 - 16 q ... 1007 - 16 q.
    const float* first = taps + 1008 - 16 * firPartitions;
    if (s.tapsReady && ! differs (first, &s.taps[0][0], 16 * firPartitions))
        return;
    for (int q = 0; q < firPartitions; ++q)
    {
        const float* t = taps + 992 - 16 * q;
        float* kept = s.taps[firPartitions - 1 - q];   // so that s.taps runs in coefficient order
        if (s.tapsReady && ! differs (t, kept, 16))
            continue;
        float lagOrder[16];
        for (int e = 0; e < 16; ++e)
            lagOrder[e] = t[15 - e];
        forward (lagOrder, 16, s.tapRe[q], s.tapIm[q], s.tapNyquist[q]);
        __builtin_memcpy (kept, t, sizeof (s.taps[0]));
    }
    s.tapsReady = true;
}

void firSpectral (FirSpectra& s, const float* taps, const float* window, float* y) noexcept
{
    refreshTapSpectra (s, taps);

    // Past windows times the partitions' spectra, in four partial sums over partitions.
    alignas (64) float yRe[16], yIm[16];
    for (int l = 0; l < 16; l += W)
    {
        V re[4] = {}, im[4] = {};
        int w = s.newest;
        for (int q = 0; q < firPartitions; ++q)
        {
            const V ur = loadV (s.inRe[w] + l), ui = loadV (s.inIm[w] + l);
            const V gr = loadV (s.tapRe[q] + l), gi = loadV (s.tapIm[q] + l);
            re[q & 3] = re[q & 3] + ur * gr - ui * gi;
            im[q & 3] = im[q & 3] + ur * gi + ui * gr;
            w = w == 0 ? firPartitions - 1 : w - 1;
        }
        storeV (yRe + l, (re[0] + re[1]) + (re[2] + re[3]));
        storeV (yIm + l, (im[0] + im[1]) + (im[2] + im[3]));
    }
    float ny[4] = {};
    for (int q = 0, w = s.newest; q < firPartitions; ++q, w = w == 0 ? firPartitions - 1 : w - 1)
        ny[q & 3] = ny[q & 3] + s.inNyquist[w] * s.tapNyquist[q];
    const float yNyquist = (ny[0] + ny[1]) + (ny[2] + ny[3]);

    // Back to the frame's 16 samples, plus lags 1..16 directly.
    for (int m = 0; m < 16; m += W)
    {
        V spectral[2] = {}, direct[2] = {};
        for (int b = 0; b < 16; ++b)
            spectral[b & 1] = spectral[b & 1] + splat (yRe[b]) * loadV (firTables.inverseCosine[b] + m)
                              + splat (yIm[b]) * loadV (firTables.inverseSine[b] + m);
        for (int e = 0; e < 16; ++e)
            direct[e & 1] = direct[e & 1] + splat (taps[1023 - e]) * loadV (window + 16 + m - e);
        const V fromSpectra = (spectral[0] + spectral[1]) + splat (yNyquist) * loadV (firTables.inverseNyquist + m);
        storeV (y + m, (direct[0] + direct[1]) + fromSpectra);
    }

    // This window joins the past ones for the frames to come.
    s.newest = s.newest == firPartitions - 1 ? 0 : s.newest + 1;
    forward (window, 32, s.inRe[s.newest], s.inIm[s.newest], s.inNyquist[s.newest]);
}

constexpr LiveKernels makeTable (LiveIsa isa, const char* name) noexcept
{
    return { isa, name, halfBandUp, halfBandDown, waveshape, firFrame, firSpectral };
}
} // namespace
