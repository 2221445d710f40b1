#include "analysis/band_coverage.h"
#include "analysis/spectrum.h"
#include "guitar_signal.h"
#include "test_recordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The recording's spectrum as the training checks it: brought to a peak of 0.25, without the
// 8192-sample margins.
std::vector<float> trainingSpectrum (const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    SpectrumWork work;
    std::vector<float> power (spectrumSize);
    averagePowerSpectrum (work, x.data(), peak > 0.0f ? 0.25f / peak : 1.0f, 8192, (int) x.size() - 8192, power.data(), nullptr);
    return power;
}

constexpr uint32_t b250 = 1, b500 = 2, b1k = 4, b2k = 8;
} // namespace

TEST (BandCoverage, RecordingsThatLeaveOctavesEmpty)
{
    using namespace testsignal;
    const struct
    {
        const char* name;
        std::vector<float> recording;
        uint32_t missing;
    } cases[] = {
        { "silence", constant (2.0, 0.0f), b250 | b500 | b1k | b2k },
        { "DC", constant (2.0, 0.5f), b250 | b500 | b1k | b2k },
        { "a 220 Hz sine", sine (2.0, 220.0, 0.5f), b500 | b1k | b2k },
        { "mains hum at -40 dBFS, four harmonics", mainsHum (2.0, 4, 0.01f), b500 | b1k | b2k },
        { "a guitar through a 96 dB/octave low-pass at 500 Hz", lowPassed (guitarPhrase (2.0, 5), 500.0f, 8), b1k | b2k },
        { "a guitar", guitarPhrase (2.0, 5), 0 },
        { "a guitar with its tone control closed (24 dB/octave from 1 kHz)", lowPassed (guitarPhrase (2.0, 5), 1000.0f, 2), 0 },
        { "a hum up to 2 kHz at -40 dBFS over a -100 dBFS noise floor", overNoise (mainsHum (2.0, 39, 0.01f), 1.0e-5f), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (missingBands (trainingSpectrum (c.recording).data()), c.missing);
    }

    // A spectrum with a NaN misses every band rather than passing.
    std::vector<float> poisoned (spectrumSize, 1.0f);
    poisoned[10] = std::nanf ("");
    EXPECT_EQ (missingBands (poisoned.data()), b250 | b500 | b1k | b2k);
}

TEST (BandCoverage, BandListReadsAsASentence)
{
    EXPECT_EQ (bandList (b2k), "2 kHz");
    EXPECT_EQ (bandList (b1k | b2k), "1 kHz and 2 kHz");
    EXPECT_EQ (bandList (b500 | b2k), "500 Hz and 2 kHz");
    EXPECT_EQ (bandList (b250 | b500 | b1k | b2k), "250 Hz, 500 Hz, 1 kHz and 2 kHz");
    EXPECT_EQ (bandList (0), "");
}
