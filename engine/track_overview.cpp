#include "engine/track_overview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vq
{
void peakEnvelope (const float* samples, int count, float* peaks, int bins) noexcept
{
    if (bins <= 0)
        return;
    std::fill (peaks, peaks + bins, 0.0f);
    if (samples == nullptr || count <= 0)
        return;
    for (int b = 0; b < bins; ++b)
    {
        // In 64 bits: 900 s of samples times 1024 bins does not fit in 32.
        const auto first = (int) ((int64_t) b * count / bins);
        const auto end = std::max (first + 1, (int) ((int64_t) (b + 1) * count / bins));
        float peak = 0.0f;
        for (int i = first; i < end; ++i)
            peak = std::max (peak, std::abs (samples[i]));
        peaks[b] = peak;
    }
}
} // namespace vq
