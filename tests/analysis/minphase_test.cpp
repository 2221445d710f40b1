/*
 * Tests the routines that turn a magnitude response into a minimum-phase impulse response. Each
 * helper builds an input or wraps a call: magnitudeOf takes a known impulse response to its
 * magnitude over the whole FFT circle, impulseOf records a compiled biquad's impulse response, and
 * design runs Magnitude2MinPhase. The tests check that flat and all-zero magnitudes map to a
 * scaled impulse and to zeros. They also check that known minimum-phase filters, and the
 * maximum-phase twin of one, are recovered by both the whole-circle and the half-circle routine,
 * which must agree with each other.
 */
#include "analysis/minphase.h"

#include "engine/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// |H| over the whole circle of 8192 bins for an impulse response given by its first samples.
std::vector<float> magnitudeOf (const std::vector<double>& h)
{
    // x and y hold interleaved real and imaginary parts, hence 2 * fftSize floats. Only the real
    // slots of the first h.size() samples are set, so h is zero-padded to fftSize and must not be
    // longer.
    std::vector<float> x (2 * fftSize), y (2 * fftSize), m (fftSize);
    for (size_t n = 0; n < h.size(); ++n)
        x[2 * n] = (float) h[n];
    DSPF_sp_fftSPxSP_natural (x.data(), y.data());
    for (int k = 0; k < fftSize; ++k)
        m[(size_t) k] = std::hypot (y[2 * (size_t) k], y[2 * (size_t) k + 1]);
    return m;
}

// f is a struct taken by value, so its filter state runs on in this copy and the caller's filter
// keeps its own.
std::vector<double> impulseOf (BiquadObjExec f, int n)
{
    std::vector<double> h ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // One sample per call, 1 at i = 0 and 0 after, so h collects the first n samples of the
        // impulse response.
        float x = i == 0 ? 1.0f : 0.0f;
        BiquadObjExec_run (f, &x, 1);
        h[(size_t) i] = x;
    }
    return h;
}

std::vector<float> design (const std::vector<float>& magnitude)
{
    std::vector<float> impulse (fftSize);
    Magnitude2MinPhase (magnitude.data(), impulse.data());
    return impulse;
}
} // namespace

TEST (MinimumPhase, FlatMagnitudeGivesAScaledImpulse)
{
    for (float g : { 1.0f, 0.2f, 3.5f })
    {
        const auto h = design (std::vector<float> (fftSize, g));
        EXPECT_NEAR (h[0], g, 1e-5f * g) << "gain " << g;
        float rest = 0.0f;
        for (int n = 1; n < fftSize; ++n)
            rest = std::max (rest, std::abs (h[(size_t) n]));
        EXPECT_LT (rest, 1e-5f * g) << "gain " << g;
    }
}

TEST (MinimumPhase, ZeroMagnitudeGivesZeros)
{
    // A zero magnitude must come back as exact zeros, not the NaN or infinity a logarithm of zero
    // could give.
    for (float v : design (std::vector<float> (fftSize, 0.0f)))
        ASSERT_EQ (v, 0.0f);
}

TEST (MinimumPhase, RecoversKnownMinimumPhaseFilters)
{
    BiquadObjExec peak;
    peak.type = 5;
    peak.frequency = 800.0f;
    peak.gainDb = 6.0f;
    peak.q = 1.0f;
    BiquadObjExec_compile (&peak);
    BiquadObjExec lowPass;
    lowPass.type = 0;
    lowPass.frequency = 3000.0f;
    BiquadObjExec_compile (&lowPass);

    // 0.9^400 is about 5e-19, so cutting the one-pole response at 400 samples changes its
    // magnitude by far less than the tolerance.
    std::vector<double> onePole (400);
    for (size_t n = 0; n < onePole.size(); ++n)
        onePole[n] = std::pow (0.9, (double) n);

    const struct
    {
        const char* name;
        std::vector<double> magnitudeFrom;   // a response with the wanted magnitude
        std::vector<double> expected;        // its minimum-phase response
        double tolerance;
    } cases[] = {
        { "two zeros inside the circle", { 1.0, -0.5, 0.2 }, { 1.0, -0.5, 0.2 }, 1e-4 },
        // The same zeros mirrored outside: same magnitude, the design must flip them back.
        { "maximum-phase twin", { 0.2, -0.5, 1.0 }, { 1.0, -0.5, 0.2 }, 1e-4 },
        { "one pole at 0.9", onePole, onePole, 1e-3 },
        { "peak +6 dB at 800 Hz", impulseOf (peak, 2000), impulseOf (peak, 2000), 1e-3 },
        { "low-pass at 3 kHz", impulseOf (lowPass, 2000), impulseOf (lowPass, 2000), 1e-3 },
    };
    MinPhaseWork work;
    for (const auto& c : cases)
    {
        // The whole-circle design, and the one from bins 0..4096 of the same (even) magnitude.
        const auto magnitude = magnitudeOf (c.magnitudeFrom);
        const auto h = design (magnitude);
        std::vector<float> fromHalf (fftSize);
        // The same work object is reused across all cases. The magnitude of a real response is
        // even about bin 0, so bins 0..fftHalf carry all of it.
        minimumPhaseFromHalf (magnitude.data(), fromHalf.data(), work);
        // Only the first 64 samples are compared; past the expected response's length the wanted
        // value is 0.
        for (size_t n = 0; n < 64; ++n)
        {
            const double want = n < c.expected.size() ? c.expected[n] : 0.0;
            ASSERT_NEAR (h[n], want, c.tolerance) << c.name << ", sample " << n;
            ASSERT_NEAR (fromHalf[n], want, c.tolerance) << c.name << ", from half, sample " << n;
        }
        float apart = 0.0f;
        for (int n = 0; n < fftSize; ++n)
            apart = std::max (apart, std::abs (fromHalf[(size_t) n] - h[(size_t) n]));
        EXPECT_LT (apart, 2e-4f) << c.name;   // float logarithms against double ones
    }

    // Flat and all-zero magnitudes from half the circle.
    std::vector<float> impulse (fftSize);
    // fftHalf + 1 flat bins of 2.5 stand for the whole circle, so the result must be 2.5 times a
    // unit impulse.
    minimumPhaseFromHalf (std::vector<float> (fftHalf + 1, 2.5f).data(), impulse.data(), work);
    EXPECT_NEAR (impulse[0], 2.5f, 1e-5f);
    EXPECT_NEAR (impulse[1], 0.0f, 1e-5f);
    minimumPhaseFromHalf (std::vector<float> (fftHalf + 1, 0.0f).data(), impulse.data(), work);
    for (float v : impulse)
        ASSERT_EQ (v, 0.0f);
}
