#pragma once

#include "io/GuardedInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

// Limits a reader's header must meet before anything is allocated for it. The decode itself is
// streamed, so these only turn away numbers no real recording has.
namespace vq
{
constexpr double minSourceRate = 1000.0;
constexpr double maxSourceRate = 1000000.0;
constexpr int maxSourceChannels = 64;
constexpr int64_t maxSourceDecodeBytes = int64_t (4) << 30;   // length x channels as floats
constexpr int decodeChunk = 65536;

// What a file's reader may read through its guarded stream. The checks and the reader's header
// get a fixed amount: the chunk lists the checks allow and the walk to the audio fit many times
// over, while a header that leads the reader over gigabytes of nothing is cut off. Then the
// length count and the decode get a few passes over the whole file, their seeking back included.
constexpr int64_t headerReadBudget = int64_t (64) << 20;
constexpr int64_t readPasses = 8;

// A FLAC or Ogg stream that gives no frame or packet for this many bytes holds no more audio
// (a FLAC frame, the larger of the two, is at most 2 MiB), however long it goes on.
constexpr int64_t maxBytesWithoutAudio = int64_t (8) << 20;
} // namespace vq

enum class DecodeStatus
{
    done,
    refused,   // header out of limits, nothing to decode, or a read error
    noMemory,
    stopped
};

// A mono signal at 44.1 kHz, owned by the caller.
struct DecodedSignal
{
    std::unique_ptr<float[]> samples;
    int count = 0;
    bool cut = false;   // the source went on past the maxSamples kept
};

// Which signal of the source's first two channels a decode keeps: one channel, the mid
// (L + R) / 2, the side (L - R) / 2, or the sum L + R, as a live input folds two inputs. A mono
// source gives its one channel for each.
enum class SourceSignal
{
    left,
    right,
    mid,
    side,
    sum
};

// Decodes the reader's signal and converts it to 44.1 kHz with a
// fresh Lagrange interpolator at ratio rate / 44100, keeping at most maxSamples. The output has
// floor(length / ratio) samples, worked out in single precision; a 44.1 kHz source is copied
// sample for sample. Non-finite input samples become 0. Of a compressed stream only as much is
// counted as maxSamples needs. A reader whose guarded stream stops giving bytes part-way is
// refused (or stopped, when shouldStop says so), not padded with the silence its reads give.
// `decodable`, when known, is what decodableLengthToKeep gave for the same maxSamples; -1 works
// it out.
DecodeStatus decodeToInternalRate (juce::AudioFormatReader& reader, SourceSignal signal, int maxSamples,
                                   const StopCheck& shouldStop, DecodedSignal& out, int64_t decodable = -1);
inline DecodeStatus decodeToInternalRate (juce::AudioFormatReader& reader, bool sumFirstTwoChannels,
                                          int maxSamples, const StopCheck& shouldStop, DecodedSignal& out)
{
    return decodeToInternalRate (reader, sumFirstTwoChannels ? SourceSignal::sum : SourceSignal::left, maxSamples, shouldStop, out);
}

// The frames of the source a decode keeping at most maxSamples reads: decodableLength, counted
// only as far as maxSamples needs. -1 when shouldStop asked or the stream was cut meanwhile.
int64_t decodableLengthToKeep (juce::AudioFormatReader& reader, int maxSamples, const StopCheck& shouldStop);

// The reader's length, limited to what the stream really holds: for WAV and AIFF the frames its
// bytes have room for, for FLAC, Ogg and MP3 the frames the codec finds (one pass over the
// stream; see framesTheStreamHolds), so work it out once per reader. shouldStop may cut that
// pass short and leave the length too small: ask it again before using the result. The count
// stops at maxFrames, which is then the length of a stream that goes on past it.
int64_t decodableLength (const juce::AudioFormatReader& reader, const StopCheck& shouldStop = {},
                         int64_t maxFrames = INT64_MAX);

// The header check on its own: channel count, sample rate and length (as decodableLength gives
// it) within the limits above, and for WAV and AIFF a sample size their readers decode. The
// first form works the length out itself.
bool readerHeaderIsSane (const juce::AudioFormatReader& reader);
bool readerHeaderIsSane (const juce::AudioFormatReader& reader, int64_t length);

// True for a regular file (after symbolic links): the only kind of input that is ever opened.
bool isRegularFile (const juce::File& file);

// A reader from format for the stream, which it takes, or null. The stream's chunks are checked
// first (wavChunksAreSane, aiffHasSoundData, flacLengthScanBytes), whatever the format: no reader
// must see a file that would cost it minutes and gigabytes, nor the AIFF reader one without sound
// data.
// The reader reads through a GuardedInputStream that asks shouldStop before every read and holds
// it to the read budgets above, so however the file is made, the work ends when asked or when
// the budget is spent; a header cut off that way gives no reader.
std::unique_ptr<juce::AudioFormatReader> createCheckedReader (juce::AudioFormat& format,
                                                              std::unique_ptr<juce::InputStream> stream,
                                                              const StopCheck& shouldStop = {});

// A reader for the file, from the first registered format that claims its extension and reads
// it (through createCheckedReader), or null. Only a regular file (after symbolic links) is
// opened: a FIFO would block the open until something writes to it, and devices, sockets and
// directories hold no recording.
std::unique_ptr<juce::AudioFormatReader> createRegularFileReader (juce::AudioFormatManager& formats,
                                                                  const juce::File& file,
                                                                  const StopCheck& shouldStop = {});
