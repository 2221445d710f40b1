// What 16 instances in one host cost besides their processBlock: the process's CPU time while a
// host thread plays them in real time (48 kHz, 512-sample blocks), less that thread's own, and
// while the host is stopped. Nothing changes during the measurement, so a background thread that
// wakes only on a change costs nothing here. Counters are CPU seconds per second of wall time,
// and the process's voluntary context switches per second (the background threads' wakes).
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int instances = 16;
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double measuredSeconds = 3.0;

double seconds (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; }

struct Usage
{
    double cpu;   // user + system, every thread of the process
    long switches;
};

Usage processUsage()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return { seconds (u.ru_utime) + seconds (u.ru_stime), u.ru_nvcsw };
}

double threadCpu()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

std::vector<std::unique_ptr<NewProjectAudioProcessor>> makeInstances()
{
    std::vector<std::unique_ptr<NewProjectAudioProcessor>> all;
    for (int i = 0; i < instances; ++i)
    {
        all.push_back (std::make_unique<NewProjectAudioProcessor>());
        all.back()->setRateAndBufferSizeDetails (rate, block);
        all.back()->prepareToPlay (rate, block);
    }
    return all;
}

void BM_SixteenInstances (benchmark::State& state)
{
    const bool playing = state.range (0) != 0;
    auto all = makeInstances();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));   // construction's work settles

    for (auto _ : state)
    {
        std::atomic<bool> stop { false };
        std::atomic<double> audioCpu { 0.0 };
        const auto before = processUsage();
        const auto wallStart = std::chrono::steady_clock::now();
        std::thread host;
        if (playing)
            host = std::thread ([&]
            {
                juce::AudioBuffer<float> buffer (2, block);
                juce::MidiBuffer midi;
                std::vector<float> input ((size_t) block);
                for (int n = 0; n < block; ++n)
                    input[(size_t) n] = 0.2f * std::sin (0.03f * (float) n);
                const double start = threadCpu();
                timespec next {};
                clock_gettime (CLOCK_MONOTONIC, &next);
                const long period = (long) (1.0e9 * block / rate);
                while (! stop)
                {
                    for (auto& p : all)
                    {
                        buffer.copyFrom (0, 0, input.data(), block);
                        buffer.copyFrom (1, 0, input.data(), block);
                        p->processBlock (buffer, midi);
                    }
                    next.tv_nsec += period;
                    while (next.tv_nsec >= 1000000000L)
                    {
                        next.tv_nsec -= 1000000000L;
                        ++next.tv_sec;
                    }
                    clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                }
                audioCpu = threadCpu() - start;
            });
        std::this_thread::sleep_for (std::chrono::duration<double> (measuredSeconds));
        stop = true;
        if (host.joinable())
            host.join();
        const auto after = processUsage();
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        state.counters["process_cpu_s_per_s"] = (after.cpu - before.cpu) / wall;
        state.counters["processBlock_cpu_s_per_s"] = audioCpu.load() / wall;
        state.counters["beyond_processBlock_cpu_s_per_s"] = (after.cpu - before.cpu - audioCpu.load()) / wall;
        state.counters["wakes_per_s"] = (double) (after.switches - before.switches) / wall;
    }
}
} // namespace

BENCHMARK (BM_SixteenInstances)->ArgName ("playing")->Arg (0)->Arg (1)->Iterations (1)->Repetitions (3)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
