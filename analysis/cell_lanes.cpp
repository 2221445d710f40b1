/*
 * Runs one filter-and-drive chain in many lanes at once: a high-pass, a low-pass, tanh of the
 * driven signal with a half-square term added, then a post high-pass, each lane with its own
 * coefficients. The kernel is SSE, AVX2 or AVX-512, chosen at run time. CellLanes holds
 * coefficients and states as per-lane arrays; each kernel loads them into vector registers, runs
 * every sample, and stores the states back, so the next call continues where this one stopped. The
 * chain runs whole, or in two passes: preFilterLanes writes the filtered lanes interleaved per
 * sample, and shapeLanes reads them back for the drive and the post high-pass.
 */
#include "analysis/cell_lanes.h"
#include "engine/vector_math.h"

#include <cstdint>


// Entry points of the kernel: products are never fused into multiply-adds (AVX-512 would
// allow it), so every instruction set gives the same numbers.
#define VQ_KERNEL __attribute__ ((optimize ("fp-contract=off")))

namespace
{
using namespace vq::simd;

// One biquad over a vector of lanes, in transposed direct form II. na1 and na2 hold the negated
// feedback coefficients, so the recurrence only adds.
template <typename V>
struct BiquadV
{
    V b0, b1, b2, na1, na2, s1, s2;

    VQ_ALWAYS_INLINE void init (const LaneBiquads& f, int first) noexcept
    {
        load (f.b0 + first, b0); load (f.b1 + first, b1); load (f.b2 + first, b2);
        load (f.na1 + first, na1); load (f.na2 + first, na2);
        load (f.s1 + first, s1); load (f.s2 + first, s2);
    }

    // The recurrence of BiquadObjExec_run, operation for operation.
    VQ_ALWAYS_INLINE void run (const V& x, V& y) noexcept
    {
        // The sums keep their written order; regrouping them would change the rounding between
        // instruction sets.
        y = b0 * x + s1;
        s1 = (b1 * x + na1 * y) + s2;
        s2 = b2 * x + na2 * y;
    }

    // Only the two states are written back; the coefficients are read and never stored by the
    // kernels.
    VQ_ALWAYS_INLINE void storeState (LaneBiquads& f, int first) const noexcept
    {
        __builtin_memcpy (f.s1 + first, &s1, sizeof (V));
        __builtin_memcpy (f.s2 + first, &s2, sizeof (V));
    }
};

template <typename V>
struct ChainV
{
    // Floats per vector: 4 for v4, 8 for v8, 16 for v16.
    static constexpr int width = (int) (sizeof (V) / sizeof (float));
    BiquadV<V> hp, lp, post;
    V drive;
    int first;

    VQ_ALWAYS_INLINE void init (const CellLanes& c, int firstLane) noexcept
    {
        first = firstLane;
        hp.init (c.highPass, first);
        lp.init (c.lowPass, first);
        post.init (c.postHighPass, first);
        load (c.drive + first, drive);
    }

    VQ_ALWAYS_INLINE void run (const V& x, V& y) noexcept
    {
        V h, l, t;
        hp.run (x, h);
        lp.run (h, l);
        // The post high-pass gets t + 0.5·t², which adds an even-order term: t = 0.5 gives 0.5 +
        // 0.125 = 0.625, and t = -0.5 gives -0.375.
        tanhV (V (drive * l), t);
        post.run (V (t + 0.5f * (t * t)), y);
    }

    // The output is lane-major: lane l's sample i lands at out[(first + l) * stride + i], so
    // stride must be at least count for the lanes not to overlap.
    VQ_ALWAYS_INLINE void put (const V& y, float* out, int stride, int i) const noexcept
    {
        for (int l = 0; l < width; ++l)
            out[(first + l) * stride + i] = y[l];
    }

    VQ_ALWAYS_INLINE void storeState (CellLanes& c) const noexcept
    {
        hp.storeState (c.highPass, first);
        lp.storeState (c.lowPass, first);
        post.storeState (c.postHighPass, first);
    }
};

// One chain over `count` samples; with two chains (width 4) the processor gets two independent
// recurrences to interleave.
template <typename V, bool withOutput>
VQ_ALWAYS_INLINE void runChain (CellLanes& lanes, int first, const float* recording, float trim, int count,
                                float* out, int stride) noexcept
{
    ChainV<V> a;
    a.init (lanes, first);
    for (int i = 0; i < count; ++i)
    {
        // Adding a scalar to V {} broadcasts it, so every lane filters the same mono sample scaled
        // by trim.
        const V x = V {} + recording[i] * trim;
        V y;
        a.run (x, y);
        if constexpr (withOutput)
            a.put (y, out, stride, i);
    }
    // The states are stored only after the loop; with count 0 they come back unchanged.
    a.storeState (lanes);
}

template <bool withOutput>
VQ_ALWAYS_INLINE void runChainPair (CellLanes& lanes, int first, const float* recording, float trim, int count,
                                    float* out, int stride) noexcept
{
    // Two 4-wide chains cover eight lanes: first to first+3, and first+4 to first+7.
    ChainV<v4> a, b;
    a.init (lanes, first);
    b.init (lanes, first + 4);
    for (int i = 0; i < count; ++i)
    {
        const v4 x = v4 {} + recording[i] * trim;
        v4 ya, yb;
        a.run (x, ya);
        b.run (x, yb);
        if constexpr (withOutput)
        {
            a.put (ya, out, stride, i);
            b.put (yb, out, stride, i);
        }
    }
    a.storeState (lanes);
    b.storeState (lanes);
}

template <bool withOutput>
VQ_KERNEL void simulateSse (CellLanes& lanes, const float* recording, float trim, int count, float* out, int stride) noexcept
{
    // Each step covers eight lanes, so laneCount must be a multiple of 8.
    for (int first = 0; first < laneCount; first += 8)
        runChainPair<withOutput> (lanes, first, recording, trim, count, out, stride);
}

template <bool withOutput>
__attribute__ ((target ("avx2"))) VQ_KERNEL void simulateAvx2 (CellLanes& lanes, const float* recording, float trim,
                                                               int count, float* out, int stride) noexcept
{
    // Sixteen registers hold one 8-wide chain; two would spill.
    for (int first = 0; first < laneCount; first += 8)
        runChain<v8, withOutput> (lanes, first, recording, trim, count, out, stride);
}

template <bool withOutput>
__attribute__ ((target ("avx512f"))) VQ_KERNEL void simulateAvx512 (CellLanes& lanes, const float* recording, float trim,
                                                                    int count, float* out, int stride) noexcept
{
    // One 16-wide chain from lane 0 covers exactly lanes 0 to 15.
    runChain<v16, withOutput> (lanes, 0, recording, trim, count, out, stride);
}

// The pre-filters of one group of lanes, over all samples; two groups side by side where their
// recurrences fit the registers together, so the processor can interleave them.
template <typename V>
struct PreFilterV
{
    static constexpr int width = (int) (sizeof (V) / sizeof (float));
    BiquadV<V> hp, lp;
    int first;

    VQ_ALWAYS_INLINE void init (const CellLanes& c, int firstLane) noexcept
    {
        first = firstLane;
        hp.init (c.highPass, first);
        lp.init (c.lowPass, first);
    }

    VQ_ALWAYS_INLINE void run (const V& x, float* out) noexcept
    {
        V h, l;
        hp.run (x, h);
        lp.run (h, l);
        // memcpy stores the vector without assuming out is aligned to the vector's width.
        __builtin_memcpy (out + first, &l, sizeof (V));
    }

    VQ_ALWAYS_INLINE void storeState (CellLanes& c) const noexcept
    {
        hp.storeState (c.highPass, first);
        lp.storeState (c.lowPass, first);
    }
};

// Two groups, at first and at first + width, take the same sample on each step, so together they
// cover 2·width lanes.
template <typename V>
VQ_ALWAYS_INLINE void preFilterTwo (CellLanes& lanes, int first, const float* recording, float trim, int count,
                                    float* out) noexcept
{
    constexpr int width = PreFilterV<V>::width;
    PreFilterV<V> a, b;
    a.init (lanes, first);
    b.init (lanes, first + width);
    for (int i = 0; i < count; ++i)
    {
        const V x = V {} + recording[i] * trim;
        a.run (x, out + i * laneCount);
        b.run (x, out + i * laneCount);
    }
    a.storeState (lanes);
    b.storeState (lanes);
}

// The shaping and post high-pass of one group of lanes; nothing is carried from sample to sample
// but the post high-pass, so one group keeps the processor busy.
template <typename V>
VQ_ALWAYS_INLINE void shapeGroup (CellLanes& lanes, int first, const float* filtered, int count, float* out) noexcept
{
    // Lanes first to first+width-1 are read from each laneCount-wide sample row of filtered and
    // written to the same slots of out.
    BiquadV<V> post;
    post.init (lanes.postHighPass, first);
    V drive;
    load (lanes.drive + first, drive);
    for (int i = 0; i < count; ++i)
    {
        V l, t, y;
        load (filtered + i * laneCount + first, l);
        tanhV (V (drive * l), t);
        post.run (V (t + 0.5f * (t * t)), y);
        __builtin_memcpy (out + i * laneCount + first, &y, sizeof (V));
    }
    post.storeState (lanes.postHighPass, first);
}

// Two 4-wide groups for each step of eight lanes.
VQ_KERNEL void preFilterSse (CellLanes& lanes, const float* recording, float trim, int count, float* out) noexcept
{
    for (int first = 0; first < laneCount; first += 8)
        preFilterTwo<v4> (lanes, first, recording, trim, count, out);
}

// One pair of 8-wide groups covers lanes 0 to 15.
__attribute__ ((target ("avx2"))) VQ_KERNEL void preFilterAvx2 (CellLanes& lanes, const float* recording, float trim,
                                                                int count, float* out) noexcept
{
    preFilterTwo<v8> (lanes, 0, recording, trim, count, out);
}

__attribute__ ((target ("avx512f"))) VQ_KERNEL void preFilterAvx512 (CellLanes& lanes, const float* recording,
                                                                     float trim, int count, float* out) noexcept
{
    // Two 8-wide groups: one 16-wide recurrence alone would leave the processor waiting on it.
    preFilterTwo<v8> (lanes, 0, recording, trim, count, out);
}

VQ_KERNEL void shapeSse (CellLanes& lanes, const float* filtered, int count, float* out) noexcept
{
    // The shaping keeps no state shared between lanes, so single 4-wide groups step by four.
    for (int first = 0; first < laneCount; first += 4)
        shapeGroup<v4> (lanes, first, filtered, count, out);
}

__attribute__ ((target ("avx2"))) VQ_KERNEL void shapeAvx2 (CellLanes& lanes, const float* filtered, int count,
                                                            float* out) noexcept
{
    for (int first = 0; first < laneCount; first += 8)
        shapeGroup<v8> (lanes, first, filtered, count, out);
}

__attribute__ ((target ("avx512f"))) VQ_KERNEL void shapeAvx512 (CellLanes& lanes, const float* filtered, int count,
                                                                 float* out) noexcept
{
    shapeGroup<v16> (lanes, 0, filtered, count, out);
}

} // namespace

// Falls back to the SSE kernel when baseline is asked for or the processor lacks the requested
// set, so any LaneIsa value is accepted.
void preFilterLanesOn (LaneIsa isa, CellLanes& lanes, const float* recording, float trim, int count, float* out) noexcept
{
    if (isa == LaneIsa::avx512 && isAvailable (isa))
        preFilterAvx512 (lanes, recording, trim, count, out);
    else if (isa == LaneIsa::avx2 && isAvailable (isa))
        preFilterAvx2 (lanes, recording, trim, count, out);
    else
        preFilterSse (lanes, recording, trim, count, out);
}

void shapeLanesOn (LaneIsa isa, CellLanes& lanes, const float* filtered, int count, float* out) noexcept
{
    if (isa == LaneIsa::avx512 && isAvailable (isa))
        shapeAvx512 (lanes, filtered, count, out);
    else if (isa == LaneIsa::avx2 && isAvailable (isa))
        shapeAvx2 (lanes, filtered, count, out);
    else
        shapeSse (lanes, filtered, count, out);
}

namespace
{
// Chosen once in a static initialiser: AVX-512 if present, then AVX2, else baseline, which runs
// the SSE kernels.
LaneIsa widestIsa() noexcept
{
    static const LaneIsa widest = isAvailable (LaneIsa::avx512) ? LaneIsa::avx512
                                : isAvailable (LaneIsa::avx2)   ? LaneIsa::avx2
                                                                : LaneIsa::baseline;
    return widest;
}
} // namespace

void preFilterLanes (CellLanes& lanes, const float* recording, float trim, int count, float* out) noexcept
{
    preFilterLanesOn (widestIsa(), lanes, recording, trim, count, out);
}

void shapeLanes (CellLanes& lanes, const float* filtered, int count, float* out) noexcept
{
    shapeLanesOn (widestIsa(), lanes, filtered, count, out);
}

// Copies one scalar biquad's coefficients and its current state into a lane. a1 and a2 are negated
// to match na1 and na2 in BiquadV::run.
void setLane (LaneBiquads& lanes, int lane, const BiquadObjExec& f) noexcept
{
    lanes.b0[lane] = f.b0;
    lanes.b1[lane] = f.b1;
    lanes.b2[lane] = f.b2;
    lanes.na1[lane] = -f.a1;
    lanes.na2[lane] = -f.a2;
    lanes.s1[lane] = f.s1;
    lanes.s2[lane] = f.s2;
}

// Processor support is queried once per set; baseline needs no check and is always reported
// available.
bool isAvailable (LaneIsa isa) noexcept
{
    static const bool avx2 = __builtin_cpu_supports ("avx2");
    static const bool avx512 = __builtin_cpu_supports ("avx512f");
    return isa == LaneIsa::baseline || (isa == LaneIsa::avx2 && avx2) || (isa == LaneIsa::avx512 && avx512);
}

// A null out selects kernels built without the stores. They still advance every filter state, and
// stride is ignored.
void simulateCellLanesOn (LaneIsa isa, CellLanes& lanes, const float* recording, float trim, int count,
                          float* out, int stride) noexcept
{
    const bool withOutput = out != nullptr;
    if (isa == LaneIsa::avx512 && isAvailable (isa))
        withOutput ? simulateAvx512<true> (lanes, recording, trim, count, out, stride)
                   : simulateAvx512<false> (lanes, recording, trim, count, nullptr, 0);
    else if (isa == LaneIsa::avx2 && isAvailable (isa))
        withOutput ? simulateAvx2<true> (lanes, recording, trim, count, out, stride)
                   : simulateAvx2<false> (lanes, recording, trim, count, nullptr, 0);
    else
        withOutput ? simulateSse<true> (lanes, recording, trim, count, out, stride)
                   : simulateSse<false> (lanes, recording, trim, count, nullptr, 0);
}

void simulateCellLanes (CellLanes& lanes, const float* recording, float trim, int count,
                        float* out, int stride) noexcept
{
    simulateCellLanesOn (widestIsa(), lanes, recording, trim, count, out, stride);
}

// tanh of laneCount values in 4-wide steps, whatever widestIsa reports; laneCount must be a
// multiple of 4.
VQ_KERNEL void tanhLanes (const float* x, float* y) noexcept
{
    for (int h = 0; h < laneCount; h += 4)
    {
        v4 in, out;
        load (x + h, in);
        tanhV (in, out);
        __builtin_memcpy (y + h, &out, sizeof (out));
    }
}
