#pragma once

#include "engine/offline_render.h"

#include <vector>

// The live path at 44.1 kHz, one 512-sample block at a time, input on the first channel, as the
// tool's rendering plays a recording; whole blocks only. Returns the first output channel.
inline std::vector<float> renderLive (NewProjectAudioProcessor& processor, const std::vector<float>& input)
{
    prepareForDevice (processor, 44100.0, 512);
    return renderMono (processor, input.data(), (int) (input.size() / 512 * 512), 512);
}
