#include "engine/filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

void BiquadObjExec_compile (BiquadObjExec* f)
{
    const float G = std::pow (10.0f, f->gainDb / 20.0f);
    const float w0 = (float) (6.283185307179586 * (double) f->frequency / 44100.0);
    const float sn = std::sin (w0);
    const float cs = std::cos (w0);

    if ((uint32_t) f->type > (uint32_t) biquadType::peak)
    {
        f->b0 = 1.0f; f->b1 = 0.0f; f->b2 = 0.0f;
        f->a0 = 1.0f; f->a1 = 0.0f; f->a2 = 0.0f;
        return;
    }

    const float A = std::sqrt (G);
    const float alpha = sn / (2.0f * f->q);
    const float k = std::sqrt (A) / f->q * sn;

    float b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (f->type)
    {
        case biquadType::lowPass:
            b0 = (1.0f - cs) / 2.0f; b1 = 1.0f - cs; b2 = (1.0f - cs) / 2.0f;
            a0 = 1.0f + alpha; a1 = -2.0f * cs; a2 = 1.0f - alpha;
            break;
        case biquadType::highPass:
            b0 = (1.0f + cs) / 2.0f; b1 = -(1.0f + cs); b2 = (1.0f + cs) / 2.0f;
            a0 = 1.0f + alpha; a1 = -2.0f * cs; a2 = 1.0f - alpha;
            break;
        case biquadType::bandPass:
            b0 = alpha; b1 = 0.0f; b2 = -alpha;
            a0 = 1.0f + alpha; a1 = -2.0f * cs; a2 = 1.0f - alpha;
            break;
        case biquadType::lowShelf:
            b0 = A * ((A + 1) - (A - 1) * cs + k);
            b1 = 2 * A * ((A - 1) - (A + 1) * cs);
            b2 = A * ((A + 1) - (A - 1) * cs - k);
            a0 = (A + 1) + (A - 1) * cs + k;
            a1 = -2 * ((A - 1) + (A + 1) * cs);
            a2 = (A + 1) + (A - 1) * cs - k;
            break;
        case biquadType::highShelf:
            b0 = A * ((A + 1) + (A - 1) * cs + k);
            b1 = -2 * A * ((A - 1) + (A + 1) * cs);
            b2 = A * ((A + 1) + (A - 1) * cs - k);
            a0 = (A + 1) - (A - 1) * cs + k;
            a1 = 2 * ((A - 1) - (A + 1) * cs);
            a2 = (A + 1) - (A - 1) * cs - k;
            break;
        default: // biquadType::peak
            b0 = 1 + alpha * A; b1 = -2 * cs; b2 = 1 - alpha * A;
            a0 = 1 + alpha / A; a1 = -2 * cs; a2 = 1 - alpha / A;
            break;
    }

    if (a0 == 0.0f)
        return; // keep the previous design rather than divide by zero

    f->b0 = b0 / a0; f->b1 = b1 / a0; f->b2 = b2 / a0;
    f->a1 = a1 / a0; f->a2 = a2 / a0;
    f->a0 = 1.0f;
}

BiquadObjExec BiquadObjExec_make (int32_t type, float frequency)
{
    BiquadObjExec f;
    f.type = type;
    f.gainDb = 0.0f;
    f.frequency = frequency;
    f.q = 0.707f;
    BiquadObjExec_compile (&f);
    return f;
}

void FIRExecObj_reset (FIRExecObj* fir)
{
    const int n = std::min (std::max (fir->length, 0), firLength);
    std::fill (fir->coefficients, fir->coefficients + n, 0.0f);
    if (fir->length >= 1 && fir->length <= firLength)
        fir->coefficients[fir->length - 1] = 1.0f;
}

void FIRExecObj_clear (FIRExecObj& fir) noexcept
{
    std::fill (std::begin (fir.ring), std::end (fir.ring), 0.0f);
    auto& s = fir.spectra;
    for (auto* a : { &s.inRe, &s.inIm })
        std::fill (&(*a)[0][0], &(*a)[0][0] + 2 * firPartitions * firBins, 0.0f);
    std::fill (std::begin (s.inNyquist), std::end (s.inNyquist), 0.0f);
    std::fill (std::begin (s.halfRe), std::end (s.halfRe), 0.0f);
    std::fill (std::begin (s.halfIm), std::end (s.halfIm), 0.0f);
    s.halfNyquist = 0.0f;
}

void FIRExecObj_process (FIRExecObj& fir, const float* x, float* y) noexcept
{
    FIRExecObj_process (fir, x, y, LiveKernels_widest());
}

void FIRExecObj_process (FIRExecObj& fir, const float* x, float* y, const LiveKernels& kernels) noexcept
{
    const int w = fir.writeIndex;
    std::memcpy (fir.ring + w, x, sizeof (float) * firFrame);

    const int length = fir.length;
    if (length <= 0 || length > firLength)
    {
        std::fill (y, y + firFrame, 0.0f);
        return;
    }
    if (length == firLength && fir.ringBits == 11)
    {
        // The inputs from 17 samples before this frame to its second last.
        float window[2 * firFrame];
        for (int i = 0; i < 2 * firFrame; ++i)
            window[i] = fir.ring[(w - firFrame - 1 + i) & (firLength - 1)];
        kernels.firSpectral (fir.spectra, fir.coefficients, window, y);
        fir.writeIndex = (w + firFrame) & (firLength - 1);
        return;
    }

    // Unroll the ring from w into a straight history so output k reads hist[k + j], and the
    // 16 outputs are computed side by side in vector lanes.
    const int mask = (1 << (fir.ringBits - 1)) - 1;
    float hist[firLength + firFrame];
    const int span = length + firFrame - 1;
    if (mask == firLength - 1)
    {
        // The ring wraps once within the span: two straight copies.
        const int head = firLength - w;
        std::memcpy (hist, fir.ring + w, sizeof (float) * (size_t) std::min (head, span));
        if (span > head)
            std::memcpy (hist + head, fir.ring, sizeof (float) * (size_t) (span - head));
    }
    else
    {
        for (int m = 0; m < span; ++m)
            hist[m] = fir.ring[(w + m) & mask];
    }

    kernels.firFrame (fir.coefficients, hist, length, y);
    fir.writeIndex = (w + firFrame) & (length - 1);
}
