#include "analysis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

const float* hannWindow()
{
    static const std::vector<float> window = []
    {
        std::vector<float> w (fftSize);
        for (int n = 0; n < fftSize; ++n)
        {
            const float phase = (float) ((double) (float) n * 3.141592653589793 * (1.0 / fftSize));
            const float s = std::sin (phase);
            w[(size_t) n] = s * s;
        }
        return w;
    }();
    return window.data();
}

void addFramePower (SpectrumWork& work, float* sum) noexcept
{
    fftRealForward (work.frame.get(), work.bins.get());
    const float* b = work.bins.get();
    for (int k = 0; k < spectrumSize; ++k)
    {
        const float re = b[2 * k], im = b[2 * k + 1];
        sum[k] += re * re + im * im;
    }
}

void getSpectrum (SpectrumWork& work, const float* frame, float* out, int magnitude)
{
    std::memcpy (work.frame.get(), frame, sizeof (float) * fftSize);
    std::fill (out, out + spectrumSize, 0.0f);
    addFramePower (work, out);
    if (magnitude != 0)
        for (int k = 0; k < spectrumSize; ++k)
            out[k] = std::sqrt (out[k]);
}

bool averagePowerSpectrum (SpectrumWork& work, const float* source, float gain, int firstStart, int limit,
                           float* out, const std::atomic<bool>* cancel)
{
    std::fill (out, out + spectrumSize, 0.0f);
    const float* w = hannWindow();
    float* f = work.frame.get();
    int frames = 0;
    for (int64_t start = firstStart; start + fftSize <= (int64_t) limit; start += fftHalf)
    {
        const float* s = source + start;
        for (int n = 0; n < fftSize; ++n)
            f[n] = (s[n] * gain) * w[n];
        addFramePower (work, out);
        ++frames;
        if (cancel != nullptr && cancel->load())
            return false;
    }
    // Callers make sure a frame fits; without one the sum stays zero rather than 0/0.
    if (frames > 0)
    {
        const float count = (float) frames;
        for (int k = 0; k < spectrumSize; ++k)
            out[k] /= count;
    }
    return true;
}
