#include "analysis/pitch.h"

#include <algorithm>
#include <cmath>

namespace
{
const float* spanWindow()
{
    static const std::vector<float> window = []
    {
        constexpr int span = pitchWindow + pitchMaxLag;
        std::vector<float> w (span);
        for (int j = 0; j < span; ++j)
            w[(size_t) j] = (float) (0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * (j + 0.5) / span));
        return w;
    }();
    return window.data();
}
} // namespace

PitchFrame framePitch (const float* x, PitchWork& w)
{
    constexpr int span = pitchWindow + pitchMaxLag;
    PitchFrame result;

    // r(tau) = sum over j < W of x[j] x[j + tau]: the correlation of the window with the span,
    // as the inverse transform of conj(A) B. 8192 points hold W + maxLag without wrapping.
    float* f = w.frame.get();
    std::fill (f, f + fftSize, 0.0f);
    std::copy (x, x + pitchWindow, f);
    fftRealForward (f, w.window.get());
    std::copy (x, x + span, f);
    fftRealForward (f, w.lagged.get());
    const float* a = w.window.get();
    const float* b = w.lagged.get();
    float* p = w.product.data();
    for (int k = 0; k <= fftHalf; ++k)
    {
        const float re = a[2 * k] * b[2 * k] + a[2 * k + 1] * b[2 * k + 1];
        const float im = a[2 * k] * b[2 * k + 1] - a[2 * k + 1] * b[2 * k];
        p[2 * k] = re;
        p[2 * k + 1] = im;
        if (k > 0 && k < fftHalf)
        {
            p[2 * (fftSize - k)] = re;
            p[2 * (fftSize - k) + 1] = -im;
        }
    }
    DSPF_sp_ifftSPxSP_natural (p, w.correlation.data());
    const float* r = w.correlation.data();

    // d(tau) = energy of the window + energy of the window moved by tau - 2 r(tau).
    double windowEnergy = 0.0;
    for (int j = 0; j < pitchWindow; ++j)
        windowEnergy += (double) x[j] * x[j];
    result.power = (float) (windowEnergy / pitchWindow);
    if (! (windowEnergy > 0.0))
        return result;

    float* d = w.difference.data();
    double moved = windowEnergy, running = 0.0;
    d[0] = 1.0f;
    for (int tau = 1; tau <= pitchMaxLag; ++tau)
    {
        moved += (double) x[tau + pitchWindow - 1] * x[tau + pitchWindow - 1] - (double) x[tau - 1] * x[tau - 1];
        const double diff = std::max (0.0, windowEnergy + moved - 2.0 * r[2 * tau]);
        running += diff;
        // The cumulative-mean normalisation: 1 where the difference is as large as on average.
        d[tau] = running > 0.0 ? (float) (diff * tau / running) : 1.0f;
    }

    int best = -1;
    for (int tau = pitchMinLag; tau <= pitchMaxLag; ++tau)
        if (d[tau] < pitchThreshold)
        {
            while (tau + 1 <= pitchMaxLag && d[tau + 1] < d[tau])
                ++tau;
            best = tau;
            break;
        }
    if (best < 0)
    {
        best = (int) (std::min_element (d + pitchMinLag, d + pitchMaxLag + 1) - d);
        if (d[best] >= pitchWeakThreshold)
            return result;
    }

    // The dip's centre between the lags, from the parabola through the three around it.
    double lag = best;
    if (best > pitchMinLag && best < pitchMaxLag)
    {
        const double l = d[best - 1], c = d[best], h = d[best + 1];
        const double curve = l - 2.0 * c + h;
        if (curve > 0.0)
            lag += 0.5 * (l - h) / curve;
    }
    result.hz = (float) (44100.0 / lag);

    // A chord's period is that of its notes' common divisor: a power chord on E2 repeats at E1,
    // where it has no partial. What places playing in a register is its lowest partial, so the
    // pitch moves up to the first multiple (up to the fourth) that holds one within 30 dB of the
    // strongest of the first eight. The span is Hann-windowed so that no partial leaks below it.
    std::fill (f, f + fftSize, 0.0f);
    const float* hann = spanWindow();
    for (int j = 0; j < span; ++j)
        f[j] = x[j] * hann[j];
    fftRealForward (f, w.lagged.get());
    auto partial = [&] (int k)
    {
        constexpr double binHz = 44100.0 / fftSize;
        const double centre = k * result.hz / binHz, reach = 0.25 * result.hz / binHz;
        float strongest = 0.0f;
        for (int bin = std::max (1, (int) std::ceil (centre - reach)); bin <= (int) (centre + reach) && bin < fftHalf; ++bin)
            strongest = std::max (strongest, b[2 * bin] * b[2 * bin] + b[2 * bin + 1] * b[2 * bin + 1]);
        return strongest;
    };
    float partials[8], strongest = 0.0f;
    for (int k = 1; k <= 8; ++k)
        strongest = std::max (strongest, partials[k - 1] = partial (k));
    for (int k = 1; k <= 4; ++k)
        if (partials[k - 1] >= strongest * 1e-3f)
        {
            result.hz *= (float) k;
            break;
        }
    return result;
}

void unvoiceQuietFrames (std::vector<PitchFrame>& frames)
{
    float loudest = 0.0f;
    for (const auto& f : frames)
        loudest = std::max (loudest, f.power);
    for (auto& f : frames)
        if (f.power < loudest * 1e-5f)
            f.hz = 0.0f;
}

std::vector<PitchFrame> pitchTrack (const float* x, int n, int hop, PitchWork& work)
{
    constexpr int span = pitchWindow + pitchMaxLag;
    std::vector<PitchFrame> frames;
    hop = std::max (1, hop);
    for (int start = 0; start + span <= n; start += hop)
        frames.push_back (framePitch (x + start, work));
    unvoiceQuietFrames (frames);
    return frames;
}

float Register::at (float q) const noexcept
{
    const float position = std::clamp (q, 0.0f, 1.0f) * (registerQuantiles - 1);
    const int i = std::min ((int) position, registerQuantiles - 2);
    const float t = position - (float) i;
    return log2Hz[i] + t * (log2Hz[i + 1] - log2Hz[i]);
}

float Register::quantileOf (float value) const noexcept
{
    if (value <= log2Hz[0])
        return 0.0f;
    if (value >= log2Hz[registerQuantiles - 1])
        return 1.0f;
    int i = 0;
    while (i < registerQuantiles - 2 && log2Hz[i + 1] <= value)
        ++i;
    const float span = log2Hz[i + 1] - log2Hz[i];
    const float t = span > 0.0f ? (value - log2Hz[i]) / span : 0.5f;
    return ((float) i + t) / (registerQuantiles - 1);
}

float Register::lowestHz() const noexcept
{
    return std::exp2 (at (0.05f));
}

float Register::medianHz() const noexcept
{
    return std::exp2 (at (0.5f));
}

Register registerOf (const std::vector<PitchFrame>& frames)
{
    Register r;
    std::vector<float> pitches;
    for (const auto& f : frames)
        if (f.hz > 0.0f)
            pitches.push_back (std::log2 (f.hz));
    r.voicedFrames = (int) pitches.size();
    if (pitches.empty())
        return r;
    std::sort (pitches.begin(), pitches.end());
    for (int q = 0; q < registerQuantiles; ++q)
    {
        const double position = (double) q / (registerQuantiles - 1) * (double) (pitches.size() - 1);
        const size_t i = (size_t) position;
        const double t = position - (double) i;
        const float hi = pitches[std::min (i + 1, pitches.size() - 1)];
        r.log2Hz[q] = (float) (pitches[i] + t * (hi - pitches[i]));
    }
    return r;
}
