#pragma once

// The match figure's measure taken from audio, for checking the figure: third-octave bands
// 100 Hz - 10 kHz (whole bins within +-1/6 octave of 1000 * 2^(k/3)), level differences between
// two signals' long-term spectra with their mean removed. Written apart from the figure's own
// code on purpose.

#include "analysis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

struct BandMatch
{
    std::vector<double> deviations;   // dB, mean removed, 21 bands from 100 Hz
    double worst = 0.0, rms = 0.0;
};

inline BandMatch bandMatch (const float* signal, int length, const float* reference, int referenceLength)
{
    SpectrumWork work;
    std::vector<float> a (spectrumSize), b (spectrumSize);
    averagePowerSpectrum (work, signal, 1.0f, 8192, length - 8192, a.data(), nullptr);
    averagePowerSpectrum (work, reference, 1.0f, 8192, referenceLength - 8192, b.data(), nullptr);
    BandMatch m;
    for (int k = -10; k <= 10; ++k)
    {
        const double centre = 1000.0 * std::pow (2.0, k / 3.0);
        const int lo = (int) std::ceil (centre * std::pow (2.0, -1.0 / 6.0) * fftSize / 44100.0);
        const int hi = (int) std::floor (centre * std::pow (2.0, 1.0 / 6.0) * fftSize / 44100.0);
        double x = 0.0, y = 0.0;
        for (int i = lo; i <= hi; ++i)
        {
            x += a[(size_t) i];
            y += b[(size_t) i];
        }
        m.deviations.push_back (10.0 * std::log10 (x / y));
    }
    const double mean = std::accumulate (m.deviations.begin(), m.deviations.end(), 0.0) / (double) m.deviations.size();
    for (double& v : m.deviations)
    {
        v -= mean;
        m.worst = std::max (m.worst, std::abs (v));
        m.rms += v * v;
    }
    m.rms = std::sqrt (m.rms / (double) m.deviations.size());
    return m;
}
