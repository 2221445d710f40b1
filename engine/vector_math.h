#pragma once

// Vector maths shared by the live renderer and the training's simulation: GCC vector types
// and a tanh that stays within 1e-6 of std::tanh, written once for 4, 8 or 16 lanes.

#include <cstdint>

#define VQ_ALWAYS_INLINE inline __attribute__ ((always_inline))

namespace vq::simd
{
// The kernel is written once over GCC vector types of 4, 8 or 16 floats: SSE on the x86-64
// baseline, AVX2 or AVX-512, chosen at run time. Only adds, multiplies and one divide are
// used. Vectors never cross a real call by value (the helpers inline).
typedef float v4 __attribute__ ((vector_size (16)));
typedef int32_t v4i __attribute__ ((vector_size (16)));
typedef float v8 __attribute__ ((vector_size (32)));
typedef int32_t v8i __attribute__ ((vector_size (32)));
typedef float v16 __attribute__ ((vector_size (64)));
typedef int32_t v16i __attribute__ ((vector_size (64)));

template <typename V> struct IntVector;
template <> struct IntVector<v4> { using type = v4i; };
template <> struct IntVector<v8> { using type = v8i; };
template <> struct IntVector<v16> { using type = v16i; };

template <typename V>
VQ_ALWAYS_INLINE void load (const float* p, V& v) noexcept
{
    __builtin_memcpy (&v, p, sizeof (V));
}

// Lane-wise mask ? a : b with bit operations.
template <typename V, typename VI>
VQ_ALWAYS_INLINE void select (const VI& mask, const V& a, const V& b, V& result) noexcept
{
    result = (V) ((mask & (VI) a) | (~mask & (VI) b));
}

// e^x for 0 <= x <= 18: 2^n times a polynomial on the reduced argument (relative error ~1e-7).
// The polynomial coefficients here and in tanhV are the published ones of the Cephes library's
// single-precision expf and tanhf.
template <typename V>
VQ_ALWAYS_INLINE void expPositive (const V& x, V& result) noexcept
{
    using VI = typename IntVector<V>::type;
    const V fx = x * 1.44269504088896341f + 0.5f;
    const VI n = __builtin_convertvector (fx, VI);  // truncation is floor here: fx > 0
    const V nf = __builtin_convertvector (n, V);
    V g = x - nf * 0.693359375f;
    g = g - nf * -2.12194440e-4f;
    const V z = g * g;
    V p = g * 1.9875691500e-4f + 1.3981999507e-3f;
    p = p * g + 8.3334519073e-3f;
    p = p * g + 4.1665795894e-2f;
    p = p * g + 1.6666665459e-1f;
    p = p * g + 5.0000001201e-1f;
    p = p * z + g + 1.0f;
    result = p * (V) ((n + 127) << 23);
}

// tanh for |x| < 0.625: an odd polynomial, where 1 - 2/(e^2x + 1) would lose relative precision.
template <typename V>
VQ_ALWAYS_INLINE void tanhNearZero (const V& x, V& result) noexcept
{
    const V z = x * x;
    V p = z * -5.70498872745e-3f + 2.06390887954e-2f;
    p = p * z - 5.37397155531e-2f;
    p = p * z + 1.33314422036e-1f;
    p = p * z - 3.33332819422e-1f;
    result = p * z * x + x;
}

// tanh elsewhere, from |x| and the sign bit of x: the exponential form, saturating at |x| = 9
// where tanh rounds to 1 in float.
template <typename V, typename VI>
VQ_ALWAYS_INLINE void tanhAwayFromZero (const V& ax, const VI& signBit, V& result) noexcept
{
    V clipped, e;
    select (ax < 9.0f, ax, V {} + 9.0f, clipped);
    expPositive (clipped + clipped, e);
    result = (V) ((VI) (1.0f - 2.0f / (e + 1.0f)) | signBit);
}

template <typename V>
VQ_ALWAYS_INLINE void tanhV (const V& x, V& result) noexcept
{
    using VI = typename IntVector<V>::type;
    const VI bits = (VI) x;
    const VI signBit = bits & (int32_t) 0x80000000;
    const V ax = (V) (bits & 0x7fffffff);
    V small, large;
    tanhNearZero (x, small);
    tanhAwayFromZero (ax, signBit, large);
    select (ax < 0.625f, small, large, result);
}

// tanh in place over n samples, n a multiple of 4.
VQ_ALWAYS_INLINE void tanhInPlace (float* x, int n) noexcept
{
    for (int i = 0; i < n; i += 4)
    {
        v4 in, out;
        load (x + i, in);
        tanhV (in, out);
        __builtin_memcpy (x + i, &out, sizeof (out));
    }
}
} // namespace vq::simd
