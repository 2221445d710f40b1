#include "engine/safety_limiter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int frame = 16;

// Every compare with a NaN is false, so a frame holding one fails the check as a loud one does.
// A whole frame is checked without an early exit, which the compiler turns into a few vector
// compares.
inline bool withinKnee (const float* x, int n) noexcept
{
    int outside = 0;
    if (n == frame)
    {
        for (int i = 0; i < frame; ++i)
            outside |= ! (std::abs (x[i]) <= safetyKnee);
    }
    else
    {
        for (int i = 0; i < n; ++i)
            outside |= ! (std::abs (x[i]) <= safetyKnee);
    }
    return outside == 0;
}
} // namespace

float safetyCurve (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;
    const float a = std::abs (x);
    if (a <= safetyKnee)
        return x;
    constexpr float range = safetyCeiling - safetyKnee;
    return std::copysign (safetyKnee + range * std::tanh ((a - safetyKnee) / range), x);
}

void SafetyLimiter_process (SafetyLimiter& limiter, float* samples, int n) noexcept
{
    for (int start = 0; start < n; start += frame)
    {
        float* x = samples + start;
        const int m = std::min (frame, n - start);
        if (withinKnee (x, m))
            continue;

        bool bent = false;
        for (int i = 0; i < m; ++i)
        {
            if (! std::isfinite (x[i]))
            {
                x[i] = 0.0f;
                ++limiter.nonFiniteSamples;
            }
            else if (std::abs (x[i]) > safetyKnee)
            {
                x[i] = safetyCurve (x[i]);
                bent = true;
            }
        }
        if (bent)
            ++limiter.bentFrames;
    }
}
