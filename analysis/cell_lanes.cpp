#include "analysis/cell_lanes.h"

#include <cstdint>
#include <cstring>

namespace
{
// Four-float vectors are one SSE register on the x86-64 baseline; the eight lanes run as two
// independent halves, which also gives the processor two recurrences to interleave.
typedef float v4 __attribute__ ((vector_size (16)));
typedef int32_t v4i __attribute__ ((vector_size (16)));
constexpr int halfLanes = 4;

inline v4 load (const float* p) noexcept
{
    v4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, v4 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

inline v4 select (v4i mask, v4 a, v4 b) noexcept
{
    return (v4) ((mask & (v4i) a) | (~mask & (v4i) b));
}

// e^x for 0 <= x <= 18: 2^n times a polynomial on the reduced argument (relative error ~1e-7).
inline v4 expPositive (v4 x) noexcept
{
    const v4 fx = x * 1.44269504088896341f + 0.5f;
    const v4i n = __builtin_convertvector (fx, v4i);  // truncation is floor here: fx > 0
    const v4 nf = __builtin_convertvector (n, v4);
    v4 g = x - nf * 0.693359375f;
    g = g - nf * -2.12194440e-4f;
    const v4 z = g * g;
    v4 p = g * 1.9875691500e-4f + 1.3981999507e-3f;
    p = p * g + 8.3334519073e-3f;
    p = p * g + 4.1665795894e-2f;
    p = p * g + 1.6666665459e-1f;
    p = p * g + 5.0000001201e-1f;
    p = p * z + g + 1.0f;
    return p * (v4) ((n + 127) << 23);
}

// Odd polynomial near zero, where 1 - 2/(e^2x + 1) would lose relative precision; the
// exponential form elsewhere, saturating at |x| = 9 where tanh rounds to 1 in float.
inline v4 tanh4 (v4 x) noexcept
{
    const v4i bits = (v4i) x;
    const v4i signBit = bits & (int32_t) 0x80000000;
    const v4 ax = (v4) (bits & 0x7fffffff);

    const v4 z = x * x;
    v4 p = z * -5.70498872745e-3f + 2.06390887954e-2f;
    p = p * z - 5.37397155531e-2f;
    p = p * z + 1.33314422036e-1f;
    p = p * z - 3.33332819422e-1f;
    const v4 small = p * z * x + x;

    const v4 clipped = select (ax < 9.0f, ax, v4 {} + 9.0f);
    const v4 e = expPositive (clipped + clipped);
    const v4 large = (v4) ((v4i) (1.0f - 2.0f / (e + 1.0f)) | signBit);

    return select (ax < 0.625f, small, large);
}

struct Biquad4
{
    v4 b0, b1, b2, na1, na2, s1, s2;

    Biquad4 (const LaneBiquads& f, int first) noexcept
        : b0 (load (f.b0 + first)), b1 (load (f.b1 + first)), b2 (load (f.b2 + first)),
          na1 (load (f.na1 + first)), na2 (load (f.na2 + first)), s1 (load (f.s1 + first)), s2 (load (f.s2 + first)) {}

    // The recurrence of BiquadObjExec_run, operation for operation.
    inline v4 run (v4 x) noexcept
    {
        const v4 y = b0 * x + s1;
        s1 = (b1 * x + na1 * y) + s2;
        s2 = b2 * x + na2 * y;
        return y;
    }

    void storeState (LaneBiquads& f, int first) const noexcept
    {
        store (f.s1 + first, s1);
        store (f.s2 + first, s2);
    }
};

struct Chain4
{
    Biquad4 hp, lp, post;
    v4 drive;

    Chain4 (const CellLanes& c, int first) noexcept
        : hp (c.highPass, first), lp (c.lowPass, first), post (c.postHighPass, first), drive (load (c.drive + first)) {}

    inline v4 run (v4 x) noexcept
    {
        const v4 t = tanh4 (drive * lp.run (hp.run (x)));
        return post.run (t + 0.5f * (t * t));
    }

    void storeState (CellLanes& c, int first) const noexcept
    {
        hp.storeState (c.highPass, first);
        lp.storeState (c.lowPass, first);
        post.storeState (c.postHighPass, first);
    }
};

template <bool withOutput>
void simulate (CellLanes& lanes, const float* recording, float trim, int count, float* out) noexcept
{
    Chain4 a (lanes, 0), b (lanes, halfLanes);
    for (int i = 0; i < count; ++i)
    {
        const v4 x = v4 {} + recording[i] * trim;
        const v4 ya = a.run (x);
        const v4 yb = b.run (x);
        if constexpr (withOutput)
        {
            store (out + laneCount * i, ya);
            store (out + laneCount * i + halfLanes, yb);
        }
    }
    a.storeState (lanes, 0);
    b.storeState (lanes, halfLanes);
}
} // namespace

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

void simulateCellLanes (CellLanes& lanes, const float* recording, float trim, int count, float* out) noexcept
{
    if (out != nullptr)
        simulate<true> (lanes, recording, trim, count, out);
    else
        simulate<false> (lanes, recording, trim, count, nullptr);
}

void tanhLanes (const float* x, float* y) noexcept
{
    for (int h = 0; h < laneCount; h += halfLanes)
        store (y + h, tanh4 (load (x + h)));
}
