#include "io/StreamLength.h"

#include <FLAC/stream_decoder.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// Puts the stream back where the reader left it, whatever the count did with it.
struct PositionKeeper
{
    explicit PositionKeeper (juce::InputStream& s) : in (s), saved (s.getPosition()) {}
    ~PositionKeeper() { in.setPosition (saved); }
    juce::InputStream& in;
    const int64_t saved;
};

// Asks shouldStop once per decodeChunk frames counted, as often as the decode itself asks.
bool stopAsked (int64_t frames, int64_t& asked, const StopCheck& shouldStop)
{
    if (! shouldStop || frames - asked < vq::decodeChunk)
        return false;
    asked = frames;
    return shouldStop();
}

// The stream a count reads, which ends where it has given maxBytesWithoutAudio bytes since the
// count last found audio: a codec library searching for the next frame or page would otherwise
// read on to the end of the file, however long a run of nothing it holds.
struct Source
{
    juce::InputStream& in;
    int64_t sinceAudio = 0;

    int read (void* buffer, size_t bytes)
    {
        const int64_t room = vq::maxBytesWithoutAudio - sinceAudio;
        if (bytes == 0)
            return 0;
        if (room <= 0)
        {
            errno = ECANCELED;   // an error, not the end: libvorbisfile would search on for ever
            return 0;
        }
        const int n = in.read (buffer, (int) std::min<int64_t> ((int64_t) std::min<size_t> (bytes, INT_MAX), room));
        sinceAudio += std::max (0, n);
        return n;
    }
};

// FLAC: libFLAC walks the frames without decoding them; the frame headers give their lengths.
namespace flac
{
FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* source)
{
    const int n = static_cast<Source*> (source)->read (buffer, *bytes);
    *bytes = (size_t) std::max (0, n);
    return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* source)
{
    return static_cast<Source*> (source)->in.setPosition ((int64_t) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                            : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* source)
{
    *offset = (FLAC__uint64) static_cast<Source*> (source)->in.getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* total, void* source)
{
    const int64_t n = static_cast<Source*> (source)->in.getTotalLength();
    if (n < 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *total = (FLAC__uint64) n;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool atEnd (const FLAC__StreamDecoder*, void* source)
{
    auto* s = static_cast<Source*> (source);
    return s->in.isExhausted() || s->sinceAudio >= vq::maxBytesWithoutAudio;
}

FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*)
{
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete (d); }
};

int64_t count (juce::InputStream& in, int64_t limit, const StopCheck& shouldStop)
{
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    if (decoder == nullptr)
        return 0;
    auto* d = decoder.get();
    Source source { in };
    if (FLAC__stream_decoder_init_stream (d, read, seek, tell, length, atEnd, write, nullptr, error, &source)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (d))
        return 0;

    int64_t frames = 0;
    for (int64_t asked = 0; frames < limit && FLAC__stream_decoder_skip_single_frame (d);)
    {
        if (stopAsked (frames, asked, shouldStop))
            break;
        const auto state = FLAC__stream_decoder_get_state (d);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            break;   // the call found no further frame
        frames += FLAC__stream_decoder_get_blocksize (d);
        source.sinceAudio = 0;
    }
    return frames;
}

// The walk flacLengthScanBytes makes: the header's total, then every frame.
struct Scan : Source
{
    bool sawInfo = false;
    FLAC__uint64 total = 0;
};

void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* source)
{
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    auto* scan = static_cast<Scan*> (static_cast<Source*> (source));
    scan->sawInfo = true;
    scan->total = m->data.stream_info.total_samples;
}

int64_t lengthScanBytes (juce::InputStream& in)
{
    char magic[4] {};
    if (in.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0 || ! in.setPosition (0))
        return 0;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    if (decoder == nullptr)
        return 0;
    auto* d = decoder.get();
    Scan scan { { in } };
    if (FLAC__stream_decoder_init_stream (d, read, seek, tell, length, atEnd, write, metadata, error,
                                          static_cast<Source*> (&scan)) != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (d) || ! scan.sawInfo || scan.total != 0)
        return 0;
    while (FLAC__stream_decoder_skip_single_frame (d))
    {
        const auto state = FLAC__stream_decoder_get_state (d);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            break;
        scan.sinceAudio = 0;
    }
    return scan.sinceAudio >= vq::maxBytesWithoutAudio ? -1 : in.getPosition();
}
} // namespace flac

// Ogg-Vorbis: the granule positions that set the length are only page labels, so the packets
// are decoded and counted.
namespace ogg
{
size_t read (void* buffer, size_t size, size_t items, void* source)
{
    if (size == 0 || items == 0)
        return 0;
    const int n = static_cast<Source*> (source)->read (buffer, size * items);
    return (size_t) std::max (0, n) / size;
}

int seek (void* source, ogg_int64_t offset, int whence)
{
    auto& in = static_cast<Source*> (source)->in;
    if (whence == SEEK_CUR)
        offset += in.getPosition();
    else if (whence == SEEK_END)
        offset += in.getTotalLength();
    return in.setPosition (offset) ? 0 : -1;
}

long tell (void* source)
{
    return (long) static_cast<Source*> (source)->in.getPosition();
}

int64_t count (juce::InputStream& in, int64_t limit, const StopCheck& shouldStop)
{
    OggVorbis_File file;
    const ov_callbacks callbacks { read, seek, nullptr, tell };
    Source source { in };
    if (ov_open_callbacks (&source, &file, nullptr, 0, callbacks) != 0)
        return 0;   // ov_open_callbacks clears what it made when it fails

    int64_t frames = 0;
    for (int64_t asked = 0; frames < limit && ! stopAsked (frames, asked, shouldStop);)
    {
        float** pcm = nullptr;
        int link = 0;
        const long n = ov_read_float (&file, &pcm, 4096, &link);
        if (n == OV_HOLE)
            continue;   // a damaged page; decoding goes on after it
        if (n <= 0)
            break;
        frames += n;
        source.sinceAudio = 0;
    }
    ov_clear (&file);
    return frames;
}
} // namespace ogg

// MP3: no codec library is linked for it, so the framework's own decoder is run a second time on
// the same bytes, and the count stops where its reads start failing. Its blocks are multiples of
// 192 frames (layer I: 384, layer III: 576 or 1152), so reads of 192 end exactly there.
namespace mp3
{
int64_t count (juce::InputStream& in, int64_t limit, const StopCheck& shouldStop)
{
    juce::MP3AudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> twin (format.createReaderFor (&in, false));
    if (twin == nullptr)
        return 0;

    constexpr int step = 192;
    float scratch[step];
    float* channels[1] = { scratch };
    limit = std::min (limit, (int64_t) twin->lengthInSamples);
    int64_t frames = 0;
    for (int64_t asked = 0; frames < limit && ! stopAsked (frames, asked, shouldStop);)
    {
        const int n = (int) std::min<int64_t> (step, limit - frames);
        if (! twin->read (channels, 1, frames, n))
            break;
        frames += n;
    }
    twin->input = nullptr;   // the stream belongs to the reader being measured
    return frames;
}
} // namespace mp3
} // namespace

int64_t flacLengthScanBytes (juce::InputStream& in)
{
    PositionKeeper keeper (in);
    return in.setPosition (0) ? flac::lengthScanBytes (in) : 0;
}

int64_t framesTheStreamHolds (const juce::AudioFormatReader& reader, const StopCheck& shouldStop, int64_t maxFrames)
{
    using Counter = int64_t (*) (juce::InputStream&, int64_t, const StopCheck&);
    const auto format = reader.getFormatName();
    const Counter count = format == "FLAC file"         ? flac::count
                          : format == "Ogg-Vorbis file" ? ogg::count
                          : format == "MP3 file"        ? mp3::count
                                                        : nullptr;
    if (count == nullptr || reader.input == nullptr)
        return -1;

    PositionKeeper keeper (*reader.input);
    if (! reader.input->setPosition (0))
        return -1;
    // Past the header's own claim, or what the caller wants, nothing more is counted.
    return count (*reader.input, std::min<int64_t> (reader.lengthInSamples, maxFrames), shouldStop);
}
