#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The framework's WAV reader believes the sizes a file's chunks declare: it allocates what a
// chunk claims and turns loop, cue and label lists into metadata entry by entry, so one damaged
// header can cost minutes and gigabytes before a sample is read. This check runs first.
namespace vq
{
// Most bytes of "smpl", "cue " and "adtl" lists a file may hold together: some 40000 loops, cue
// points or labels, far more than any recording carries.
constexpr int64_t maxWavListBytes = int64_t (1) << 20;
// Most chunks the walk goes through; a recording has a handful.
constexpr int maxWavChunks = 65536;
} // namespace vq

// False for a RIFF or RF64 WAVE stream the WAV reader must not see: a chunk other than "data"
// that declares more bytes than the stream has left, "smpl", "cue " and LIST "adtl" chunks over
// maxWavListBytes together, or an "adtl" entry that overruns its list or is too short for its
// own fields (the reader would copy the rest of the stream for each), or an RF64 data length so
// large that the reader's position wraps, or more than maxWavChunks chunks. A "data" chunk that
// overruns is a cut-off recording and passes. A stream that is not RIFF/RF64 + WAVE passes. The
// chunks are walked the way the reader walks them, and only as far; the stream is left at the
// position it had. A stream that stops giving bytes part-way (a guarded one, cut) is refused.
bool wavChunksAreSane (juce::InputStream& in);
