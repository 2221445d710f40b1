// What one idle plug-in instance costs in memory: the processor as a host creates it, before any
// track or recording, and after a 60 s track and a recording have been made.
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
double heapMegabytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}
} // namespace

static void BM_IdleInstance (benchmark::State& state)
{
    double idle = 0.0, inUse = 0.0;
    for (auto _ : state)
    {
        const double before = heapMegabytes();
        auto p = std::make_unique<NewProjectAudioProcessor>();
        idle = heapMegabytes() - before;

        std::vector<float> track (44100 * 60);
        for (size_t i = 0; i < track.size(); ++i)
            track[i] = std::sin (0.01f * (float) i);
        p->model.loadTrack (track.data(), (uint32_t) track.size(), "t");
        p->model.startRecording();
        track = {};
        inUse = heapMegabytes() - before;
        benchmark::DoNotOptimize (p.get());
    }
    state.counters["idle_MB"] = idle;
    state.counters["with_60s_track_and_recording_MB"] = inUse;
}
BENCHMARK (BM_IdleInstance)->Iterations (3)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
