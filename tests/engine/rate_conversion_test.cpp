// Hours of play through the live path's rate conversion, with frames copied instead of rendered.
// The old conversion clicked after 21.8 min at 96 kHz / 256, ran dry after 51.6 min at
// 48 kHz / 480 and grew without bound at 48 kHz / 512.
#include "engine/rate_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct Session
{
    int rate;
    int block;   // 0: irregular sizes from 1 to 8192
};

std::string describe (const Session& s)
{
    return std::to_string (s.rate) + "Hz_" + (s.block > 0 ? std::to_string (s.block) : std::string ("irregular"));
}

std::string sessionName (const ::testing::TestParamInfo<Session>& info)
{
    return describe (info.param);
}

[[maybe_unused]] void PrintTo (const Session& s, std::ostream* os)
{
    *os << describe (s);
}

// Block sizes a host might hand when it is not regular: mostly small, now and then up to 8192.
struct IrregularBlocks
{
    uint32_t state = 12345u;
    int next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        const uint32_t r = state >> 8;
        return 1 + (int) (r % ((r & 3u) == 0 ? 8192u : 700u));
    }
};

// Delay (device samples) of a sine against sin (omega t), from the phase of their correlation
// over whole periods; between 0 and one period.
double measuredDelay (std::complex<double> correlation, double omega)
{
    const double phase = -std::arg (correlation) - M_PI / 2.0;
    double delay = phase / omega;
    const double period = 2.0 * M_PI / omega;
    delay = std::fmod (delay, period);
    return delay < 0.0 ? delay + period : delay;
}
} // namespace

class LongSession : public ::testing::TestWithParam<Session>
{
};

TEST_P (LongSession, ThreeHoursWithoutClickOrDrift)
{
    const Session s = GetParam();
    auto c = std::make_unique<RateConverter>();
    RateConverter_reset (*c, (double) s.rate);
    ASSERT_EQ (c->deviceRate, s.rate);
    // As after a day of play: the running sample counts wrap early in the session.
    c->samplesIn = c->samplesFramed = 0xffffffffu - 100000u;

    const double ratio = (double) s.rate / 44100.0;
    const double latency = RateConverter_latency (*c);
    EXPECT_NEAR (latency, 3.0 + 34.0 * ratio, 1e-9);

    // A 0.5 sine of 480 samples per period: low enough that both interpolators are exact to
    // about 1e-6, steep enough that a shift of a tenth of a sample shows as 7e-4.
    const double amplitude = 0.5, omega = 2.0 * M_PI / 480.0;
    const double maxStep = amplitude * omega;
    // One period in a table: hours of input cost nothing and never drift.
    std::vector<float> period (480), expected (480);
    std::vector<std::complex<double>> phasor (480);
    for (int i = 0; i < 480; ++i)
    {
        period[(size_t) i] = (float) (amplitude * std::sin (omega * i));
        expected[(size_t) i] = (float) (amplitude * std::sin (omega * (i - latency)));
        phasor[(size_t) i] = std::polar (1.0, -omega * i);
    }

    const int64_t total = (int64_t) s.rate * (3 * 3600 + 1);
    const int64_t settle = 480;          // the sine's start-up: zeros came before it
    const int64_t window = 480 * 100;    // whole periods, for the measured delay
    std::complex<double> firstWindow {}, lastWindow {};

    std::vector<float> block (8192), want (8192);
    IrregularBlocks irregular;
    float worstError = 0.0f, worstStep = 0.0f;
    const float errorLimit = 1e-4f, stepLimit = (float) maxStep + 1e-4f;
    int maxQueued = 0, maxOutputFill = 0, minOutputFill = vq::ringSize;
    uint32_t maxUnframed = 0;
    float previous = 0.0f;
    int64_t firstFailure = -1;

    for (int64_t done = 0; done < total;)
    {
        const int n = (int) std::min<int64_t> (s.block > 0 ? s.block : irregular.next(), total - done);
        const int start = (int) (done % 480);
        for (int i = 0, k = start; i < n; ++i, k = k == 479 ? 0 : k + 1)
        {
            block[(size_t) i] = period[(size_t) k];
            want[(size_t) i] = expected[(size_t) k];
        }
        RateConverter_process (*c, block.data(), n, [] (const float* x, float* y) {
            for (int i = 0; i < vq::frameSize; ++i)
                y[i] = x[i];
        });

        // Every sample: the input delayed by the computed latency (a dropped or doubled sample
        // shows as 7e-3), and no step steeper than the sine's own.
        const int from = (int) std::clamp<int64_t> (settle - done, 0, n);
        float blockError = 0.0f, blockStep = 0.0f;
        for (int i = from; i < n; ++i)
        {
            const float before = i > 0 ? block[(size_t) i - 1] : previous;
            blockError = std::max (blockError, std::abs (block[(size_t) i] - want[(size_t) i]));
            blockStep = std::max (blockStep, std::abs (block[(size_t) i] - before));
        }
        if ((blockError > errorLimit || blockStep > stepLimit) && firstFailure < 0)
            for (int i = from; i < n && firstFailure < 0; ++i)
                if (std::abs (block[(size_t) i] - want[(size_t) i]) > errorLimit
                    || std::abs (block[(size_t) i] - (i > 0 ? block[(size_t) i - 1] : previous)) > stepLimit)
                    firstFailure = done + i;
        worstError = std::max (worstError, blockError);
        worstStep = std::max (worstStep, blockStep);
        previous = block[(size_t) n - 1];

        const bool inWindow = (done + n > window && done < 2 * window) || done + n > total - window;
        for (int i = 0, k = start; inWindow && i < n; ++i, k = k == 479 ? 0 : k + 1)
        {
            const int64_t t = done + i;
            if (t >= window && t < 2 * window)
                firstWindow += (double) block[(size_t) i] * phasor[(size_t) k];
            if (t >= total - window)
                lastWindow += (double) block[(size_t) i] * phasor[(size_t) k];
        }

        maxQueued = std::max (maxQueued, (int) c->inputQueued);
        maxUnframed = std::max (maxUnframed, c->samplesIn - c->samplesFramed);
        const int fill = (c->outputRingWrite - c->outputRingRead) & vq::ringMask;
        maxOutputFill = std::max (maxOutputFill, fill);
        minOutputFill = std::min (minOutputFill, fill);
        done += n;
    }

    EXPECT_EQ (firstFailure, -1) << "a fault at " << (double) firstFailure / s.rate / 60.0 << " min";
    EXPECT_LT (worstError, errorLimit);
    EXPECT_LE (worstStep, stepLimit);
    // The delay, measured from the phase near the start and at the end: the computed one.
    const double delayFirst = measuredDelay (firstWindow, omega), delayLast = measuredDelay (lastWindow, omega);
    EXPECT_NEAR (delayFirst, latency, 0.01);
    EXPECT_NEAR (delayLast, latency, 0.01);
    // The fills the design bounds (see rate_conversion.h).
    EXPECT_LE (maxQueued, (int) std::ceil (ratio) + 3);
    EXPECT_LT (maxUnframed, 16u);
    EXPECT_LE (maxOutputFill, 18 + (int) (1.0 / ratio));
    EXPECT_GE (minOutputFill, 1);
    std::printf ("%d Hz / %d: delay %.4f (measured %.4f, %.4f), worst error %.2e, worst step %.5f (sine %.5f), "
                 "queue <= %d, unframed <= %u, output ring %d..%d\n",
                 s.rate, s.block, latency, delayFirst, delayLast, worstError, worstStep, maxStep, maxQueued, maxUnframed,
                 minOutputFill, maxOutputFill);
}

INSTANTIATE_TEST_SUITE_P (Rates, LongSession,
                          ::testing::Values (Session { 48000, 480 }, Session { 96000, 256 }, Session { 48000, 512 },
                                             Session { 44100, 64 }, Session { 8000, 1 }, Session { 192000, 8192 },
                                             Session { 22050, 0 }),
                          sessionName);
