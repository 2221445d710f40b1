#include "analysis/fft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <thread>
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
// trained model's last bits with it. The real transform must compute, bit for bit, what FFTW's
// estimate plans. The process's wisdom is not ours to drop: in a host another plug-in's measured
// plans stay in it.
TEST (FftReal, PlanIsChosenWithoutTimingAndTheProcessWisdomIsLeftAlone)
{
    // Another FFTW user in the process measured a plan of its own before ours were made.
    auto* a = fftwf_alloc_complex (1000);
    auto* b = fftwf_alloc_complex (1000);
    fftwf_destroy_plan (fftwf_plan_dft_1d (1000, a, b, FFTW_FORWARD, FFTW_MEASURE));

    prepareFftPlans();
    auto in = allocateFftFloats (fftSize);
    auto bins = allocateFftFloats (fftSize + 2);
    auto fresh = allocateFftFloats (fftSize + 2);
    for (int n = 0; n < fftSize; ++n)
        in[n] = (float) std::sin (0.37 * n) * (0.2f + (float) ((n * 7919) % 1000) / 1000.0f);
    fftRealForward (in.get(), bins.get());

    fftwf_plan plan = fftwf_plan_dft_r2c_1d (fftSize, in.get(), reinterpret_cast<fftwf_complex*> (fresh.get()), FFTW_ESTIMATE);
    ASSERT_NE (plan, nullptr);
    fftwf_execute (plan);
    fftwf_destroy_plan (plan);
    int differing = 0;
    for (int i = 0; i < fftSize + 2; ++i)
        differing += bins[i] != fresh[i];
    EXPECT_EQ (differing, 0);

    // Its wisdom is still there: planned again, it needs no measuring.
    fftwf_plan again = fftwf_plan_dft_1d (1000, a, b, FFTW_FORWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    EXPECT_NE (again, nullptr);
    if (again != nullptr)
        fftwf_destroy_plan (again);
    fftwf_free (a);
    fftwf_free (b);
}

namespace
{
std::atomic<bool> plannerHooksSet { false };
} // namespace

// What fftwf_make_planner_thread_safe() calls to install the locks around FFTW's planner (not in
// FFTW's header). Defined here, it is found before the library's own: it notes the call and passes
// it on.
extern "C" void fftwf_set_planner_hooks (void (*before)(), void (*after)())
{
    using Real = void (*) (void (*)(), void (*)());
    static const auto real = reinterpret_cast<Real> (::dlsym (RTLD_NEXT, "fftwf_set_planner_hooks"));
    plannerHooksSet = before != nullptr && after != nullptr;
    if (real != nullptr)
        real (before, after);
}

// In a host, other plug-ins plan with the same FFTW at any moment, and its planner is not
// thread-safe by itself: ours makes it so for the whole process when the plans are made.
TEST (FftReal, PlanningIsMadeThreadSafeForTheWholeProcess)
{
    prepareFftPlans();
    EXPECT_TRUE (plannerHooksSet.load());

    // Planning from several threads at once, as plug-ins in one host do, gives plans that work.
    std::vector<std::thread> users;
    std::atomic<int> wrong { 0 };
    for (int t = 0; t < 4; ++t)
        users.emplace_back ([&wrong, t]
        {
            const int n = 64 << t;
            auto* x = fftwf_alloc_complex ((size_t) n);
            auto* y = fftwf_alloc_complex ((size_t) n);
            for (int round = 0; round < 50; ++round)
            {
                fftwf_plan p = fftwf_plan_dft_1d (n, x, y, FFTW_FORWARD, FFTW_ESTIMATE);
                for (int i = 0; i < n; ++i)
                {
                    x[i][0] = i == 0 ? 1.0f : 0.0f;
                    x[i][1] = 0.0f;
                }
                fftwf_execute (p);
                wrong += y[n - 1][0] != 1.0f || y[n - 1][1] != 0.0f;
                fftwf_destroy_plan (p);
            }
            fftwf_free (x);
            fftwf_free (y);
        });
    for (auto& u : users)
        u.join();
    EXPECT_EQ (wrong.load(), 0);
}
