#include "analysis/live_spectrum.h"
#include "analysis/spectrum.h"
#include "test_recordings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// White noise at -20 dBFS RMS, with a 1 kHz tone that lifts the 1 kHz third-octave band by
// about `liftDb` (none at 0).
std::vector<float> colouredNoise (double seconds, float liftDb)
{
    auto x = testsignal::overNoise (std::vector<float> ((size_t) (seconds * 44100.0), 0.0f), 0.1f);
    const double bandPower = 0.01 * 231.0 / 22050.0;   // the noise's share in the 1 kHz band
    const double amplitude = std::sqrt (2.0 * bandPower * (std::pow (10.0, liftDb / 10.0) - 1.0));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += (float) (amplitude * std::sin (2.0 * M_PI * 1000.0 * (double) i / 44100.0));
    return x;
}

std::vector<float> powerOf (const std::vector<float>& x)
{
    SpectrumWork work;
    std::vector<float> p (spectrumSize);
    averagePowerSpectrum (work, x.data(), 1.0f, 0, (int) x.size(), p.data(), nullptr);
    return p;
}
} // namespace

// The deviations are those of the last five seconds of playing: older playing and silence
// between takes leave them be, and they are measured as the training measures the reference.
TEST (LiveSpectrum, DeviationsFollowTheLastFiveSecondsOfPlaying)
{
    const auto reference = powerOf (colouredNoise (6.0, 0.0f));
    const int k1000 = 10;   // the 1 kHz band
    const struct { const char* name; std::vector<std::vector<float>> takes; float expect1k; } cases[] = {
        { "the reference's own sound", { colouredNoise (6.0, 0.0f) }, 0.0f },
        { "a boost at 1 kHz", { colouredNoise (6.0, 0.0f), colouredNoise (6.0, 9.0f) }, 4.0f },
        { "the boost, then silence", { colouredNoise (6.0, 9.0f), std::vector<float> (44100 * 3, 0.0f) }, 4.0f },
        { "the boost, then 6 s of the reference's sound", { colouredNoise (6.0, 9.0f), colouredNoise (6.0, 0.0f) }, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveSpectrum live;
        float deviations[matchBandCount];
        EXPECT_FALSE (live.deviationsFrom (reference.data(), deviations));
        for (const auto& take : c.takes)
            for (size_t i = 0; i < take.size(); i += 441)   // as the window drains the tap
                live.add (take.data() + i, 441);
        ASSERT_TRUE (live.deviationsFrom (reference.data(), deviations));
        EXPECT_EQ (live.framesHeard(), LiveSpectrum::historyFrames);
        if (c.expect1k == 0.0f)
            EXPECT_LT (std::abs (deviations[k1000]), 0.6f);
        else
            EXPECT_GT (deviations[k1000], c.expect1k);
        for (int b : { 0, 5, 15, 20 })   // far from the peak: as the reference
            EXPECT_LT (std::abs (deviations[b]), 1.0f) << b;
    }
}
