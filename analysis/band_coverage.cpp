/*
 * Finds which coverage octaves a power spectrum leaves almost empty, and words the result for a
 * message. missingBands compares each octave's summed bins with the whole spectrum's power and
 * sets one bit per weak band; bandList turns those bits into a readable list.
 */
#include "analysis/band_coverage.h"

#include "analysis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <vector>

uint32_t missingBands (const float* power) noexcept
{
    double total = 0.0;
    for (int k = 0; k < spectrumSize; ++k)
        total += power[k];

    uint32_t missing = 0;
    for (int b = 0; b < coverageBandCount; ++b)
    {
        const double binsPerHz = (double) fftSize / 44100.0;
        // Each octave's edges, centre/√2 and centre·√2, are rounded inward to whole bins, so no
        // bin outside the octave counts; the top edge is clamped to the last bin.
        const int lo = (int) std::ceil (coverageBandCentres[b] / std::sqrt (2.0) * binsPerHz);
        const int hi = std::min (spectrumSize - 1, (int) std::floor (coverageBandCentres[b] * std::sqrt (2.0) * binsPerHz));
        double band = 0.0;
        for (int k = lo; k <= hi; ++k)
            band += power[k];
        // Written so that a spectrum without power (or with NaNs) misses the band.
        if (! (band >= coverageFloor * total && band > 0.0))
            missing |= 1u << b;
    }
    return missing;
}

std::string bandList (uint32_t missing)
{
    std::vector<std::string> names;
    for (int b = 0; b < coverageBandCount; ++b)
        if ((missing & (1u << b)) != 0)
        {
            const float f = coverageBandCentres[b];
            names.push_back (f >= 1000.0f ? std::to_string ((int) (f / 1000.0f)) + " kHz"
                                          : std::to_string ((int) f) + " Hz");
        }

    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    return list;
}
