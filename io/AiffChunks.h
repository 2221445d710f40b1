#pragma once

#include <juce_core/juce_core.h>

// The framework's AIFF reader takes its sample data from where an "SSND" chunk starts, and reads
// from wherever that position happens to be when the file has none: the header is then decoded as
// audio. This check runs first.
namespace vq
{
// Most chunks the walk goes through; a recording has a handful.
constexpr int maxAiffChunks = 65536;
} // namespace vq

// False for a FORM AIFF or AIFC stream in which the reader would find no "SSND" chunk: none at
// all, or none before a chunk where the reader stops, or more than maxAiffChunks chunks before it.
// A stream that is not FORM + AIFF/AIFC passes. The chunks are walked the way the reader walks
// them; the stream is left at the position it had. A stream that stops giving bytes part-way (a
// guarded one, cut) is refused.
bool aiffHasSoundData (juce::InputStream& in);
