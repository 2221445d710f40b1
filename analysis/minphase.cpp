#include "analysis/minphase.h"

#include <algorithm>
#include <cmath>

void Magnitude2MinPhase (const float* magnitude, float* impulse, MinPhaseWork& work)
{
    float* a = work.a.get();
    float* b = work.b.get();
    float* phase = work.phase.get();

    // Log magnitude; a zero bin gets a floor of -30 (about -260 dB) instead of -inf.
    for (int k = 0; k < fftSize; ++k)
    {
        const float m = magnitude[k];
        a[2 * k] = m == 0.0f ? -30.0f : (float) std::log ((double) m);
        a[2 * k + 1] = 0.0f;
    }
    DSPF_sp_fftSPxSP_natural (a, b);

    // Fold the cepstrum onto positive quefrencies: keep 0 and 4096, double 1..4095, drop the rest.
    for (int k = 1; k < fftHalf; ++k)
    {
        b[2 * k] *= 2.0f;
        b[2 * k + 1] *= 2.0f;
    }
    for (int k = fftHalf + 1; k < fftSize; ++k)
        b[2 * k] = b[2 * k + 1] = 0.0f;

    // The folded cepstrum goes back through the e^(+j) transform, so the phase comes out negated.
    DSPF_sp_ifftSPxSP_natural (b, a);
    for (int k = 0; k < fftSize; ++k)
        phase[k] = -a[2 * k + 1];

    // The input magnitudes themselves, not exp of the logs, so zero bins stay exactly zero.
    for (int k = 0; k < fftSize; ++k)
    {
        b[2 * k] = magnitude[k] * std::cos (phase[k]);
        b[2 * k + 1] = magnitude[k] * std::sin (phase[k]);
    }
    DSPF_sp_ifftSPxSP_natural (b, a);
    for (int n = 0; n < fftSize; ++n)
        impulse[n] = a[2 * n];
}

void minimumPhaseFromHalf (const float* magnitude, float* impulse, MinPhaseWork& work)
{
    float* a = work.a.get();
    float* b = work.b.get();

    // The log magnitude over the whole circle is real and even, so is its transform: the real
    // cepstrum times 8192.
    for (int k = 0; k <= fftHalf; ++k)
        a[k] = magnitude[k] == 0.0f ? -30.0f : std::log (magnitude[k]);
    for (int k = 1; k < fftHalf; ++k)
        a[fftSize - k] = a[k];
    fftRealForward (a, b);

    // Folded onto positive quefrencies and scaled to the cepstrum; its transform is then
    // ln|H| + j arg H of the minimum-phase filter.
    a[0] = b[0] / fftSize;
    for (int q = 1; q < fftHalf; ++q)
        a[q] = 2.0f * b[2 * q] / fftSize;
    a[fftHalf] = b[2 * fftHalf] / fftSize;
    std::fill (a + fftHalf + 1, a + fftSize, 0.0f);
    fftRealForward (a, b);

    // H on the whole circle (conjugate symmetric), then back to the impulse response.
    for (int k = 0; k <= fftHalf; ++k)
    {
        const float m = magnitude[k], phase = b[2 * k + 1];
        b[2 * k] = m * std::cos (phase);
        b[2 * k + 1] = m * std::sin (phase);
    }
    for (int k = 1; k < fftHalf; ++k)
    {
        b[2 * (fftSize - k)] = b[2 * k];
        b[2 * (fftSize - k) + 1] = -b[2 * k + 1];
    }
    b[1] = b[2 * fftHalf + 1] = 0.0f;
    DSPF_sp_ifftSPxSP_natural (b, a);
    for (int n = 0; n < fftSize; ++n)
        impulse[n] = a[2 * n];
}

void Magnitude2MinPhase (const float* magnitude, float* impulse)
{
    MinPhaseWork work;
    Magnitude2MinPhase (magnitude, impulse, work);
}
