// Cost of the output's safety stage per 16-sample frame: below the knee (what normal playing
// costs), above it (every sample bent), and next to the rendering of a whole frame.
#include "engine/PluginProcessor.h"
#include "engine/safety_limiter.h"
#include "../tests/support/trained_table.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

static void fillFrame (float* x, float amplitude)
{
    for (int i = 0; i < 16; ++i)
        x[i] = amplitude * std::sin (0.4f * (float) i + 0.1f);
}

// Argument: the frame's peak in dBFS.
static void BM_SafetyFrame (benchmark::State& state)
{
    float x[16];
    fillFrame (x, std::pow (10.0f, (float) state.range (0) / 20.0f));
    SafetyLimiter limiter;
    for (auto _ : state)
    {
        SafetyLimiter_process (limiter, x, 16);
        benchmark::DoNotOptimize (x);
        benchmark::ClobberMemory();
    }
    state.counters["bent_frames"] = (double) limiter.bentFrames;
}
BENCHMARK (BM_SafetyFrame)->Arg (-6)->Arg (-1)->Arg (6);

// A frame of the trained chain with and without the stage after it (argument 1: with).
static void BM_RenderFrameThenSafety (benchmark::State& state)
{
    auto p = std::make_unique<NewProjectAudioProcessor>();
    fillTrainedTable (p->model, [] (int, int, int i) { return 0.01f + std::exp (-(float) (firLength - i) / 100.0f) * 0.01f; });
    p->model.setModelParameters (57.0f, 200.0f);
    juce::ScopedNoDenormals noDenormals;
    SafetyLimiter limiter;
    const bool withSafety = state.range (0) != 0;
    float x[16], y[16];
    fillFrame (x, 0.1f);
    for (auto _ : state)
    {
        p->renderFrame (x, y);
        if (withSafety)
            SafetyLimiter_process (limiter, y, 16);
        benchmark::DoNotOptimize (y);
    }
}
BENCHMARK (BM_RenderFrameThenSafety)->Arg (0)->Arg (1);

BENCHMARK_MAIN();
