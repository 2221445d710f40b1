// Writes the import fuzzer's seed corpus: small valid files of every format and one damaged WAV,
// each behind the format byte the fuzzer reads first. MP3 seeds need Debian's lame.
//     import_fuzz_seeds DIR

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
juce::AudioBuffer<float> tone (int channels, int length, double rate)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * c) * i / rate));
    return b;
}

juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& b, double rate, int bits)
{
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::MemoryOutputStream (block, false), rate,
                                                                            (unsigned) b.getNumChannels(), bits, {}, 0));
        if (w == nullptr)
            return {};
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    return block;
}

// A WAV whose "smpl" chunk declares about 2 GB that the file does not hold, with a loop count to
// match: the framework's reader spent minutes and gigabytes on it before the import checked chunks.
juce::MemoryBlock withOverrunningSmpl (juce::MemoryBlock wav)
{
    juce::MemoryOutputStream smpl;
    smpl.write ("smpl", 4);
    smpl.writeInt (0x7ffffff0);
    for (int i = 0; i < 9; ++i)
        smpl.writeInt (i == 7 ? INT32_MAX : 0);   // the eighth field is the loop count
    for (int i = 0; i < 12; ++i)
        smpl.writeInt (i);
    wav.append (smpl.getData(), smpl.getDataSize());
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((uint32_t) wav.getSize() - 8);
    wav.copyFrom (&riffSize, 4, 4);
    return wav;
}

bool writeSeed (const juce::File& dir, const juce::String& name, uint8_t selector, const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return false;
    juce::MemoryBlock seed (&selector, 1);
    seed.append (data.getData(), data.getSize());
    return dir.getChildFile (name).replaceWithData (seed.getData(), seed.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "Usage: import_fuzz_seeds DIR\n";
        return 2;
    }
    const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    dir.createDirectory();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    int written = 0;
    written += writeSeed (dir, "wav16", 0, encode (wav, tone (1, 600, 44100.0), 44100.0, 16));
    written += writeSeed (dir, "wav24", 0, encode (wav, tone (2, 400, 48000.0), 48000.0, 24));
    written += writeSeed (dir, "wavsmploverrun", 0, withOverrunningSmpl (encode (wav, tone (1, 600, 44100.0), 44100.0, 16)));
    written += writeSeed (dir, "wavfloat", 0, encode (wav, tone (1, 400, 22050.0), 22050.0, 32));
    written += writeSeed (dir, "aiff16", 1, encode (aiff, tone (2, 400, 32000.0), 32000.0, 16));
    written += writeSeed (dir, "flac16", 2, encode (flac, tone (1, 2000, 44100.0), 44100.0, 16));
    written += writeSeed (dir, "flac24", 2, encode (flac, tone (2, 1000, 96000.0), 96000.0, 24));
    written += writeSeed (dir, "ogg", 3, encode (ogg, tone (1, 2000, 44100.0), 44100.0, 16));

    // MP3 through lame, from a WAV written next to the seeds.
    const auto source = dir.getChildFile ("mp3-source.tmp.wav");
    const auto mp3 = dir.getChildFile ("mp3-out.tmp.mp3");
    auto wavData = encode (wav, tone (1, 4000, 44100.0), 44100.0, 16);
    source.replaceWithData (wavData.getData(), wavData.getSize());
    juce::ChildProcess lame;
    if (juce::File ("/usr/bin/lame").existsAsFile()
        && lame.start (juce::StringArray { "/usr/bin/lame", "--quiet", "-b", "64", source.getFullPathName(), mp3.getFullPathName() })
        && lame.waitForProcessToFinish (30000))
    {
        juce::MemoryBlock data;
        if (mp3.loadFileAsData (data))
            written += writeSeed (dir, "mp3", 4, data);
    }
    source.deleteFile();
    mp3.deleteFile();

    std::cout << written << " seeds in " << dir.getFullPathName() << "\n";
    return written > 0 ? 0 : 1;
}
