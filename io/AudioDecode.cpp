#include "io/AudioDecode.h"

#include "io/StreamLength.h"
#include "io/WavChunks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

static bool isUncompressed (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    return format == "WAV file" || format == "AIFF file";
}

int64_t decodableLength (const juce::AudioFormatReader& reader, const StopCheck& shouldStop)
{
    int64_t length = reader.lengthInSamples;
    // Uncompressed files cannot hold more frames than they have bytes for; a cut-off file or a
    // header claiming gigabytes is taken at what is really there, not padded with silence.
    const bool uncompressed = isUncompressed (reader);
    const int64_t bytesPerFrame = (int64_t) reader.numChannels * (int64_t) (reader.bitsPerSample / 8);
    if (uncompressed && bytesPerFrame > 0 && reader.input != nullptr)
    {
        const int64_t total = reader.input->getTotalLength();
        if (total >= 0)
            length = std::min (length, total / bytesPerFrame);
    }
    // Compressed files may claim more than they hold (a cut-off FLAC keeps its STREAMINFO total),
    // and their readers pad with silence up to the claim.
    if (const int64_t held = framesTheStreamHolds (reader, shouldStop); held >= 0)
        length = std::min (length, held);
    return length;
}

bool readerHeaderIsSane (const juce::AudioFormatReader& reader)
{
    return readerHeaderIsSane (reader, decodableLength (reader));
}

bool readerHeaderIsSane (const juce::AudioFormatReader& reader, int64_t length)
{
    const double rate = reader.sampleRate;
    const int channels = (int) reader.numChannels;

    if (channels < 1 || channels > vq::maxSourceChannels)
        return false;
    // The WAV and AIFF readers copy 8, 16, 24 and 32-bit samples only; the AIFF reader divides by
    // a frame size of 0 bytes for fewer bits, and copies nothing at all for other sizes.
    const unsigned bits = reader.bitsPerSample;
    if (isUncompressed (reader) && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (! (rate >= vq::minSourceRate && rate <= vq::maxSourceRate))   // also false for NaN
        return false;
    if (length < 1 || length > (int64_t) INT32_MAX)
        return false;
    return length * (int64_t) channels * (int64_t) sizeof (float) <= vq::maxSourceDecodeBytes;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::unique_ptr<juce::AudioFormatReader> createRegularFileReader (juce::AudioFormatManager& formats,
                                                                  const juce::File& file)
{
    if (! isRegularFile (file))
        return nullptr;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* format = formats.getKnownFormat (i); format->canHandleFile (file))
            if (auto reader = createCheckedReader (*format, file.createInputStream()))
                return reader;
    return nullptr;
}

std::unique_ptr<juce::AudioFormatReader> createCheckedReader (juce::AudioFormat& format,
                                                              std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr || ! wavChunksAreSane (*stream))
        return nullptr;
    // The format deletes the stream when it cannot read it, and the reader owns it otherwise.
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (stream.release(), true));
}

static void zeroNonFinite (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
            x[i] = 0.0f;
}

namespace
{
// Reads source channel 0 (plus channel 1 when summing) from position `from` into dest.
struct ChunkReader
{
    juce::AudioFormatReader& reader;
    bool sum;
    float* second;   // scratch for channel 1, decodeChunk samples

    bool read (float* dest, int64_t from, int n)
    {
        float* channels[2] = { dest, second };
        if (! reader.read (channels, sum ? 2 : 1, from, n))
            return false;
        if (sum)
            juce::FloatVectorOperations::add (dest, second, n);
        zeroNonFinite (dest, n);
        return true;
    }
};
} // namespace

DecodeStatus decodeToInternalRate (juce::AudioFormatReader& reader, bool sumFirstTwoChannels,
                                   int maxSamples, const StopCheck& shouldStop, DecodedSignal& out)
{
    out.samples.reset();
    out.count = 0;
    const int64_t decodable = decodableLength (reader, shouldStop);
    if (shouldStop && shouldStop())
        return DecodeStatus::stopped;
    if (! readerHeaderIsSane (reader, decodable) || maxSamples < 1)
        return DecodeStatus::refused;

    const double rate = reader.sampleRate;
    const int length = (int) decodable;
    const bool sum = sumFirstTwoChannels && reader.numChannels >= 2;
    const bool direct = rate == 44100.0;

    // Same rounding as the rest of the engine's rate handling: the ratio and the count in floats.
    const float ratio = (float) (rate / 44100.0);
    int outCount = 0;
    if (direct)
    {
        outCount = std::min (length, maxSamples);
    }
    else
    {
        const float newCount = std::floor ((float) length / ratio);
        if (! (newCount >= 1.0f))
            return DecodeStatus::refused;
        outCount = newCount >= (float) maxSamples ? maxSamples : (int) newCount;
    }

    // The interpolator may look a little past the last sample near the end; it meets zeros there.
    const int pad = 1024 + 2 * (int) std::ceil (ratio);
    const int inCapacity = vq::decodeChunk + pad + 64 + 2 * (int) std::ceil (ratio);

    std::unique_ptr<float[]> result (new (std::nothrow) float[(size_t) outCount]);
    std::unique_ptr<float[]> in (new (std::nothrow) float[(size_t) inCapacity]);
    std::unique_ptr<float[]> second (sum ? new (std::nothrow) float[(size_t) vq::decodeChunk] : nullptr);
    if (result == nullptr || in == nullptr || (sum && second == nullptr))
        return DecodeStatus::noMemory;

    ChunkReader chunks { reader, sum, second.get() };
    int produced = 0;

    if (direct)
    {
        while (produced < outCount)
        {
            if (shouldStop && shouldStop())
                return DecodeStatus::stopped;
            const int n = std::min (vq::decodeChunk, outCount - produced);
            if (! chunks.read (result.get() + produced, produced, n))
                return DecodeStatus::refused;
            produced += n;
        }
    }
    else
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();
        int64_t readPosition = 0;
        int held = 0;   // samples at the start of `in` not yet taken by the interpolator

        while (produced < outCount)
        {
            if (shouldStop && shouldStop())
                return DecodeStatus::stopped;

            const int room = inCapacity - pad - held;
            const int n = (int) std::min<int64_t> (std::min (vq::decodeChunk, room), (int64_t) length - readPosition);
            if (n > 0)
            {
                if (! chunks.read (in.get() + held, readPosition, n))
                    return DecodeStatus::refused;
                held += n;
                readPosition += n;
            }

            int available = held;
            int want = 0;
            if (readPosition >= length)
            {
                std::fill (in.get() + held, in.get() + held + pad, 0.0f);
                available = held + pad;
                want = outCount - produced;
            }
            else if ((double) held > 2.0 + ratio)
            {
                // k outputs take fewer than 1 + k x ratio inputs, so this never runs dry.
                want = std::min ((int) std::floor ((held - 2) / (double) ratio), outCount - produced);
            }

            if (want > 0)
            {
                const int used = interpolator.process ((double) ratio, in.get(), result.get() + produced,
                                                       want, available, 0);
                produced += want;
                const int keep = std::max (0, held - used);
                std::memmove (in.get(), in.get() + (held - keep), (size_t) keep * sizeof (float));
                held = keep;
            }
        }
        zeroNonFinite (result.get(), outCount);
    }

    out.samples = std::move (result);
    out.count = outCount;
    return DecodeStatus::done;
}
