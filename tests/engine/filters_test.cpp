#include "engine/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
BiquadObjExec design (int type, float frequency, float gainDb = 0.0f, float q = 0.707f)
{
    BiquadObjExec f;
    f.type = type;
    f.frequency = frequency;
    f.gainDb = gainDb;
    f.q = q;
    BiquadObjExec_compile (&f);
    return f;
}

// Runs a FIR over a signal frame by frame and returns its output.
std::vector<float> runFir (FIRExecObj& fir, const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    for (size_t b = 0; b + firFrame <= x.size(); b += firFrame)
        FIRExecObj_process (fir, x.data() + b, y.data() + b);
    return y;
}

std::vector<float> noise (int n)
{
    std::vector<float> x ((size_t) n);
    uint32_t s = 12345;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = (float) ((int32_t) s) / 2147483648.0f;
    }
    return x;
}
} // namespace

TEST (Biquad, PassThroughForUnknownTypes)
{
    for (int type : { 6, 7, -1 })
    {
        auto f = design (type, 1000.0f);
        EXPECT_EQ (f.b0, 1.0f);
        EXPECT_EQ (f.b1, 0.0f);
        EXPECT_EQ (f.b2, 0.0f);
        EXPECT_EQ (f.a1, 0.0f);
        EXPECT_EQ (f.a2, 0.0f);
    }
}

TEST (Biquad, HighPass40HzHasDoubleZeroAtDcAndUnityAtNyquist)
{
    auto f = design (1, 40.0f);
    EXPECT_EQ (f.a0, 1.0f);
    EXPECT_NEAR (f.b0 + f.b1 + f.b2, 0.0f, 1e-7f);
    // Gain at Nyquist: (b0 - b1 + b2) / (1 - a1 + a2)
    EXPECT_NEAR ((f.b0 - f.b1 + f.b2) / (1.0f - f.a1 + f.a2), 1.0f, 1e-6f);
}

TEST (Biquad, FlatPeakingFilterHasEqualNumeratorAndDenominator)
{
    for (float freq : { 50.0f, 1000.0f, 15000.0f })
        for (float q : { 0.3f, 0.707f, 4.0f })
        {
            auto f = design (5, freq, 0.0f, q);
            EXPECT_FLOAT_EQ (f.b0, 1.0f);
            EXPECT_FLOAT_EQ (f.b1, f.a1);
            EXPECT_FLOAT_EQ (f.b2, f.a2);
        }
}

TEST (Biquad, ResponseMatchesCookbookShapes)
{
    struct Row { int type; float freq; float gainDb; float probeHz; float expectDb; float tol; const char* label; };
    const Row rows[] = {
        { 0, 1000.0f, 0.0f, 100.0f, 0.0f, 0.05f, "low-pass passband" },
        { 0, 1000.0f, 0.0f, 1000.0f, -3.0f, 0.1f, "low-pass corner" },
        { 1, 1000.0f, 0.0f, 10000.0f, 0.0f, 0.05f, "high-pass passband" },
        { 1, 1000.0f, 0.0f, 1000.0f, -3.0f, 0.1f, "high-pass corner" },
        { 2, 1000.0f, 0.0f, 1000.0f, 0.0f, 0.05f, "band-pass peak" },
        { 3, 200.0f, 6.0f, 20.0f, 6.0f, 0.1f, "low shelf below" },
        { 4, 5000.0f, -6.0f, 20000.0f, -6.0f, 0.3f, "high shelf above" },
        { 5, 1000.0f, 9.0f, 1000.0f, 9.0f, 0.05f, "peak centre" },
    };
    for (const auto& r : rows)
    {
        auto f = design (r.type, r.freq, r.gainDb);
        const double w = 2.0 * M_PI * r.probeHz / 44100.0;
        std::complex<double> z = std::polar (1.0, -w);
        auto num = (double) f.b0 + (double) f.b1 * z + (double) f.b2 * z * z;
        auto den = 1.0 + (double) f.a1 * z + (double) f.a2 * z * z;
        const double db = 20.0 * std::log10 (std::abs (num / den));
        EXPECT_NEAR (db, r.expectDb, r.tol) << r.label;
    }
}

TEST (Biquad, RedesignKeepsState)
{
    auto f = design (1, 400.0f);
    float x[16];
    for (auto& v : x) v = 0.3f;
    BiquadObjExec_run (f, x, 16);
    const float s1 = f.s1, s2 = f.s2;
    ASSERT_NE (s1, 0.0f);
    f.frequency = 1000.0f;
    BiquadObjExec_compile (&f);
    EXPECT_EQ (f.s1, s1);
    EXPECT_EQ (f.s2, s2);
}

TEST (Biquad, ZeroLeadingCoefficientKeepsOldDesign)
{
    auto f = design (1, 400.0f);
    const auto before = f;
    f.type = 2;
    f.q = -0.5f * std::sin ((float) (6.283185307179586 * 11025.0 / 44100.0)); // alpha = -1 -> a0 = 0
    f.frequency = 11025.0f;
    BiquadObjExec_compile (&f);
    EXPECT_EQ (f.b0, before.b0);
    EXPECT_EQ (f.a1, before.a1);
}

TEST (Fir, ResetIsOneSampleDelayAcrossFrames)
{
    FIRExecObj fir;
    FIRExecObj_reset (&fir);
    auto x = noise (16 * 80);
    auto y = runFir (fir, x);
    EXPECT_EQ (y[0], 0.0f);
    for (size_t t = 1; t < x.size(); ++t)
        ASSERT_EQ (y[t], x[t - 1]) << t;
}

TEST (Fir, SingleTapDelays)
{
    struct Row { int index; float value; int delay; };
    for (const Row r : { Row { 1000, 0.5f, 24 }, Row { 16, 1.0f, 1008 }, Row { 1023, 2.0f, 1 } })
    {
        FIRExecObj fir;
        std::fill (std::begin (fir.coefficients), std::end (fir.coefficients), 0.0f);
        fir.coefficients[r.index] = r.value;
        auto x = noise (16 * 200);
        auto y = runFir (fir, x);
        for (size_t t = 0; t < x.size(); ++t)
        {
            const float expected = t >= (size_t) r.delay ? r.value * x[t - (size_t) r.delay] : 0.0f;
            // Lags 1..16 run directly; longer ones through spectra, which round (|x| < 1).
            if (r.delay <= firFrame)
                ASSERT_EQ (y[t], expected) << "delay " << r.delay << " t " << t;
            else
                ASSERT_NEAR (y[t], expected, 2e-6f * r.value) << "delay " << r.delay << " t " << t;
        }
    }
}

TEST (Fir, MatchesDirectConvolutionAndWrapsWriteIndex)
{
    FIRExecObj fir;
    auto taps = noise (firLength);
    for (int j = 0; j < firLength; ++j)
        fir.coefficients[j] = j < firFrame ? 0.0f : taps[(size_t) j] * 0.01f;
    const int start = fir.writeIndex;
    auto x = noise (16 * 64 * 3);
    auto y = runFir (fir, x);
    EXPECT_EQ (fir.writeIndex, start); // 192 frames: a multiple of 64
    for (size_t t = 0; t < x.size(); t += 7)
    {
        float expected = 0.0f;
        for (int j = 0; j < firLength; ++j)
        {
            const long idx = (long) t - firLength + j;
            if (idx >= 0)
                expected += fir.coefficients[j] * x[(size_t) idx];
        }
        ASSERT_NEAR (y[t], expected, 1e-5f) << t;
    }
}
