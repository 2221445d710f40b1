#include "engine/safety_limiter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
using L = SafetyLimiter;

// Nothing is turned down and nothing waits to be: the block may go through as a plain delay.
bool isIdle (const L& l) noexcept
{
    return l.envelope == 1.0f && l.boxBelowOne == 0 && (l.minCount == 0 || l.minGain[l.minHead] == 1.0f);
}

// Every sample finite and, when it counts, within full scale. NaN fails every compare, and the
// loop has no early exit, so it runs as a few vector compares.
bool allPlain (const float* x, int n, float bound) noexcept
{
    int outside = 0;
    for (int i = 0; i < n; ++i)
        outside |= ! (std::abs (x[i]) <= bound);
    return outside == 0;
}

void delayPlainly (L& l, float* x, int n, uint8_t guard) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const int late = (l.write - l.lookAhead) & L::ringMask;
        const float v = x[i];
        x[i] = l.delayed[late];
        l.delayed[l.write] = v;
        l.guarded[l.write] = guard;
        l.write = (l.write + 1) & L::ringMask;
    }
    l.now += (uint32_t) n;
    // Only wanted gains of 1 came in: the queue of minima is the newest one alone.
    l.minHead = 0;
    l.minCount = 1;
    l.minGain[0] = 1.0f;
    l.minAt[0] = l.now - 1;
}
} // namespace

void SafetyLimiter_reset (SafetyLimiter& l, double deviceRate) noexcept
{
    const double rate = deviceRate > 0.0 && std::isfinite (deviceRate) ? std::min (deviceRate, 1.0e7) : 44100.0;
    l.lookAhead = std::clamp ((int) std::lround (rate * 0.0005), 1, L::maxLookAhead);
    l.holdLength = std::clamp ((int) std::lround (rate * 0.025), l.lookAhead + 1, L::holdSize - 1);
    l.release = (float) (1.0 - std::exp (-1.0 / (0.1 * rate)));
    std::memset (l.delayed, 0, sizeof (l.delayed));
    std::memset (l.guarded, 0, sizeof (l.guarded));
    std::fill (std::begin (l.boxGain), std::end (l.boxGain), 1.0f);
    l.boxSum = (double) (l.lookAhead + 1);
    l.boxBelowOne = 0;
    l.minHead = 0;
    l.minCount = 0;
    l.envelope = 1.0f;
    l.now = 0;
    l.write = 0;
}

void SafetyLimiter_process (SafetyLimiter& l, float* x, int n, bool guarded, bool limit) noexcept
{
    if (n <= 0)
        return;
    const bool watch = guarded && limit;
    if (isIdle (l) && allPlain (x, n, watch ? safetyThreshold : FLT_MAX))
    {
        delayPlainly (l, x, n, guarded ? 1 : 0);
        return;
    }

    const int span = l.lookAhead + 1;
    bool reduced = false;
    for (int i = 0; i < n; ++i)
    {
        float v = x[i];
        if (! std::isfinite (v))
        {
            v = 0.0f;
            ++l.nonFiniteSamples;
        }
        const float a = std::abs (v);
        const float wanted = watch && a > safetyThreshold ? safetyThreshold / a : 1.0f;

        // The lowest gain wanted by any sample of the hold, the look-ahead included: a queue of
        // rising minima. While a note's peaks come back within the hold, it stays put, so the
        // gain does not move within a period.
        while (l.minCount > 0 && l.minGain[(l.minHead + l.minCount - 1) & L::holdMask] >= wanted)
            --l.minCount;
        const int tail = (l.minHead + l.minCount) & L::holdMask;
        l.minGain[tail] = wanted;
        l.minAt[tail] = l.now;
        ++l.minCount;
        if (l.now - l.minAt[l.minHead] >= (uint32_t) l.holdLength)
        {
            l.minHead = (l.minHead + 1) & L::holdMask;
            --l.minCount;
        }
        const float held = l.minGain[l.minHead];

        // Down at once (the average below smooths it), back up slowly; never above what is held.
        if (held < l.envelope)
            l.envelope = held;
        else
        {
            l.envelope += (held - l.envelope) * l.release;
            if (held == 1.0f && l.envelope > 0.999999f)
                l.envelope = 1.0f;
        }

        // The gain is the average of the last lookAhead + 1 envelopes: it reaches a peak's own
        // gain by the time the delayed peak leaves, and moves there smoothly.
        const int in = (int) (l.now & L::ringMask), out = (int) ((l.now - (uint32_t) span) & L::ringMask);
        l.boxBelowOne += (l.envelope < 1.0f ? 1 : 0) - (l.boxGain[out] < 1.0f ? 1 : 0);
        l.boxSum += (double) l.envelope - (double) l.boxGain[out];
        l.boxGain[in] = l.envelope;
        if (l.boxBelowOne == 0)
            l.boxSum = (double) span;   // the rounding an excursion leaves goes with it
        const float gain = l.boxBelowOne == 0 ? 1.0f : (float) (l.boxSum / span);

        const int late = (l.write - l.lookAhead) & L::ringMask;
        const float leaving = l.delayed[late];
        const bool leavingGuarded = l.guarded[late] != 0;
        l.delayed[l.write] = v;
        l.guarded[l.write] = guarded ? 1 : 0;
        l.write = (l.write + 1) & L::ringMask;
        ++l.now;

        x[i] = leavingGuarded ? leaving * gain : leaving;
        reduced |= leavingGuarded && gain < 1.0f;
    }
    if (reduced)
        ++l.reducedBlocks;
}
