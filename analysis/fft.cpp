#include "analysis/fft.h"

#include <fftw3.h>

#include <cassert>
#include <cstring>

namespace
{
struct FftPlans
{
    fftwf_plan forward = nullptr;           // aligned arrays
    fftwf_plan inverse = nullptr;
    fftwf_plan forwardUnaligned = nullptr;  // any arrays
    fftwf_plan inverseUnaligned = nullptr;
    fftwf_plan realForward = nullptr;
    fftwf_plan halfForward = nullptr;       // 4096-point complex, aligned arrays
};

FftPlans makePlans()
{
    // FFTW's planner is one for the whole process: in a host, other plug-ins plan with it too.
    // This makes FFTW guard its planning and plan destruction itself, for every user.
    fftwf_make_planner_thread_safe();
    FftPlans p;

    // Planning may overwrite its arrays, so it gets its own.
    auto* a = fftwf_alloc_complex (fftSize);
    auto* b = fftwf_alloc_complex (fftSize);
    auto* r = fftwf_alloc_real (fftSize);

    // No plan is measured, so every process computes the same bits. FFTW_MEASURE picks a plan by
    // timing, and two processes may pick different algorithms and train models that differ in
    // their last bits. Wisdom is never imported, exported or forgotten: it belongs to the process.
    p.forward = fftwf_plan_dft_1d (fftSize, a, b, FFTW_FORWARD, FFTW_ESTIMATE);
    p.inverse = fftwf_plan_dft_1d (fftSize, a, b, FFTW_BACKWARD, FFTW_ESTIMATE);
    p.forwardUnaligned = fftwf_plan_dft_1d (fftSize, a, b, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    p.inverseUnaligned = fftwf_plan_dft_1d (fftSize, a, b, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    p.realForward = fftwf_plan_dft_r2c_1d (fftSize, r, a, FFTW_ESTIMATE);
    p.halfForward = fftwf_plan_dft_1d (fftHalf, a, b, FFTW_FORWARD, FFTW_ESTIMATE);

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

void fftHalfComplexForward (const float* in, float* out) noexcept
{
    assert (isAligned (in) && isAligned (out) && in != out);
    fftwf_execute_dft (plans().halfForward, reinterpret_cast<fftwf_complex*> (const_cast<float*> (in)),
                       reinterpret_cast<fftwf_complex*> (out));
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
