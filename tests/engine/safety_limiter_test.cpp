#include "engine/safety_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::vector<float> sine (int n, float amplitude, float step = 0.0713f)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * std::sin (step * (float) i);
    return x;
}

// The stage at 48 kHz over a whole signal in blocks of `block`.
std::vector<float> limit (const std::vector<float>& in, bool guarded, int block = 256, bool on = true,
                          SafetyLimiter* keep = nullptr)
{
    SafetyLimiter l;
    SafetyLimiter_reset (l, 48000.0);
    auto out = in;
    for (size_t start = 0; start < out.size(); start += (size_t) block)
        SafetyLimiter_process (l, out.data() + start, (int) std::min<size_t> ((size_t) block, out.size() - start), guarded, on);
    if (keep != nullptr)
        *keep = l;
    return out;
}
} // namespace

TEST (SafetyLimiter, DelaysEverythingByItsLookAheadAndHoldsGuardedSamplesUnderFullScale)
{
    SafetyLimiter probe;
    SafetyLimiter_reset (probe, 48000.0);
    const size_t d = (size_t) probe.lookAhead;
    EXPECT_EQ (d, 24u);   // half a millisecond

    const struct
    {
        const char* name;
        std::vector<float> input;
        bool guarded, on;
        std::function<void (const std::vector<float>& in, const std::vector<float>& out)> check;
        bool reduced;
        uint32_t nonFinite;
    } cases[] = {
        { "guarded, below full scale: delayed bit for bit",
          [] {
              auto x = sine (4000, 1.0f);
              x[3] = 1.0f, x[4] = -1.0f, x[5] = -0.0f, x[6] = 1.0e-40f;   // full scale, signed zero, subnormal
              return x;
          }(),
          true, true,
          [d] (const auto& in, const auto& out) { EXPECT_EQ (0, std::memcmp (in.data(), out.data() + d, (in.size() - d) * sizeof (float))); },
          false, 0 },
        { "dry, loud: delayed as it came",
          sine (4000, 1.5f), false, true,
          [d] (const auto& in, const auto& out) { EXPECT_EQ (0, std::memcmp (in.data(), out.data() + d, (in.size() - d) * sizeof (float))); },
          false, 0 },
        { "switched off: delayed as it came",
          sine (4000, 100.0f), true, false,
          [d] (const auto& in, const auto& out) { EXPECT_EQ (0, std::memcmp (in.data(), out.data() + d, (in.size() - d) * sizeof (float))); },
          false, 0 },
        { "NaN and infinities become 0, guarded or not; their neighbours stay",
          [] {
              auto x = sine (480, 0.5f);
              x[2] = notANumber, x[17] = inf, x[47] = -inf;
              return x;
          }(),
          false, true,
          [d] (const auto& in, const auto& out)
          {
              for (size_t i = 0; i + d < in.size(); ++i)
                  EXPECT_EQ (out[i + d], std::isfinite (in[i]) ? in[i] : 0.0f) << i;
          },
          false, 3 },
        { "+40 dBFS, guarded: never above full scale, signs kept, one steady gain",
          sine (48000, 100.0f), true, true,
          [d] (const auto& in, const auto& out)
          {
              float late = 0.0f;
              for (size_t i = 0; i + d < in.size(); ++i)
              {
                  ASSERT_LE (std::abs (out[i + d]), safetyThreshold * 1.000001f) << i;
                  if (in[i] != 0.0f)
                      EXPECT_EQ (std::signbit (out[i + d]), std::signbit (in[i])) << i;
                  if (i > in.size() / 2)
                      late = std::max (late, std::abs (out[i + d]));
              }
              EXPECT_GT (late, 0.99f);   // the gain settles where the peaks just reach full scale
          },
          true, 0 },
        { "one loud sample: the gain comes down before it and only as far as it needs",
          [] {
              auto x = sine (9600, 0.5f);
              x[4800] = 8.0f;
              return x;
          }(),
          true, true,
          [d] (const auto& in, const auto& out)
          {
              EXPECT_NEAR (out[4800 + d], safetyThreshold, 1.0e-6f);
              for (size_t i = 0; i < 4800 - d; ++i)   // before the look-ahead saw it
                  ASSERT_EQ (out[i + d], in[i]) << i;
              for (size_t i = 4800 - d; i < 4800; ++i)   // on the way down: smooth, never below the peak's gain
                  ASSERT_GE (std::abs (out[i + d]), std::abs (in[i]) / 8.0f - 1.0e-6f) << i;
          },
          true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SafetyLimiter after;
        const auto out = limit (c.input, c.guarded, 256, c.on, &after);
        for (float v : out)
            ASSERT_TRUE (std::isfinite (v));
        c.check (c.input, out);
        EXPECT_EQ (after.reducedBlocks > 0, c.reduced);
        EXPECT_EQ (after.nonFiniteSamples, c.nonFinite);
    }
}

// The shortcut for quiet blocks and the sample-by-sample path must be one stage: however the
// host cuts the blocks, the same samples come out.
TEST (SafetyLimiter, OutputDoesNotDependOnTheBlockSize)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const bool loud = (i / 3000) % 3 == 1;   // loud stretches between quiet ones
        x[i] = noise (random) * (loud ? 6.0f : 0.7f);
    }
    x[20000] = notANumber;
    const auto reference = limit (x, true, 1);
    for (const int block : { 7, 64, 500, 4096 })
    {
        const auto out = limit (x, true, block);
        ASSERT_EQ (0, std::memcmp (reference.data(), out.data(), x.size() * sizeof (float))) << block;
    }
}

// Bending single peaks of an asymmetric wave adds DC; a gain that holds through each period
// does not. The DC the stage adds is the mean, over each 100 ms, of the output minus the input
// scaled by the stage's average gain there (a gain alone adds none).
TEST (SafetyLimiter, AddsNoDcToAsymmetricWaves)
{
    const struct { const char* name; std::function<float (int)> wave; } waves[] = {
        { "2 kHz sawtooth at +12 dB", [] (int i) { return 4.0f * ((float) (i % 24) / 12.0f - 23.0f / 24.0f); } },
        { "82 Hz pulse train at +20 dB", [] (int i) { return i % 585 < 40 ? 10.0f : -10.0f * 40.0f / 545.0f; } },
        { "100 Hz square at +24 dB, starting mid-stream", [] (int i) { return i < 7000 ? 0.0f : (i / 240) % 2 ? 16.0f : -16.0f; } },
    };
    for (const auto& w : waves)
    {
        SCOPED_TRACE (w.name);
        std::vector<float> in (48000 * 2);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = w.wave ((int) i);
        const auto out = limit (in, true);
        const size_t d = 24, window = 4800;
        for (size_t start = 0; start + window + d <= out.size(); start += window)
        {
            double sumOut = 0.0, sumIn = 0.0, energyOut = 0.0, energyIn = 0.0;
            for (size_t i = start; i < start + window; ++i)
            {
                sumOut += out[i + d], sumIn += in[i];
                energyOut += (double) out[i + d] * out[i + d], energyIn += (double) in[i] * in[i];
            }
            const double gain = energyIn > 0.0 ? std::sqrt (energyOut / energyIn) : 1.0;
            EXPECT_LT (std::abs (sumOut - gain * sumIn) / (double) window, 1.0e-3) << "window at " << start;
        }
    }
}
