// Cost of the output's safety stage per 512-sample device block at 48 kHz: far below full scale
// (what normal playing costs: a scan and a delay), and above it (the gain follows every sample).
#include "engine/safety_limiter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// Argument: the block's peak in dBFS.
static void BM_SafetyBlock (benchmark::State& state)
{
    const float amplitude = std::pow (10.0f, (float) state.range (0) / 20.0f);
    std::vector<float> source (512), block (512);
    for (int i = 0; i < 512; ++i)
        source[(size_t) i] = amplitude * std::sin (0.04f * (float) i + 0.1f);
    SafetyLimiter limiter;
    SafetyLimiter_reset (limiter, 48000.0);
    for (auto _ : state)
    {
        block = source;
        SafetyLimiter_process (limiter, block.data(), 512, true);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }
    state.counters["reduced_blocks"] = (double) limiter.reducedBlocks;
}
BENCHMARK (BM_SafetyBlock)->Arg (-6)->Arg (6);

BENCHMARK_MAIN();
