#include "analysis/fft.h"

#include <fftw3.h>

#include <cassert>
#include <cstring>

namespace
{
// The real transform is most of a training's work. FFTW_MEASURE picks a plan by timing, so two
// processes may pick different algorithms and train models that differ in their last bits;
// FFTW_ESTIMATE's plan takes 1.4 times as long here. So the real transform is planned from this
// fixed choice, one that FFTW_MEASURE found for it with FFTW 3.3.10 on x86-64 with AVX (exported
// with fftwf_export_wisdom_to_string). Planning from it times nothing. Where it does not apply
// (another FFTW, a CPU without AVX) the estimated plan stands in.
constexpr const char* realForwardWisdom = R"((fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_codelet_hc2cfdft_2 0 #x11bdd #x11bdd #x0 #x75cb0b70 #xca641787 #xed23b032 #x151f7e6f)
  (fftwf_codelet_t2fv_64_avx 0 #x11bdd #x11bdd #x0 #x21c528b9 #x63c201bc #xa3c09b11 #xc2b338e6)
  (fftwf_codelet_r2cfII_2 2 #x11bdd #x11bdd #x0 #x66160615 #xeff0bc02 #x776423ce #xe51d3a0d)
  (fftwf_codelet_n2fv_64_avx 0 #x11bdd #x11bdd #x0 #x27df1dad #x2c21af60 #x212f0751 #x93d6078b)
  (fftwf_codelet_r2cf_2 2 #x11bdd #x11bdd #x0 #xc84dba69 #xa695aab6 #x8928d70f #x117bc297)
))";

// Called with the planner lock held. Wisdom the process gathered before is dropped, so the plan
// comes from the fixed choice alone, and nothing planned later borrows from it.
fftwf_plan planRealForward (float* in, fftwf_complex* out)
{
    fftwf_forget_wisdom();
    fftwf_plan plan = nullptr;
    if (fftwf_import_wisdom_from_string (realForwardWisdom) != 0)
        plan = fftwf_plan_dft_r2c_1d (fftSize, in, out, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    fftwf_forget_wisdom();
    return plan != nullptr ? plan : fftwf_plan_dft_r2c_1d (fftSize, in, out, FFTW_ESTIMATE);
}

struct FftPlans
{
    fftwf_plan forward = nullptr;           // aligned arrays
    fftwf_plan inverse = nullptr;
    fftwf_plan forwardUnaligned = nullptr;  // any arrays
    fftwf_plan inverseUnaligned = nullptr;
    fftwf_plan realForward = nullptr;
};

FftPlans makePlans()
{
    std::lock_guard<std::mutex> lock (fftPlannerLock());
    FftPlans p;

    // Planning may overwrite its arrays, so it gets its own.
    auto* a = fftwf_alloc_complex (fftSize);
    auto* b = fftwf_alloc_complex (fftSize);
    auto* r = fftwf_alloc_real (fftSize);

    // No plan is measured: every process computes the same bits.
    p.forward = fftwf_plan_dft_1d (fftSize, a, b, FFTW_FORWARD, FFTW_ESTIMATE);
    p.inverse = fftwf_plan_dft_1d (fftSize, a, b, FFTW_BACKWARD, FFTW_ESTIMATE);
    p.forwardUnaligned = fftwf_plan_dft_1d (fftSize, a, b, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    p.inverseUnaligned = fftwf_plan_dft_1d (fftSize, a, b, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    p.realForward = planRealForward (r, a);

    fftwf_free (a);
    fftwf_free (b);
    fftwf_free (r);
    return p;
}

const FftPlans& plans()
{
    // Made once per process and never destroyed; executing a plan on new arrays is thread-safe.
    static const FftPlans p = makePlans();
    return p;
}

bool isAligned (const float* x) noexcept
{
    return fftwf_alignment_of (const_cast<float*> (x)) == 0;
}

void runComplex (fftwf_plan aligned, fftwf_plan unaligned, const float* x, float* y) noexcept
{
    assert (x != y);
    auto* in = reinterpret_cast<fftwf_complex*> (const_cast<float*> (x));
    auto* out = reinterpret_cast<fftwf_complex*> (y);
    // Out-of-place complex plans preserve their input, so casting away const is safe.
    fftwf_execute_dft (isAligned (x) && isAligned (y) ? aligned : unaligned, in, out);
}
} // namespace

std::mutex& fftPlannerLock()
{
    static std::mutex lock;
    return lock;
}

const char* realForwardPlanChoice() noexcept
{
    return realForwardWisdom;
}

void prepareFftPlans()
{
    (void) plans();
}

void DSPF_sp_fftSPxSP_natural (const float* x, float* y) noexcept
{
    const auto& p = plans();
    runComplex (p.forward, p.forwardUnaligned, x, y);
}

void DSPF_sp_ifftSPxSP_natural (const float* x, float* y) noexcept
{
    const auto& p = plans();
    runComplex (p.inverse, p.inverseUnaligned, x, y);
    constexpr float scale = 1.0f / (float) fftSize;  // a power of two: exact
    for (int i = 0; i < 2 * fftSize; ++i)
        y[i] *= scale;
}

void fftRealForward (const float* in, float* out) noexcept
{
    assert (isAligned (in) && isAligned (out));
    fftwf_execute_dft_r2c (plans().realForward, const_cast<float*> (in), reinterpret_cast<fftwf_complex*> (out));
}

void FftFloatsDeleter::operator() (float* p) const noexcept
{
    fftwf_free (p);
}

FftFloats allocateFftFloats (size_t count)
{
    auto* p = fftwf_alloc_real (count);
    if (p != nullptr)
        std::memset (p, 0, count * sizeof (float));
    return FftFloats (p);
}
