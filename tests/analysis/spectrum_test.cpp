#include "analysis/cell_lanes.h"
#include "analysis/smoothing.h"
#include "analysis/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

TEST (Spectrum, ConstantFrameHasAllItsPowerInBinZero)
{
    SpectrumWork work;
    const float c = -0.375f;
    std::vector<float> frame (fftSize, c), power (spectrumSize), magnitude (spectrumSize);
    getSpectrum (work, frame.data(), power.data(), 0);
    getSpectrum (work, frame.data(), magnitude.data(), 1);
    EXPECT_FLOAT_EQ (power[0], (8192.0f * c) * (8192.0f * c));
    EXPECT_FLOAT_EQ (magnitude[0], 8192.0f * std::abs (c));
    for (int k = 1; k < spectrumSize; ++k)
        ASSERT_LT (power[(size_t) k], 1e-6f * power[0]) << "bin " << k;
}

TEST (Spectrum, SilenceGivesZeros)
{
    SpectrumWork work;
    std::vector<float> silence (3 * fftSize), out (spectrumSize, 1.0f);
    ASSERT_TRUE (averagePowerSpectrum (work, silence.data(), 1.0f, 0, (int) silence.size(), out.data(), nullptr));
    for (float v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST (Spectrum, AverageCountsWholeFramesOnly)
{
    // A unit impulse in the middle of the first frame (window 1) gives power 1 in every bin;
    // it sits where every later frame has its window at 0. The average is then 1/frames.
    const int first = 100;
    std::vector<float> source (first + 40000);
    source[first + fftHalf] = 1.0f;
    SpectrumWork work;
    std::vector<float> out (spectrumSize);
    const struct { int span, frames; } cases[] = {
        { 8192, 1 }, { 12287, 1 }, { 12288, 2 }, { 16383, 2 }, { 16384, 3 },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (averagePowerSpectrum (work, source.data(), 1.0f, first, first + c.span, out.data(), nullptr));
        EXPECT_FLOAT_EQ (out[0], 1.0f / (float) c.frames) << "span " << c.span;
        EXPECT_FLOAT_EQ (out[2000], 1.0f / (float) c.frames) << "span " << c.span;
    }
}

TEST (Spectrum, AverageAppliesGainAndHannWindow)
{
    // A sine on bin 100 of amplitude a under the Hann window peaks at a * 8192 / 4 in
    // magnitude; a gain g scales the power by g^2.
    const float a = 0.5f, gain = 3.0f;
    std::vector<float> source (4 * fftSize);
    for (size_t n = 0; n < source.size(); ++n)
        source[n] = a * (float) std::sin (2.0 * M_PI * 100.0 * (double) n / fftSize);
    SpectrumWork work;
    std::vector<float> out (spectrumSize);
    ASSERT_TRUE (averagePowerSpectrum (work, source.data(), gain, 0, (int) source.size(), out.data(), nullptr));
    const float expected = (gain * a * 8192.0f / 4.0f) * (gain * a * 8192.0f / 4.0f);
    EXPECT_NEAR (out[100] / expected, 1.0f, 1e-4f);
    EXPECT_NEAR (out[99] / expected, 0.25f, 1e-4f);  // the Hann window's neighbouring bins
    EXPECT_LT (out[90] / expected, 1e-8f);
}

TEST (Spectrum, CancelStopsAfterTheFirstFrame)
{
    std::vector<float> source (10 * fftSize, 0.5f);
    SpectrumWork work;
    std::vector<float> out (spectrumSize);
    std::atomic<bool> cancel { true };
    EXPECT_FALSE (averagePowerSpectrum (work, source.data(), 1.0f, 0, (int) source.size(), out.data(), &cancel));
    cancel = false;
    EXPECT_TRUE (averagePowerSpectrum (work, source.data(), 1.0f, 0, (int) source.size(), out.data(), &cancel));
}

TEST (Spectrum, SplitPowerEqualsTheRealTransformBitForBit)
{
    // The split from the half-size transform must give the bits of FFTW's own real transform on
    // every instruction set, over random frames at several levels, with sums already holding
    // power, and on frames that load single bins: DC, the top, the pair middle (2048) and the
    // bins next to the vector blocks' ends.
    std::mt19937 random (19);
    std::normal_distribution<float> normal (0.0f, 1.0f);
    auto frame = allocateFftFloats (fftSize), bins = allocateFftFloats (fftSize + 2), scratch = allocateFftFloats (fftSize);
    std::vector<std::vector<float>> frames;
    for (int f = 0; f < 24; ++f)
    {
        const float level = std::pow (10.0f, (float) (f % 6) - 3.0f);
        std::vector<float> x (fftSize);
        for (auto& v : x)
            v = level * normal (random);
        frames.push_back (x);
    }
    for (const int bin : { 0, 1, 15, 16, 17, 2033, 2047, 2048, 2049, 4095 })
    {
        std::vector<float> x (fftSize);
        for (int n = 0; n < fftSize; ++n)
            x[(size_t) n] = (float) std::cos (2.0 * M_PI * bin * n / fftSize + 0.3);
        frames.push_back (x);
    }

    for (const auto isa : { LaneIsa::baseline, LaneIsa::avx2, LaneIsa::avx512 })
    {
        if (! isAvailable (isa))
            continue;
        std::vector<float> want (spectrumSize), got (spectrumSize);
        for (size_t f = 0; f < frames.size(); ++f)
        {
            std::memcpy (frame.get(), frames[f].data(), sizeof (float) * fftSize);
            fftRealForward (frame.get(), bins.get());
            for (int k = 0; k < spectrumSize; ++k)
                want[(size_t) k] += bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];
            addRealPowerOn (isa, frame.get(), scratch.get(), got.data());
            for (int k = 0; k < spectrumSize; ++k)
                ASSERT_EQ (got[(size_t) k], want[(size_t) k]) << "isa " << (int) isa << ", frame " << f << ", bin " << k;
        }
    }
}

TEST (Smoothing, RangesAroundEachBin)
{
    const struct { int bin, lo, hi; } cases[] = {
        { 2, 2, 3 }, { 3, 2, 4 }, { 100, 98, 102 }, { 1000, 985, 1015 }, { 4000, 3942, 4059 }, { 4095, 4036, 4095 },
    };
    for (const auto& c : cases)
    {
        int lo = 0, hi = 0;
        smoothingRange (c.bin, lo, hi);
        EXPECT_EQ (lo, c.lo) << "bin " << c.bin;
        EXPECT_EQ (hi, c.hi) << "bin " << c.bin;
    }
}

TEST (Smoothing, ConstantStaysConstantAndLowBinsCopyBinTwo)
{
    std::vector<float> in (spectrumSize, 7.5f), out (spectrumSize);
    in[0] = 1000.0f;  // bins 0 and 1 are never read
    in[1] = -3.0f;
    spectralSmoothing (in.data(), out.data());
    for (int k = 0; k < spectrumSize; ++k)
        ASSERT_NEAR (out[(size_t) k], 7.5f, 7.5f * 1e-6f) << "bin " << k;
    EXPECT_EQ (out[0], out[2]);
    EXPECT_EQ (out[1], out[2]);
}

TEST (Smoothing, ALineReachesExactlyTheBinsWhoseRangeHoldsIt)
{
    // A single non-zero bin j shows up in out[i] exactly when lo(i) <= j <= hi(i), with the
    // triangle's weight: larger the closer i is to j.
    const int j = 1500;
    std::vector<float> in (spectrumSize), out (spectrumSize);
    in[j] = 1.0f;
    spectralSmoothing (in.data(), out.data());
    for (int i = 2; i < spectrumSize; ++i)
    {
        int lo, hi;
        smoothingRange (i, lo, hi);
        if (lo <= j && j <= hi)
            ASSERT_GT (out[(size_t) i], 0.0f) << "bin " << i;
        else
            ASSERT_EQ (out[(size_t) i], 0.0f) << "bin " << i;
    }
    EXPECT_GT (out[j], out[j - 5]);
    EXPECT_GT (out[j], out[j + 5]);
    EXPECT_GT (out[j - 5], out[j - 15]);
}
