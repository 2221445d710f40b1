#pragma once

#include "io/AudioDecode.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

// The frames a FLAC, Ogg-Vorbis or MP3 stream really decodes to, found by running the codec over
// the reader's input from its start. Their headers (FLAC's STREAMINFO, Ogg's last granule
// position, MP3's Xing frame count or bitrate guess) may promise more, and the framework's readers
// pad the difference with silence. The input is left at the position it had, so the reader goes
// on as before. Costs one pass over the stream (FLAC frames are parsed, not decoded), which
// shouldStop can cut short: the count is then too small and must not be used. The count ends at
// maxFrames, and where a FLAC or Ogg stream gives no audio for vq::maxBytesWithoutAudio bytes.
// -1 for any other format, or a reader with no input.
int64_t framesTheStreamHolds (const juce::AudioFormatReader& reader, const StopCheck& shouldStop = {},
                              int64_t maxFrames = INT64_MAX);

// Bytes the framework's FLAC reader reads before it gives a sample: for a stream whose header
// gives no total it decodes the whole stream to count the frames, so the length of the stream;
// otherwise 0 (only the header). -1 when the frames stop for vq::maxBytesWithoutAudio bytes before
// the end, as they do in a file that goes on in zeros: the reader would search all the rest. 0 for
// a stream that does not start as FLAC. The stream is left at the position it had.
int64_t flacLengthScanBytes (juce::InputStream& in);
