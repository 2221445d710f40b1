// Importing a five-minute 48 kHz stereo reference, as WAV, FLAC, Ogg-Vorbis and MP3: decode,
// convert to 44.1 kHz, hand to the model; and, on its own, the pass that finds where each
// compressed stream really ends. The files are made on the first run in the temp folder.

#include "io/AudioDecode.h"
#include "io/TrackImport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 300;

juce::File benchFile (const char* extension)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String ("vq_import_bench") + extension);
}

bool makeWav (const juce::File& f)
{
    if (f.getSize() > 0)
        return true;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 16, {}, 0));
    if (w == nullptr)
        return false;
    juce::AudioBuffer<float> block (2, 48000);
    uint32_t noise = 1;
    for (int s = 0; s < seconds; ++s)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const double t = (s * 48000.0 + i) / rate;
            const float v = 0.3f * (float) std::sin (2 * M_PI * 196.0 * t) + 0.05f * (float) (int32_t) noise / 2147483648.0f;
            block.setSample (0, i, v);
            block.setSample (1, i, -v);
        }
        w->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
    return true;
}

bool makeMp3 (const juce::File& f, const juce::File& wav)
{
    if (f.getSize() > 0)
        return true;
    juce::ChildProcess lame;
    return lame.start (juce::StringArray { "/usr/bin/lame", "--quiet", "-b", "192", wav.getFullPathName(), f.getFullPathName() })
        && lame.waitForProcessToFinish (600000) && f.getSize() > 0;
}

// FLAC or Ogg-Vorbis through the framework's writer, from the WAV.
bool makeEncoded (const juce::File& f, const juce::File& wav, juce::AudioFormat& format, int quality)
{
    if (f.getSize() > 0)
        return true;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> in (formats.createReaderFor (wav));
    auto stream = std::make_unique<juce::FileOutputStream> (f);
    if (in == nullptr || ! stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (stream.get(), rate, 2, 16, {}, quality));
    if (w == nullptr)
        return false;
    stream.release();
    return w->writeFromAudioReader (*in, 0, -1);
}

// The five-minute file in the format of this extension, made from the WAV when missing.
juce::File compressedFile (const juce::String& extension)
{
    const auto wav = benchFile (".wav");
    const auto f = benchFile (extension.toRawUTF8());
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const bool made = makeWav (wav)
                      && (extension == ".flac"  ? makeEncoded (f, wav, flac, 0)
                          : extension == ".ogg" ? makeEncoded (f, wav, ogg, 5)
                                                : makeMp3 (f, wav));
    return made ? f : juce::File();
}

void importFile (benchmark::State& state, const juce::File& file)
{
    static auto model = std::make_unique<Quorvana>();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (auto _ : state)
    {
        const auto result = importTrackFile (formats, file, model.get(), {});
        if (result != ImportResult::loaded)
        {
            state.SkipWithError ("import failed");
            return;
        }
    }
    state.counters["samples"] = (double) model->trackLength.load();
}

void BM_ImportWav5MinStereo48k (benchmark::State& state)
{
    const auto wav = benchFile (".wav");
    if (! makeWav (wav))
        return state.SkipWithError ("cannot write the WAV file");
    importFile (state, wav);
}

void BM_ImportCompressed5MinStereo48k (benchmark::State& state, const char* extension)
{
    const auto f = compressedFile (extension);
    if (f == juce::File())
        return state.SkipWithError ("cannot make the file (MP3 needs lame)");
    importFile (state, f);
}

// Only the pass over the stream that decodableLength makes for a compressed file.
void BM_StreamEnd5MinStereo48k (benchmark::State& state, const char* extension)
{
    const auto f = compressedFile (extension);
    if (f == juce::File())
        return state.SkipWithError ("cannot make the file (MP3 needs lame)");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = createRegularFileReader (formats, f);
    if (reader == nullptr)
        return state.SkipWithError ("cannot read the file");
    int64_t length = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (length = decodableLength (*reader));
    state.counters["frames"] = (double) length;
}
} // namespace

BENCHMARK (BM_ImportWav5MinStereo48k)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK_CAPTURE (BM_ImportCompressed5MinStereo48k, Flac, ".flac")->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (BM_ImportCompressed5MinStereo48k, Ogg, ".ogg")->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (BM_ImportCompressed5MinStereo48k, Mp3, ".mp3")->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (BM_StreamEnd5MinStereo48k, Flac, ".flac")->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (BM_StreamEnd5MinStereo48k, Ogg, ".ogg")->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (BM_StreamEnd5MinStereo48k, Mp3, ".mp3")->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_MAIN();
