#pragma once

#include <algorithm>
#include <cmath>

// The scales between the window's 0..1 control positions and the engine's values, in both
// directions. The model table's keys, the sliders, the tool and saved values all go through here.
namespace vq
{
constexpr float minDrive = 0.5f, maxDrive = 70000.0f;
constexpr float minDetailFrequency = 60.0f, maxDetailFrequency = 1200.0f;

// Drive: 10^((v x 102.92256 - 6.0206003)/20), from 0.5 (-6 dB) to 70000 (+96.9 dB).
inline float driveForPosition (float v) noexcept
{
    return std::pow (10.0f, (v * 102.92256f - 6.0206003f) / 20.0f);
}

inline float positionForDrive (float drive) noexcept
{
    const float d = std::clamp (drive, minDrive, maxDrive);
    return std::clamp ((20.0f * std::log10 (d) + 6.0206003f) / 102.92256f, 0.0f, 1.0f);
}

// Pre-high-pass frequency: e^(v x 2.9957323 + 4.0943446), from 60 Hz to 1200 Hz.
inline float frequencyForPosition (float v) noexcept
{
    return std::exp (v * 2.9957323f + 4.0943446f);
}

inline float positionForFrequency (float frequency) noexcept
{
    const float f = std::clamp (frequency, minDetailFrequency, maxDetailFrequency);
    return std::clamp ((std::log (f) - 4.0943446f) / 2.9957323f, 0.0f, 1.0f);
}

// Volume: position p gives 24 p - 12 dB.
inline float volumeDbForPosition (float p) noexcept
{
    return 24.0f * p - 12.0f;
}

inline float volumePositionForDb (float dB) noexcept
{
    if (std::isnan (dB))
        return 0.5f;
    return std::clamp ((dB + 12.0f) / 24.0f, 0.0f, 1.0f);
}

inline float gainForVolumePosition (float p) noexcept
{
    return std::pow (10.0f, volumeDbForPosition (p) / 20.0f);
}

inline float volumePositionForGain (float gain) noexcept
{
    if (! (gain > 0.0f))
        return 0.0f;
    return std::clamp ((20.0f * std::log10 (gain) + 12.0f) / 24.0f, 0.0f, 1.0f);
}
} // namespace vq
