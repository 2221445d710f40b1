#pragma once

#include "io/AudioDecode.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

// The frames a FLAC, Ogg-Vorbis or MP3 stream really decodes to, found by running the codec over
// the reader's input from its start. Their headers (FLAC's STREAMINFO, Ogg's last granule
// position, MP3's Xing frame count or bitrate guess) may promise more, and the framework's readers
// pad the difference with silence. The input is left at the position it had, so the reader goes
// on as before. Costs one pass over the stream (FLAC frames are parsed, not decoded), which
// shouldStop can cut short: the count is then too small and must not be used.
// -1 for any other format, or a reader with no input.
int64_t framesTheStreamHolds (const juce::AudioFormatReader& reader, const StopCheck& shouldStop = {});
