// Importing a five-minute 48 kHz stereo reference, as WAV and as MP3: decode, convert to
// 44.1 kHz, hand to the model. The files are made on the first run in the temp folder.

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

void BM_ImportMp35MinStereo48k (benchmark::State& state)
{
    const auto wav = benchFile (".wav");
    const auto mp3 = benchFile (".mp3");
    if (! makeWav (wav) || ! makeMp3 (mp3, wav))
        return state.SkipWithError ("cannot make the MP3 file (is lame installed?)");
    importFile (state, mp3);
}
} // namespace

BENCHMARK (BM_ImportWav5MinStereo48k)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (BM_ImportMp35MinStereo48k)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_MAIN();
