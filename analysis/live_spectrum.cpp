#include "analysis/live_spectrum.h"

#include "analysis/match_figure.h"

#include <algorithm>
#include <cmath>
#include <cstring>

LiveSpectrum::LiveSpectrum()
    : pending (fftSize), framePower (spectrumSize), history ((size_t) historyFrames * spectrumSize),
      historySum (spectrumSize, 0.0)
{
}

void LiveSpectrum::clear()
{
    pendingCount = 0;
    average.clear();
    historyNext = 0;
    heard = 0;
    std::fill (historySum.begin(), historySum.end(), 0.0);
}

void LiveSpectrum::add (const float* samples, int n)
{
    const float* w = hannWindow();
    // -50 dBFS RMS over a Hann-windowed frame: the window's mean square is 3/8.
    const float playingPower = 1.0e-5f * 0.375f * (float) fftSize * (float) fftSize / 2.0f;
    while (n > 0)
    {
        const int take = std::min (n, fftSize - pendingCount);
        std::copy (samples, samples + take, pending.begin() + pendingCount);
        pendingCount += take;
        samples += take;
        n -= take;
        if (pendingCount < fftSize)
            break;

        float* f = work.frame.get();
        for (int i = 0; i < fftSize; ++i)
            f[i] = pending[(size_t) i] * w[i];
        std::fill (framePower.begin(), framePower.end(), 0.0f);
        addFramePower (work, framePower.data());
        // Half-overlapping frames: the second half waits for the next one.
        std::copy (pending.begin() + fftHalf, pending.end(), pending.begin());
        pendingCount = fftHalf;

        double total = 0.0;
        for (float v : framePower)
            total += v;
        if (! (total >= playingPower) || ! std::isfinite (total))
            continue;

        if (average.empty())
            average = framePower;
        else
            for (int k = 0; k < spectrumSize; ++k)
                average[(size_t) k] += 0.09f * (framePower[(size_t) k] - average[(size_t) k]);
        float* slot = history.data() + (size_t) historyNext * spectrumSize;
        for (int k = 0; k < spectrumSize; ++k)
            historySum[(size_t) k] += (double) framePower[(size_t) k] - (heard == historyFrames ? (double) slot[k] : 0.0);
        std::copy (framePower.begin(), framePower.end(), slot);
        historyNext = (historyNext + 1) % historyFrames;
        heard = std::min (heard + 1, historyFrames);
        ++taken;
    }
}

bool LiveSpectrum::deviationsFrom (const float* referencePower, float* deviationsDb, float* meanDb) const
{
    if (heard == 0 || referencePower == nullptr)
        return false;
    std::vector<float> sum (spectrumSize);
    for (int k = 0; k < spectrumSize; ++k)
        sum[(size_t) k] = (float) std::max (historySum[(size_t) k], 0.0);
    matchDeviations (sum.data(), nullptr, referencePower, deviationsDb, meanDb);
    return true;
}

void smoothedLevelsDb (const float* power, double lowHz, double highHz, int points, float offsetDb, float* levelsDb)
{
    const double binHz = (double) vq::internalRate / fftSize;
    for (int i = 0; i < points; ++i)
    {
        const double hz = lowHz * std::pow (highHz / lowHz, points > 1 ? (double) i / (points - 1) : 0.0);
        const int first = std::clamp ((int) std::floor (hz * std::pow (2.0, -1.0 / 12.0) / binHz), 1, spectrumSize - 1);
        const int last = std::clamp ((int) std::ceil (hz * std::pow (2.0, 1.0 / 12.0) / binHz), first, spectrumSize - 1);
        double sum = 0.0;
        for (int k = first; k <= last; ++k)
            sum += power[k];
        const double mean = sum / (last - first + 1);
        levelsDb[i] = (float) (10.0 * std::log10 (std::max (mean, 1.0e-20))) - offsetDb;
    }
}
