// Cost of the live path: one second of audio through processBlock at common device settings,
// and the pieces of one frame.
#include "engine/PluginProcessor.h"
#include "../tests/support/trained_table.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

static void trainedLookingModel (Quorvana& q)
{
    fillTrainedTable (q, [] (int, int, int i) { return 0.01f + std::exp (-(float) (firLength - i) / 100.0f) * 0.01f; });
    q.setModelParameters (57.0f, 200.0f);
}

// 60 s of 48 kHz stereo input in 512-sample blocks, every usable FIR tap non-zero. The counter
// is CPU seconds per second of audio (0.02 means 50 times faster than real time).
static void BM_Process60Seconds (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    auto p = std::make_unique<NewProjectAudioProcessor>();
    trainedLookingModel (p->model);
    p->setRateAndBufferSizeDetails (rate, block);
    p->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const int blocks = (int) (60.0 * rate / block);
    // The input is made before the clock starts; only the copy a host would make is timed.
    std::vector<float> left ((size_t) (blocks * block)), right (left.size());
    for (size_t n = 0; n < left.size(); ++n)
    {
        left[n] = 0.2f * std::sin (0.03f * (float) n);
        right[n] = 0.1f * std::sin (0.011f * (float) n);
    }
    for (auto _ : state)
        for (int b = 0; b < blocks; ++b)
        {
            buffer.copyFrom (0, 0, left.data() + b * block, block);
            buffer.copyFrom (1, 0, right.data() + b * block, block);
            p->processBlock (buffer, midi);
        }
    state.SetLabel (LiveKernels_widest().name);
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter (60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_Process60Seconds)->Args ({ 48000, 512 })->Args ({ 44100, 128 })->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();

static void BM_FirFrame (benchmark::State& state)
{
    FIRExecObj fir;
    for (int i = 16; i < firLength; ++i)
        fir.coefficients[i] = 0.001f * (float) (i % 7);
    float x[16] {}, y[16];
    for (auto _ : state)
    {
        FIRExecObj_process (fir, x, y);
        benchmark::DoNotOptimize (y);
    }
    state.SetLabel (LiveKernels_widest().name);
}
BENCHMARK (BM_FirFrame);

static void BM_RenderFrame (benchmark::State& state)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    trainedLookingModel (p->model);
    juce::ScopedNoDenormals noDenormals;
    float x[16], y[16];
    for (int i = 0; i < 16; ++i)
        x[i] = 0.1f * (float) i;
    for (auto _ : state)
    {
        p->renderFrame (x, y);
        benchmark::DoNotOptimize (y);
    }
}
BENCHMARK (BM_RenderFrame);

// The pieces of one frame, for the breakdown of BM_RenderFrame.
static void BM_OversamplerUpDown (benchmark::State& state)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    float x[16], y[16];
    for (int i = 0; i < 16; ++i)
        x[i] = 0.1f * (float) i;
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        float* up = Oversampler_up (p->oversampler, x);
        benchmark::DoNotOptimize (up);
        Oversampler_down (p->oversampler, y);
        benchmark::DoNotOptimize (y);
    }
    state.SetLabel (p->oversampler.kernels->name);
}
BENCHMARK (BM_OversamplerUpDown);

static void BM_Waveshaper256 (benchmark::State& state)
{
    float u[256];
    for (auto _ : state)
    {
        for (int i = 0; i < 256; ++i)
            u[i] = 0.02f * (float) (i - 128);
        LiveKernels_widest().waveshape (u, 256);
        benchmark::DoNotOptimize (u);
    }
    state.SetLabel (LiveKernels_widest().name);
}
BENCHMARK (BM_Waveshaper256);

static void BM_ThreeBiquadsFrame (benchmark::State& state)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    juce::ScopedNoDenormals noDenormals;
    float x[16];
    for (auto _ : state)
    {
        for (int i = 0; i < 16; ++i)
            x[i] = 0.1f * (float) i;
        BiquadObjExec_run (p->model.preHighPass, x, 16);
        BiquadObjExec_run (p->model.preLowPass, x, 16);
        BiquadObjExec_run (p->model.postHighPass, x, 16);
        benchmark::DoNotOptimize (x);
    }
}
BENCHMARK (BM_ThreeBiquadsFrame);

BENCHMARK_MAIN();
