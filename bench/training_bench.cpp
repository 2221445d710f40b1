// Full training runs: 120 s and 30 s recordings against a 60 s reference region, on one and
// on two threads, with the three fits side by side, the time of each stage of the table fitting and
// the peak memory. Every fit fills the match map, as the application asks for it.

#include "analysis/fft.h"
#include "analysis/match_figure.h"
#include "analysis/training.h"
#include "engine/quorvana.h"
#include "engine/filters.h"
#include "tests/analysis/guitar_signal.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// The reference: the same kind of playing through a fixed drive and tone.
std::vector<float> makeReference (double seconds)
{
    auto x = testsignal::guitarPhrase (seconds, 11);
    BiquadObjExec lowPass;
    lowPass.type = 0;
    lowPass.frequency = 3000.0f;
    BiquadObjExec_compile (&lowPass);
    for (auto& v : x)
        v = std::clamp (20.0f * v, -1.0f, 1.0f);
    BiquadObjExec_run (lowPass, x.data(), (int) x.size());
    return x;
}

Quorvana& sharedModel()
{
    static auto model = []
    {
        auto m = std::make_unique<Quorvana>();
        const auto reference = makeReference (60.0);
        m->loadTrack (reference.data(), (uint32_t) reference.size(), "reference");
        const auto playing = testsignal::guitarPhrase (120.0, 5);
        m->loadRecording (playing.data(), (int) std::min<size_t> (playing.size(), vq::recordingCapacity));
        m->distortionCategory = 2;
        return m;
    }();
    return *model;
}

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;  // Linux reports kilobytes
}

// Processor time of all threads of the process: with the wall time it shows how much of the
// machine the run actually had (other work on the same cores stretches the wall time only).
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

void BM_Training (benchmark::State& state)
{
    prepareFftPlans();
    auto& model = sharedModel();
    const int samples = (int) state.range (0);
    FitStageTimes times;
    auto map = std::make_unique<MatchMap>();
    TrainingOptions options;
    options.threads = (int) state.range (1);
    options.fit = (FitMode) state.range (2);
    options.stageTimes = &times;
    options.matchMap = map.get();
    const char* const names[] = { "classic", "refined", "tone" };
    state.SetLabel (names[(int) options.fit]);

    bool trained = true;
    double cpu = 0.0;
    for (auto _ : state)
    {
        model.recordedSamples = samples;
        model.isRecording = 1;
        const double before = processCpuSeconds();
        trained = trained && runTrainingJob (model, options) == TrainingOutcome::trained;
        cpu += processCpuSeconds() - before;
    }
    if (! trained)
        state.SkipWithError ("training did not complete");

    const double runs = (double) state.iterations();
    state.counters["simulation_s"] = times.simulation / runs;
    state.counters["spectra_s"] = times.spectra / runs;
    state.counters["smoothing_s"] = times.smoothing / runs;
    state.counters["minphase_s"] = times.minimumPhase / runs;
    state.counters["figures_s"] = times.figures / runs;
    state.counters["proxy_s"] = times.proxy / runs;
    state.counters["new_playing_s"] = times.newPlaying / runs;
    state.counters["process_cpu_s"] = cpu / runs;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}
} // namespace

// Arguments: recorded samples, threads, fit (0 classic, 1 refined, 2 tone). Stage times are
// thread-seconds (summed over threads); the refined and tone fits' designs count as figures_s,
// the tone fit's register proxy (pitch, varispeed, colour) as proxy_s, the figure on new playing's
// folds and pooling as new_playing_s (its designs count in smoothing_s and figures_s).
BENCHMARK (BM_Training)
    ->ArgsProduct ({ { 5292000, 1323000 }, { 1, 2 }, { 0, 1, 2 } })
    ->Unit (benchmark::kSecond)
    ->UseRealTime()
    ->Iterations (1);

BENCHMARK_MAIN();
