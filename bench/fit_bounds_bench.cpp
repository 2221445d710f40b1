// Cost per table cell of the equaliser's bounds: the target with and without its dip fill and
// boost cap, and the level guard's transform of the taps. A training fits 512 cells.
#include "analysis/fft.h"
#include "analysis/model_fit.h"
#include "analysis/spectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// A falling output spectrum with a comb on it, and a flatter reference.
void spectra (std::vector<float>& reference, std::vector<float>& output)
{
    reference.resize (spectrumSize);
    output.resize (spectrumSize);
    for (int k = 0; k < spectrumSize; ++k)
    {
        reference[(size_t) k] = 1.0f / (1.0f + 0.001f * (float) k);
        output[(size_t) k] = (k % 9 == 0 ? 1.0f : 1.0e-4f) / (1.0f + 0.01f * (float) k);
    }
}

// Argument 1: bounded.
void BM_TargetMagnitude (benchmark::State& state)
{
    std::vector<float> reference, output, G (fftSize);
    spectra (reference, output);
    const bool bounded = state.range (0) != 0;
    for (auto _ : state)
    {
        targetMagnitude (reference.data(), output.data(), G.data(), bounded);
        benchmark::DoNotOptimize (G.data());
    }
}
BENCHMARK (BM_TargetMagnitude)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

void BM_LimitEqualisedLevel (benchmark::State& state)
{
    prepareFftPlans();
    std::vector<float> reference, output, h (fftSize, 0.0f);
    spectra (reference, output);
    SpectrumWork work;
    for (auto _ : state)
    {
        h[0] = 100.0f;   // far too loud every time: the guard scales
        benchmark::DoNotOptimize (limitEqualisedLevel (h.data(), output.data(), reference.data(), work));
    }
}
BENCHMARK (BM_LimitEqualisedLevel)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
