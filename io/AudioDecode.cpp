#include "io/AudioDecode.h"

#include "io/AiffChunks.h"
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

int64_t decodableLength (const juce::AudioFormatReader& reader, const StopCheck& shouldStop, int64_t maxFrames)
{
    int64_t length = std::min<int64_t> (reader.lengthInSamples, maxFrames);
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
    if (const int64_t held = framesTheStreamHolds (reader, shouldStop, length); held >= 0)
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
                                                                  const juce::File& file, const StopCheck& shouldStop)
{
    if (! isRegularFile (file))
        return nullptr;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* format = formats.getKnownFormat (i); format->canHandleFile (file))
            if (auto reader = createCheckedReader (*format, file.createInputStream(), shouldStop))
                return reader;
    return nullptr;
}

std::unique_ptr<juce::AudioFormatReader> createCheckedReader (juce::AudioFormat& format,
                                                              std::unique_ptr<juce::InputStream> stream,
                                                              const StopCheck& shouldStop)
{
    if (stream == nullptr)
        return nullptr;
    auto guarded = std::make_unique<GuardedInputStream> (std::move (stream), vq::headerReadBudget, shouldStop);
    if (! wavChunksAreSane (*guarded) || ! aiffHasSoundData (*guarded))
        return nullptr;
    // A FLAC without a total is read whole by the reader's header; one whose frames stop long
    // before its end would be searched through to the end.
    const int64_t lengthScan = flacLengthScanBytes (*guarded);
    if (lengthScan < 0 || guarded->isCut())
        return nullptr;
    if (lengthScan > 0)
        guarded->allowMore (vq::headerReadBudget + lengthScan);
    // The format deletes the stream when it cannot read it, and the reader owns it otherwise.
    auto* input = guarded.get();
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (guarded.release(), true));
    if (reader == nullptr || input->isCut())
        return nullptr;
    const int64_t total = input->getTotalLength();
    input->allowMore (total >= 0 && total <= INT64_MAX / (2 * vq::readPasses) ? vq::readPasses * total + vq::headerReadBudget
                                                                              : INT64_MAX);
    return reader;
}

static void zeroNonFinite (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
            x[i] = 0.0f;
}

namespace
{
// Reads the chosen signal of the source's first two channels from position `from` into dest.
struct ChunkReader
{
    juce::AudioFormatReader& reader;
    SourceSignal signal;
    float* second;   // scratch for the other channel, decodeChunk samples
    GuardedInputStream* guarded;

    bool read (float* dest, int64_t from, int n)
    {
        const bool both = signal != SourceSignal::left;
        float* channels[2] = { signal == SourceSignal::right ? second : dest, signal == SourceSignal::right ? dest : second };
        // A guarded stream that stopped giving bytes leaves the reader filling in silence.
        if (! reader.read (channels, both ? 2 : 1, from, n) || (guarded != nullptr && guarded->isCut()))
            return false;
        if (signal == SourceSignal::sum)
            juce::FloatVectorOperations::add (dest, second, n);
        else if (signal == SourceSignal::mid || signal == SourceSignal::side)
        {
            if (signal == SourceSignal::side)
                juce::FloatVectorOperations::negate (second, second, n);
            juce::FloatVectorOperations::add (dest, second, n);
            juce::FloatVectorOperations::multiply (dest, 0.5f, n);
        }
        zeroNonFinite (dest, n);
        return true;
    }
};

// Enough of the source to tell whether it goes on past maxSamples, with room for the rounding
// of the count; a longer source is read no further.
int64_t framesEnoughFor (double rate, int maxSamples)
{
    return rate > 0.0 && rate <= vq::maxSourceRate ? (int64_t) std::ceil ((maxSamples + 64.0) * rate / 44100.0) + 64
                                                   : INT64_MAX;
}
} // namespace

int64_t decodableLengthToKeep (juce::AudioFormatReader& reader, int maxSamples, const StopCheck& shouldStop)
{
    const int64_t decodable = decodableLength (reader, shouldStop, framesEnoughFor (reader.sampleRate, maxSamples));
    auto* guarded = guardedInputOf (reader);
    if ((shouldStop && shouldStop()) || (guarded != nullptr && guarded->isCut()))
        return -1;
    return decodable;
}

DecodeStatus decodeToInternalRate (juce::AudioFormatReader& reader, SourceSignal signal, int maxSamples,
                                   const StopCheck& shouldStop, DecodedSignal& out, int64_t decodable)
{
    out.samples.reset();
    out.count = 0;
    out.cut = false;
    if (maxSamples < 1)
        return DecodeStatus::refused;
    auto* guarded = guardedInputOf (reader);
    const auto stoppedOrRefused = [&] { return shouldStop && shouldStop() ? DecodeStatus::stopped : DecodeStatus::refused; };

    const double rate = reader.sampleRate;
    if (decodable < 0)
        decodable = decodableLengthToKeep (reader, maxSamples, shouldStop);
    if (decodable < 0 || (shouldStop && shouldStop()) || (guarded != nullptr && guarded->isCut()))
        return stoppedOrRefused();
    if (! readerHeaderIsSane (reader, decodable))
        return DecodeStatus::refused;

    const int length = (int) decodable;
    if (reader.numChannels < 2)
        signal = SourceSignal::left;
    const bool both = signal != SourceSignal::left;
    const bool direct = rate == 44100.0;

    // Same rounding as the rest of the engine's rate handling: the ratio and the count in floats.
    const float ratio = (float) (rate / 44100.0);
    int outCount = 0;
    bool cut = false;
    if (direct)
    {
        outCount = std::min (length, maxSamples);
        cut = length > maxSamples;
    }
    else
    {
        const float newCount = std::floor ((float) length / ratio);
        if (! (newCount >= 1.0f))
            return DecodeStatus::refused;
        outCount = newCount >= (float) maxSamples ? maxSamples : (int) newCount;
        cut = newCount > (float) maxSamples;
    }

    // The interpolator may look a little past the last sample near the end; it meets zeros there.
    const int pad = 1024 + 2 * (int) std::ceil (ratio);
    const int inCapacity = vq::decodeChunk + pad + 64 + 2 * (int) std::ceil (ratio);

    std::unique_ptr<float[]> result (new (std::nothrow) float[(size_t) outCount]);
    std::unique_ptr<float[]> in (new (std::nothrow) float[(size_t) inCapacity]);
    std::unique_ptr<float[]> second (both ? new (std::nothrow) float[(size_t) vq::decodeChunk] : nullptr);
    if (result == nullptr || in == nullptr || (both && second == nullptr))
        return DecodeStatus::noMemory;

    ChunkReader chunks { reader, signal, second.get(), guarded };
    int produced = 0;

    if (direct)
    {
        while (produced < outCount)
        {
            if (shouldStop && shouldStop())
                return DecodeStatus::stopped;
            const int n = std::min (vq::decodeChunk, outCount - produced);
            if (! chunks.read (result.get() + produced, produced, n))
                return stoppedOrRefused();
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
                    return stoppedOrRefused();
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
    out.cut = cut;
    return DecodeStatus::done;
}
