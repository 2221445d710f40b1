#include "analysis/fft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
// Complex buffers at an aligned address (offset 0) or one float off it, so both the SIMD plans
// and the fallback for arbitrary pointers are exercised.
struct Buffers
{
    explicit Buffers (int offset)
        : xStore (allocateFftFloats (2 * fftSize + 4)), yStore (allocateFftFloats (2 * fftSize + 4)),
          x (xStore.get() + offset), y (yStore.get() + offset) {}

    std::complex<float> out (int k) const { return { y[2 * k], y[2 * k + 1] }; }

    FftFloats xStore, yStore;
    float* x;
    float* y;
};

class FftContract : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (FftContract, ImpulseGivesOneInEveryBin)
{
    Buffers b (GetParam());
    b.x[0] = 1.0f;
    DSPF_sp_fftSPxSP_natural (b.x, b.y);
    for (int k = 0; k < fftSize; ++k)
    {
        ASSERT_EQ (b.out (k).real(), 1.0f) << "bin " << k;
        ASSERT_EQ (b.out (k).imag(), 0.0f) << "bin " << k;
    }
    EXPECT_EQ (b.x[0], 1.0f) << "the input is left as it was";
}

TEST_P (FftContract, PositiveFrequencyLandsInBinOne)
{
    // e^(+j 2 pi n / 8192) must give 8192 in bin 1: this pins the sign of the exponent.
    Buffers b (GetParam());
    for (int n = 0; n < fftSize; ++n)
    {
        const double phase = 2.0 * M_PI * n / fftSize;
        b.x[2 * n] = (float) std::cos (phase);
        b.x[2 * n + 1] = (float) std::sin (phase);
    }
    DSPF_sp_fftSPxSP_natural (b.x, b.y);
    EXPECT_NEAR (b.out (1).real(), 8192.0f, 0.01f);
    EXPECT_NEAR (b.out (1).imag(), 0.0f, 0.01f);
    float largestElsewhere = 0.0f;
    for (int k = 0; k < fftSize; ++k)
        if (k != 1)
            largestElsewhere = std::max (largestElsewhere, std::abs (b.out (k)));
    EXPECT_LT (largestElsewhere, 0.01f);
}

TEST_P (FftContract, RealInputIsConjugateSymmetric)
{
    Buffers b (GetParam());
    for (int n = 0; n < fftSize; ++n)
        b.x[2 * n] = (float) std::sin (0.001 * n * n) + 0.25f;
    DSPF_sp_fftSPxSP_natural (b.x, b.y);
    for (int k = 1; k < fftSize; ++k)
    {
        const auto a = b.out (k), c = std::conj (b.out (fftSize - k));
        ASSERT_NEAR (a.real(), c.real(), 2e-3f) << "bin " << k;
        ASSERT_NEAR (a.imag(), c.imag(), 2e-3f) << "bin " << k;
    }
    EXPECT_NEAR (b.out (0).imag(), 0.0f, 1e-3f);
}

TEST_P (FftContract, InverseOfForwardReturnsTheInput)
{
    Buffers b (GetParam());
    uint32_t seed = 99;
    std::vector<float> original (2 * fftSize);
    for (auto& v : original)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (float) ((int32_t) seed) / 2147483648.0f;
    }
    std::copy (original.begin(), original.end(), b.x);
    DSPF_sp_fftSPxSP_natural (b.x, b.y);
    std::vector<float> back (2 * fftSize + 4);
    float* z = back.data() + GetParam();
    DSPF_sp_ifftSPxSP_natural (b.y, z);
    for (int i = 0; i < 2 * fftSize; ++i)
        ASSERT_NEAR (z[i], original[(size_t) i], 2e-6f) << "float " << i;
}

INSTANTIATE_TEST_SUITE_P (AlignedAndNot, FftContract, ::testing::Values (0, 1));

TEST (FftReal, MatchesTheComplexTransformOnRealInput)
{
    auto in = allocateFftFloats (fftSize);
    auto bins = allocateFftFloats (fftSize + 2);
    Buffers b (0);
    for (int n = 0; n < fftSize; ++n)
        b.x[2 * n] = in[n] = (float) std::cos (0.37 * n) * (n % 5 == 0 ? 1.0f : 0.3f);
    fftRealForward (in.get(), bins.get());
    DSPF_sp_fftSPxSP_natural (b.x, b.y);
    for (int k = 0; k <= fftHalf; ++k)
    {
        ASSERT_NEAR (bins[2 * k], b.y[2 * k], 2e-3f) << "bin " << k;
        ASSERT_NEAR (bins[2 * k + 1], b.y[2 * k + 1], 2e-3f) << "bin " << k;
    }
}

// A plan FFTW picks by timing its candidates can differ from one process to the next, and the
// trained model's last bits with it. The real transform must compute, bit for bit, what FFTW
// plans from the fixed choice without timing anything, or where that choice does not apply, what
// its estimate plans. The process's wisdom is dropped first, so a fresh plan cannot borrow
// whatever an earlier measurement found.
TEST (FftReal, PlanIsChosenWithoutTiming)
{
    prepareFftPlans();
    auto in = allocateFftFloats (fftSize);
    auto bins = allocateFftFloats (fftSize + 2);
    auto fresh = allocateFftFloats (fftSize + 2);
    for (int n = 0; n < fftSize; ++n)
        in[n] = (float) std::sin (0.37 * n) * (0.2f + (float) ((n * 7919) % 1000) / 1000.0f);
    fftRealForward (in.get(), bins.get());

    fftwf_plan plan = nullptr;
    bool fixedChoice = false;
    {
        std::lock_guard<std::mutex> lock (fftPlannerLock());
        fftwf_forget_wisdom();
        auto* out = reinterpret_cast<fftwf_complex*> (fresh.get());
        if (fftwf_import_wisdom_from_string (realForwardPlanChoice()) != 0)
            plan = fftwf_plan_dft_r2c_1d (fftSize, in.get(), out, FFTW_MEASURE | FFTW_WISDOM_ONLY);
        fftwf_forget_wisdom();
        fixedChoice = plan != nullptr;
        if (! fixedChoice)
            plan = fftwf_plan_dft_r2c_1d (fftSize, in.get(), out, FFTW_ESTIMATE);
    }
    ASSERT_NE (plan, nullptr);
    fftwf_execute (plan);
    {
        std::lock_guard<std::mutex> lock (fftPlannerLock());
        fftwf_destroy_plan (plan);
    }
    int differing = 0;
    for (int i = 0; i < fftSize + 2; ++i)
        differing += bins[i] != fresh[i];
    EXPECT_EQ (differing, 0) << (fixedChoice ? "planned from the fixed choice" : "estimated");
}
