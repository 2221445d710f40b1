#pragma once

// Puts the calling thread below the window and the audio device, so imports and trainings that
// keep every core busy never make the window stutter or the device drop out. Threads it starts
// afterwards inherit the lower priority.
namespace vq
{
void lowerCurrentThreadPriority() noexcept;
}
