#include "engine/safety_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::vector<float> sine (int n, float amplitude)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * std::sin (0.0713f * (float) i);
    return x;
}
} // namespace

TEST (SafetyLimiter, BlocksOfEveryKind)
{
    const struct
    {
        const char* name;
        std::vector<float> input;
        std::function<void (const std::vector<float>& in, const std::vector<float>& out)> check;
        uint32_t bentFrames, nonFinite;
    } cases[] = {
        { "below the knee: untouched, bit for bit",
          [] {
              auto x = sine (1000, safetyKnee);
              x[3] = safetyKnee;
              x[4] = -safetyKnee;
              x[5] = -0.0f;
              x[6] = 1.0e-40f;   // subnormal
              return x;
          }(),
          [] (const auto& in, const auto& out) { EXPECT_EQ (0, std::memcmp (in.data(), out.data(), in.size() * sizeof (float))); },
          0, 0 },
        { "NaN and infinities become 0, their neighbours stay",
          [] {
              auto x = sine (48, 0.5f);
              x[2] = notANumber;
              x[17] = inf;
              x[47] = -inf;
              return x;
          }(),
          [] (const auto& in, const auto& out)
          {
              for (size_t i = 0; i < in.size(); ++i)
                  EXPECT_EQ (out[i], std::isfinite (in[i]) ? in[i] : 0.0f) << i;
          },
          0, 3 },
        { "+40 dBFS stays within the ceiling, signs kept",
          sine (1000, 100.0f),
          [] (const auto& in, const auto& out)
          {
              float peak = 0.0f;
              for (size_t i = 0; i < in.size(); ++i)
              {
                  ASSERT_LE (std::abs (out[i]), safetyCeiling) << i;
                  if (std::abs (in[i]) > safetyKnee)
                      EXPECT_EQ (std::signbit (out[i]), std::signbit (in[i])) << i;
                  peak = std::max (peak, std::abs (out[i]));
              }
              EXPECT_GT (peak, 1.0f);   // a soft limit: the ceiling is slightly above full scale
          },
          63, 0 },   // 62 frames and a tail of 8
        { "full scale barely moves, and a loud sample in a ragged tail is bent too",
          [] {
              std::vector<float> x (21, 0.25f);
              x[7] = 1.0f;
              x[20] = -3.0f;
              return x;
          }(),
          [] (const auto& in, const auto& out)
          {
              EXPECT_NEAR (out[7], 0.987f, 0.001f);   // 0 dBFS comes out 0.1 dB lower
              EXPECT_LT (out[20], -1.0f);
              EXPECT_GE (out[20], -safetyCeiling);
              for (size_t i : { 0u, 6u, 8u, 19u })
                  EXPECT_EQ (out[i], in[i]);
          },
          2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SafetyLimiter limiter;
        auto out = c.input;
        SafetyLimiter_process (limiter, out.data(), (int) out.size());
        c.check (c.input, out);
        EXPECT_EQ (limiter.bentFrames, c.bentFrames);
        EXPECT_EQ (limiter.nonFiniteSamples, c.nonFinite);
    }
}

TEST (SafetyLimiter, CurveIsContinuousOddAndNeverSteeperThanOne)
{
    // A sweep through the knee to +40 dBFS in steps of 1e-4: no step of the output is larger
    // than the input's step (no jump, no overshoot), nothing falls, and the ceiling holds.
    const float step = 1.0e-4f;
    float previous = 0.0f;
    for (int i = 1; i <= 1000000; ++i)
    {
        const float x = (float) i * step;
        const float y = safetyCurve (x);
        ASSERT_GE (y, previous) << x;
        ASSERT_LE (y - previous, step * 1.001f) << x;
        ASSERT_LE (y, safetyCeiling) << x;
        ASSERT_EQ (safetyCurve (-x), -y) << x;
        previous = y;
    }
    // Slope 1 on both sides of the knee, so the bend starts without a corner.
    const float d = 1.0e-3f;
    EXPECT_NEAR ((safetyCurve (safetyKnee + d) - safetyKnee) / d, 1.0f, 0.01f);
    EXPECT_NEAR (safetyCurve (safetyCeiling * 1000.0f), safetyCeiling, 1.0e-6f);
    EXPECT_EQ (safetyCurve (notANumber), 0.0f);
    EXPECT_EQ (safetyCurve (-inf), 0.0f);
}
