#pragma once

// Audio files written by the tests themselves, with JUCE's writers (and lame for MP3).

#include <juce_audio_formats/juce_audio_formats.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace testaudio
{
// A signal defined per channel and sample.
using SampleFn = std::function<float (int channel, int index)>;

inline SampleFn sine (double frequency, double rate, float amplitude = 0.5f)
{
    return [=] (int, int i) { return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate); };
}

inline juce::AudioBuffer<float> makeBuffer (int channels, int length, const SampleFn& fn)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, fn (c, i));
    return b;
}

// The JUCE format that writes files with this extension (".wav", ".aiff", ".flac", ".ogg").
inline std::unique_ptr<juce::AudioFormat> formatFor (const juce::String& extension)
{
    if (extension == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    if (extension == ".ogg")
        return std::make_unique<juce::OggVorbisAudioFormat>();
    return nullptr;
}

// Writes buffer to file in the format its extension names; bits 16, 24 or 32 (float WAV).
inline bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits = 24)
{
    const auto ext = file.getFileExtension().toLowerCase();
    auto format = formatFor (ext);
    if (format == nullptr)
        return false;
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    if (ext == ".flac" || ext == ".aiff")
        bits = std::min (bits, 24);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, ext == ".ogg" ? 5 : 0));
    if (writer == nullptr)
        return false;
    stream.release();   // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline bool haveLame()
{
    return juce::File ("/usr/bin/lame").existsAsFile();
}

// MP3 through Debian's lame, from a 16-bit WAV written next to it.
inline bool writeMp3 (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    const auto wav = file.withFileExtension (".tmp.wav");
    if (! writeAudio (wav, buffer, rate, 16))
        return false;
    juce::ChildProcess lame;
    juce::StringArray args { "/usr/bin/lame", "--quiet", "-b", "192", wav.getFullPathName(), file.getFullPathName() };
    const bool ok = lame.start (args) && lame.waitForProcessToFinish (120000) && lame.getExitCode() == 0;
    wav.deleteFile();
    return ok && file.existsAsFile();
}

// A canonical 44-byte WAV header with the given fields; data follows.
inline juce::MemoryBlock wavHeader (uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes)
{
    juce::MemoryOutputStream out;
    const uint16_t blockAlign = (uint16_t) (channels * (bits / 8));
    out.write ("RIFF", 4);
    out.writeInt ((int) (dataBytes > 0xffffffffu - 36 ? 0xffffffffu : 36 + dataBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort ((short) format);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}

// An AIFF of FORM, "AIFF" and a COMM chunk for 44.1 kHz with the given fields; no sound data.
inline juce::MemoryBlock aiffHeader (uint16_t channels, uint32_t frames, uint16_t bits)
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (4 + 8 + 18);
    out.write ("AIFF", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian ((short) bits);
    const uint8_t rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };   // 44100 as an 80-bit float
    out.write (rate, sizeof (rate));
    return out.getMemoryBlock();
}

// Headers that claim more audio than the file holds, as a cut-off download or a broken encoder
// leaves them. Each returns false when the file lacks the field.

// FLAC: the 36-bit total-samples field of STREAMINFO, which follows "fLaC" and the block header.
inline bool setFlacTotalSamples (juce::MemoryBlock& flac, uint64_t total)
{
    auto* p = static_cast<uint8_t*> (flac.getData());
    if (flac.getSize() < 42 || std::memcmp (p, "fLaC", 4) != 0 || (p[4] & 0x7f) != 0)
        return false;
    p[21] = (uint8_t) ((p[21] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        p[22 + i] = (uint8_t) (total >> (24 - 8 * i));
    return true;
}

inline uint64_t flacTotalSamples (const juce::MemoryBlock& flac)
{
    const auto* p = static_cast<const uint8_t*> (flac.getData());
    uint64_t total = p[21] & 0x0f;
    for (int i = 0; i < 4; ++i)
        total = (total << 8) | p[22 + i];
    return total;
}

// Ogg: the granule position of the last page, which sets the stream's length; the page's
// checksum is made again so the page still counts.
inline bool setLastOggGranule (juce::MemoryBlock& ogg, int64_t granule)
{
    auto* p = static_cast<uint8_t*> (ogg.getData());
    const size_t size = ogg.getSize();
    for (size_t at = size >= 27 ? size - 26 : 0; at-- > 0;)
    {
        if (std::memcmp (p + at, "OggS", 4) != 0)
            continue;
        const size_t headerLength = 27 + (size_t) p[at + 26];
        if (at + headerLength > size)
            return false;
        size_t bodyLength = 0;
        for (size_t i = 27; i < headerLength; ++i)
            bodyLength += p[at + i];
        if (at + headerLength + bodyLength != size)
            return false;
        for (int i = 0; i < 8; ++i)
            p[at + 6 + (size_t) i] = (uint8_t) ((uint64_t) granule >> (8 * i));
        ogg_page page { p + at, (long) headerLength, p + at + headerLength, (long) bodyLength };
        ogg_page_checksum_set (&page);
        return true;
    }
    return false;
}

// MP3: the frame count of the Xing or Info tag that lame writes into the first frame.
inline bool setMp3FrameCount (juce::MemoryBlock& mp3, uint32_t frames)
{
    auto* p = static_cast<uint8_t*> (mp3.getData());
    const size_t scan = std::min<size_t> (mp3.getSize(), 4096);
    for (size_t at = 0; at + 12 <= scan; ++at)
    {
        if (std::memcmp (p + at, "Xing", 4) != 0 && std::memcmp (p + at, "Info", 4) != 0)
            continue;
        if ((p[at + 7] & 1) == 0)
            return false;
        for (int i = 0; i < 4; ++i)
            p[at + 8 + (size_t) i] = (uint8_t) (frames >> (24 - 8 * i));
        return true;
    }
    return false;
}

// Deterministic bytes.
inline juce::MemoryBlock randomBytes (size_t n, uint32_t seed)
{
    juce::MemoryBlock b (n);
    auto* p = static_cast<uint8_t*> (b.getData());
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        p[i] = (uint8_t) (seed >> 24);
    }
    return b;
}
} // namespace testaudio
