// The bodies of the live kernels, written once over a GCC vector type. Each instruction-set
// file defines LiveVector and includes this once; everything here has internal linkage, so no
// copy built for a wider instruction set can stand in for another file's.
//
// Every lane runs the same operations in the same order whatever the width, so every table
// gives the same bits: the half-band stages and the waveshaper in the order of the scalar code
// they replace (juce::dsp::Oversampling's stages, the scalar waveshaper), the FIR in partial
// sums of its own.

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

// The last `count` samples of a history of count + n to its start, a vector at a time: n is at
// least a vector, so no vector reads what an earlier one wrote. Up to a vector past both ends
// may be touched (the histories have room for it).
VQ_ALWAYS_INLINE void keepLast (float* history, int n, int count) noexcept
{
    for (int i = 0; i < count; i += W)
        storeV (history + i, loadV (history + n + i));
}

void halfBandUp (const float* taps, int span, float centre, float* history, const float* x, int n, float* y) noexcept
{
    for (int i = 0; i < n; i += W)
        storeV (history + span + i, loadV (x + i) * 2.0f);
    // Up to four vectors of outputs side by side, so that their sums' latencies overlap.
    int i = 0;
    for (; i + 4 * W <= n; i += 4 * W)
        upBlock<4> (taps, span, centre, history + i, y + 2 * i);
    if (i + 2 * W <= n)
    {
        upBlock<2> (taps, span, centre, history + i, y + 2 * i);
        i += 2 * W;
    }
    if (i < n)
        upBlock<1> (taps, span, centre, history + i, y + 2 * i);
    keepLast (history, n, span);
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
    if (i + 2 * W <= n)
    {
        downBlock<2> (taps, span, centre, even + i, odd + i, y + i);
        i += 2 * W;
    }
    if (i < n)
        downBlock<1> (taps, span, centre, even + i, odd + i, y + i);
    keepLast (even, n, span);
    keepLast (odd, n, oddDelay);
}

using VI = typename vq::simd::IntVector<V>::type;

// Whether all lanes, or any lane, of a comparison's mask are set.
VQ_ALWAYS_INLINE void maskSummary (const VI& mask, bool& all, bool& any) noexcept
{
    unsigned long long words[sizeof (VI) / 8], both = ~0ull, either = 0;
    __builtin_memcpy (words, &mask, sizeof (VI));
    for (auto w : words)
    {
        both &= w;
        either |= w;
    }
    all = both == ~0ull;
    any = either != 0;
}

void waveshape (float* u, int n) noexcept
{
    for (int i = 0; i < n; i += W)
    {
        // tanhV's two branches, but only those some lane takes: the same bits for less work
        // when the drive holds a whole vector on one side of 0.625.
        const V x = loadV (u + i);
        const VI bits = (VI) x;
        const VI signBit = bits & (int32_t) 0x80000000;
        const V ax = (V) (bits & 0x7fffffff);
        const VI near = ax < 0.625f;
        bool allNear, anyNear;
        maskSummary (near, allNear, anyNear);
        V t, small, large;
        if (allNear)
            vq::simd::tanhNearZero (x, t);
        else if (! anyNear)
            vq::simd::tanhAwayFromZero (ax, signBit, t);
        else
        {
            vq::simd::tanhNearZero (x, small);
            vq::simd::tanhAwayFromZero (ax, signBit, large);
            vq::simd::select (near, small, large, t);
        }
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
    float alternate[16];   // (-1)^b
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
    {
        t.inverseNyquist[m] = (m % 2 == 0 ? 1.0f : -1.0f) / 32.0f;
        t.alternate[m] = m % 2 == 0 ? 1.0f : -1.0f;
    }
    return t;
}

constexpr FirTables firTables = makeFirTables();

// Bins 0..15 and 16 of the transform of count samples at the window's start (the rest zero).
// Two partial sums per lane, over even and odd samples; two vectors of bins at a time.
VQ_ALWAYS_INLINE void forward (const float* v, int count, float* re, float* im, float& nyquist) noexcept
{
    constexpr int G = W == 16 ? 1 : 2;
    for (int l = 0; l < 16; l += G * W)
    {
        V r[G][2] = {}, i[G][2] = {};
        for (int pair = 0; pair < count; pair += 2)
            for (int k = 0; k < 2; ++k)   // (unrolled: the partial sums stay in registers)
            {
                const int n = pair + k;
                const V x = splat (v[n]);
                for (int g = 0; g < G; ++g)
                {
                    r[g][k] = r[g][k] + x * loadV (firTables.cosine[n] + l + g * W);
                    i[g][k] = i[g][k] + x * loadV (firTables.minusSine[n] + l + g * W);
                }
            }
        for (int g = 0; g < G; ++g)
        {
            storeV (re + l + g * W, r[g][0] + r[g][1]);
            storeV (im + l + g * W, i[g][0] + i[g][1]);
        }
    }
    float ny[2] = {};
    for (int pair = 0; pair < count; pair += 2)
        for (int k = 0; k < 2; ++k)
            ny[k] = ny[k] + v[pair + k];
    nyquist = ny[0] - ny[1];
}

// Whether any bit differs between two runs of 16 floats.
VQ_ALWAYS_INLINE bool differs (const float* a, const float* b, int count) noexcept
{
    using VI = typename vq::simd::IntVector<V>::type;
    VI d {}, e {};
    int i = 0;
    for (; i + 4 * W <= count; i += 4 * W)
    {
        d |= ((VI) loadV (a + i) ^ (VI) loadV (b + i)) | ((VI) loadV (a + i + W) ^ (VI) loadV (b + i + W));
        e |= ((VI) loadV (a + i + 2 * W) ^ (VI) loadV (b + i + 2 * W)) | ((VI) loadV (a + i + 3 * W) ^ (VI) loadV (b + i + 3 * W));
    }
    for (; i < count; i += W)
        d |= (VI) loadV (a + i) ^ (VI) loadV (b + i);
    d |= e;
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

    // Past windows times the partitions' spectra, two partial sums over partitions; two vectors
    // of bins at a time, so eight accumulators fit sixteen registers.
    alignas (64) float yRe[16], yIm[16];
    constexpr int G = W == 16 ? 1 : 2;
    const int last = s.newest + firPartitions;   // partition q meets the window at last - q
    for (int l = 0; l < 16; l += G * W)
    {
        V re[G][2] = {}, im[G][2] = {};
        for (int pair = 0; pair < firPartitions; pair += 2)
            for (int k = 0; k < 2; ++k)
                for (int g = 0; g < G; ++g)
                {
                    const int q = pair + k, b = l + g * W;
                    const V ur = loadV (s.inRe[last - q] + b), ui = loadV (s.inIm[last - q] + b);
                    const V gr = loadV (s.tapRe[q] + b), gi = loadV (s.tapIm[q] + b);
                    re[g][k] = re[g][k] + ur * gr - ui * gi;
                    im[g][k] = im[g][k] + ur * gi + ui * gr;
                }
        for (int g = 0; g < G; ++g)
        {
            storeV (yRe + l + g * W, re[g][0] + re[g][1]);
            storeV (yIm + l + g * W, im[g][0] + im[g][1]);
        }
    }
    float ny[2] = {};
    for (int pair = 0; pair < firPartitions; pair += 2)
        for (int k = 0; k < 2; ++k)
            ny[k] = ny[k] + s.inNyquist[last - pair - k] * s.tapNyquist[pair + k];
    const float yNyquist = ny[0] + ny[1];

    // Back to the frame's 16 samples, plus lags 1..16 directly.
    constexpr int M = 16 / W;
    V spectral[M][2] = {}, direct[M][2] = {};
    for (int pair = 0; pair < 16; pair += 2)
        for (int k = 0; k < 2; ++k)
        {
            const int b = pair + k;
            const V r = splat (yRe[b]), i = splat (yIm[b]);
            for (int m = 0; m < M; ++m)
                spectral[m][k] = spectral[m][k] + r * loadV (firTables.inverseCosine[b] + m * W)
                                 + i * loadV (firTables.inverseSine[b] + m * W);
        }
    for (int pair = 0; pair < 16; pair += 2)
        for (int k = 0; k < 2; ++k)
        {
            const int e = pair + k;
            const V tap = splat (taps[1023 - e]);
            for (int m = 0; m < M; ++m)
                direct[m][k] = direct[m][k] + tap * loadV (window + 16 + m * W - e);
        }
    for (int m = 0; m < M; ++m)
    {
        const V fromSpectra = (spectral[m][0] + spectral[m][1]) + splat (yNyquist) * loadV (firTables.inverseNyquist + m * W);
        storeV (y + m * W, (direct[m][0] + direct[m][1]) + fromSpectra);
    }

    // This frame's window joins the past ones: the previous block's spectrum plus the new
    // block's, moved to the second half (bin b turns by (-1)^b).
    alignas (64) float re[16], im[16];
    float nyquist;
    forward (window + 16, 16, re, im, nyquist);
    s.newest = s.newest == firPartitions - 1 ? 0 : s.newest + 1;
    for (int b = 0; b < 16; b += W)
    {
        const V turn = loadV (firTables.alternate + b);
        const V r = loadV (s.halfRe + b) + turn * loadV (re + b), i = loadV (s.halfIm + b) + turn * loadV (im + b);
        storeV (s.inRe[s.newest] + b, r);
        storeV (s.inIm[s.newest] + b, i);
        storeV (s.inRe[s.newest + firPartitions] + b, r);
        storeV (s.inIm[s.newest + firPartitions] + b, i);
        storeV (s.halfRe + b, loadV (re + b));
        storeV (s.halfIm + b, loadV (im + b));
    }
    s.inNyquist[s.newest] = s.inNyquist[s.newest + firPartitions] = s.halfNyquist + nyquist;
    s.halfNyquist = nyquist;
}

constexpr LiveKernels makeTable (LiveIsa isa, const char* name) noexcept
{
    return { isa, name, halfBandUp, halfBandDown, waveshape, firFrame, firSpectral };
}
} // namespace
