#include "tools/demo/DemoAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace

// quorvana-demo-audio OUTDIR [SECONDS]: writes OUTDIR/reference.wav (the distorted "record",
// 44.1 kHz stereo) and OUTDIR/playing.wav (the clean riff as an interface records it, 48 kHz mono).
int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "Usage: quorvana-demo-audio OUTDIR [SECONDS]\n";
        return 2;
    }
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const double seconds = argc == 3 ? juce::String (argv[2]).getDoubleValue() : 12.0;
    if (! (seconds >= 2.0 && seconds <= 600.0))
    {
        std::cerr << "SECONDS is from 2 to 600\n";
        return 2;
    }
    if (! dir.createDirectory())
    {
        std::cerr << "Cannot create " << dir.getFullPathName() << "\n";
        return 1;
    }

    constexpr uint32_t seed = 20240611u;
    const auto reference = dir.getChildFile ("reference.wav");
    const auto playing = dir.getChildFile ("playing.wav");
    if (! writeWav (reference, makeDistortedReference (makeGuitarPhrase (44100.0, seconds, seed), 44100.0), 44100.0)
        || ! writeWav (playing, makeGuitarPhrase (48000.0, seconds, seed), 48000.0))
    {
        std::cerr << "Cannot write the example audio to " << dir.getFullPathName() << "\n";
        return 1;
    }
    std::cout << reference.getFullPathName() << "\n" << playing.getFullPathName() << "\n";
    return 0;
}
