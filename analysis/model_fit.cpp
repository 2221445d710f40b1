#include "analysis/model_fit.h"

#include "analysis/cell_lanes.h"
#include "analysis/figure_folds.h"
#include "analysis/match_figure.h"
#include "analysis/minphase.h"
#include "analysis/refined_fit.h"
#include "analysis/register_proxy.h"
#include "analysis/smoothing.h"
#include "analysis/spectrum.h"
#include "analysis/tone_fit.h"
#include "engine/quorvana.h"
#include "engine/vector_math.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

float cellDrive (int m) noexcept
{
    return vq::driveForPosition (std::clamp ((float) m / 31.0f, 0.0f, 1.0f));
}

float cellFrequency (int n) noexcept
{
    return vq::frequencyForPosition (std::clamp ((float) n / 15.0f, 0.0f, 1.0f));
}

void targetMagnitude (const float* referencePower, const float* smoothedPower, float* G, bool bounded) noexcept
{
    // A bin the simulated output leaves (almost) empty would ask for an unbounded boost and
    // an infinite bin turns the whole equaliser into NaNs. Bins more than 120 dB below the
    // output's strongest bin hold only rounding noise of the float chain, so they are lifted
    // to that floor; an output without any power carries no information and gets no equaliser.
    const float peak = *std::max_element (smoothedPower, smoothedPower + spectrumSize);
    if (! (peak > 0.0f))
    {
        std::fill (G, G + fftSize, 0.0f);
        return;
    }
    const float floor = peak * smoothedPowerFloor;
    // The strongest bin within dipReach of each bin; zeros beyond the ends change no maximum
    // of powers, and let the loop run without bounds checks.
    float padded[spectrumSize + 2 * dipReach] {};
    std::copy (smoothedPower, smoothedPower + spectrumSize, padded + dipReach);
    for (int k = 0; k < spectrumSize; ++k)
    {
        float s = std::max (smoothedPower[k], floor);
        if (bounded)
        {
            float strongest = padded[k];
            for (int j = 1; j <= 2 * dipReach; ++j)
                strongest = std::max (strongest, padded[k + j]);
            s = std::max (s, dipFloor * strongest);
        }
        G[k] = std::sqrt (referencePower[k] / s);
    }

    // No bin is boosted more than boostCapDb over the level match of the well-covered band.
    if (bounded)
    {
        double reference = 0.0, output = 0.0;
        for (int k = levelBandFirst; k <= levelBandLast; ++k)
        {
            reference += referencePower[k];
            output += smoothedPower[k];
        }
        if (output > 0.0)
        {
            const float cap = (float) (std::sqrt (reference / output) * std::pow (10.0, boostCapDb / 20.0));
            for (int k = 0; k < spectrumSize; ++k)
                G[k] = std::min (G[k], cap);
        }
    }

    // Above about 15 kHz the correction never rises with frequency.
    for (int k = 2786; k < spectrumSize; ++k)
        G[k] = std::min (G[k], G[k - 1]);

    for (int k = 0; k < spectrumSize; ++k)
        G[fftSize - 1 - k] = G[k];
}

float limitEqualisedLevel (float* impulse, const float* outputPower, const float* referencePower, SpectrumWork& work) noexcept
{
    float* frame = work.frame.get();
    std::fill (frame, frame + fftSize, 0.0f);
    std::copy (impulse, impulse + firLength, frame);
    float response[spectrumSize] {};
    addFramePower (work, response);

    double produced = 0.0, wanted = 0.0;
    for (int k = 0; k < spectrumSize; ++k)
    {
        produced += (double) response[k] * outputPower[k];
        wanted += referencePower[k];
    }
    const double allowed = wanted * std::pow (10.0, levelGuardDb / 10.0);
    if (! (produced > allowed))
        return 1.0f;
    const float scale = (float) std::sqrt (allowed / produced);
    for (int i = 0; i < firLength; ++i)
        impulse[i] *= scale;
    return scale;
}

namespace
{
constexpr int cellCount = vq::driveRows * vq::freqColumns;
constexpr int chunk = fftHalf;  // simulation step: one hop of the output analysis
// A task simulates up to this many rows whose cells share their pre-filters, and runs those once.
constexpr int rowsPerTask = 4;
constexpr int cellSlots = rowsPerTask * laneCount;   // the cells one task simulates at once
// Frames are windowed four lanes at a time. Frames 32 KB apart would all fall into the same cache
// sets and evict each other; 64 bytes more per frame spreads them.
constexpr int framesAtOnce = 4;
constexpr int frameStride = fftSize + 16;

// Stage times count the processor time of the calling thread, so that other work on a busy
// machine does not show up in them.
double threadSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
#else
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

double secondsSince (double& mark)
{
    const double now = threadSeconds();
    const double s = now - mark;
    mark = now;
    return s;
}

struct CellDesign
{
    float drive, frequency;
    BiquadObjExec highPass, lowPass;
};

CellDesign designCell (int cell)
{
    CellDesign d;
    d.drive = cellDrive (cell / vq::freqColumns);
    d.frequency = cellFrequency (cell % vq::freqColumns);
    vq::designPreFilters (d.drive, d.frequency, d.highPass, d.lowPass);
    return d;
}

// Lanes for cells first .. first + laneCount - 1 with zero filter states; cells outside the table get
// the first cell's design, their results are never used.
CellLanes makeLanes (int first, const BiquadObjExec& postHighPass)
{
    CellLanes lanes;
    BiquadObjExec post = postHighPass;
    post.s1 = post.s2 = 0.0f;
    for (int l = 0; l < laneCount; ++l)
    {
        const auto d = designCell (std::clamp (first + l, 0, cellCount - 1));
        setLane (lanes.highPass, l, d.highPass);
        setLane (lanes.lowPass, l, d.lowPass);
        setLane (lanes.postHighPass, l, post);
        lanes.drive[l] = d.drive;
    }
    return lanes;
}

// Everything a fitting thread works in; made once per thread and training.
struct FitWorker
{
    SpectrumWork spectrum;
    MinPhaseWork minPhase;
    // Sample-major blocks (lane l of sample i at [i * laneCount + l]): the pre-filtered chunk,
    // and each row's last two chunks of output.
    std::vector<float> filtered = std::vector<float> ((size_t) chunk * laneCount);
    std::vector<float> output = std::vector<float> ((size_t) rowsPerTask * 2 * chunk * laneCount);
    std::vector<float> sums = std::vector<float> ((size_t) rowsPerTask * laneCount * spectrumSize);
    FftFloats frames = allocateFftFloats ((size_t) framesAtOnce * frameStride);
    std::vector<float> average = std::vector<float> (spectrumSize);
    std::vector<float> smoothed = std::vector<float> (spectrumSize);
    std::vector<float> magnitude = std::vector<float> (fftSize);
    std::vector<float> impulse = std::vector<float> (fftSize);
    std::vector<float> response = std::vector<float> (spectrumSize);
    RefinedFitWork refined;
    ToneFitWork tone;
    FitStageTimes times;
    // The figure on new playing: each lane's output power per fold, a fold's average, and the
    // folds' outputs through their equalisers, pooled.
    std::vector<float> foldSums;
    std::vector<float> heldOut;
    std::vector<float> pooled;
};

// Drive rows firstRow .. firstRow + rows - 1, simulated together.
struct RowTask
{
    int firstRow, rows;
};

struct FitJob
{
    Quorvana& model;      // the recording, the progress and the cancel flag
    ModelFit& fit;        // what is fitted, and the spectrum and trim it is fitted to
    const float* recording;
    float trim;
    int N;
    int simulated;    // end of the last analysed frame: the simulation stops there
    int blockEnd;     // end of the last full 16-sample block, where the serial pass would stop
    BiquadObjExec postHighPass;   // the live chain's post high-pass as training found it
    float progressStep;
    const TrainingOptions& options;
    std::unique_ptr<RefinedReference> refinedReference;   // the refined fit's smoothed references
    std::unique_ptr<ToneReference> toneReference;         // the tone fit's, when its proxy moved the recording
    std::vector<RowTask> tasks;
    const FigureFolds* folds;                             // where the figure on new playing is measured
    std::atomic<int> nextTask { 0 };
    std::atomic<bool> stopped { false };
    std::mutex progressLock {};
};

// The post high-pass state at the end of cell `cell`'s serial pass: that cell's chain run
// from zero over the last 8192 samples before blockEnd. The pre-filters and the 40 Hz
// high-pass forget their starting state within a few thousand samples, so this equals the
// serial state to float rounding, and every cell can start without waiting for the previous.
void endStates (const FitJob& job, int firstCell, float* s1, float* s2)
{
    CellLanes lanes = makeLanes (firstCell, job.postHighPass);
    const int start = job.blockEnd - fftSize;
    simulateCellLanes (lanes, job.recording + start, job.trim, fftSize, nullptr, 0);
    std::memcpy (s1, lanes.postHighPass.s1, sizeof (lanes.postHighPass.s1));
    std::memcpy (s2, lanes.postHighPass.s2, sizeof (lanes.postHighPass.s2));
}

void reportCell (FitJob& job)
{
    std::lock_guard<std::mutex> lock (job.progressLock);
    const float p = job.model.trainingProgress.load() + job.progressStep;
    job.model.trainingProgress = p;
    if (job.options.onProgress)
        job.options.onProgress (p);
}

bool cancelled (FitJob& job)
{
    if (job.model.cancelTraining.load())
        job.stopped = true;
    return job.stopped.load();
}

// Lanes first .. first + 3 of two sample-major chunks as four Hann-windowed frames: the older
// chunk meets the window's first half, the newer one its second.
void windowFrames (const float* older, const float* newer, int first, const float* window, float* frames) noexcept
{
    using vq::simd::v4;
    for (int half = 0; half < 2; ++half)
    {
        const float* block = half == 0 ? older : newer;
        const float* w = window + half * chunk;
        float* f = frames + half * chunk;
        for (int n = 0; n < chunk; n += 4)
        {
            v4 r0, r1, r2, r3, weights;
            vq::simd::load (block + (n + 0) * laneCount + first, r0);
            vq::simd::load (block + (n + 1) * laneCount + first, r1);
            vq::simd::load (block + (n + 2) * laneCount + first, r2);
            vq::simd::load (block + (n + 3) * laneCount + first, r3);
            vq::simd::load (w + n, weights);
            const v4 t0 = __builtin_shufflevector (r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
            const v4 t2 = __builtin_shufflevector (r2, r3, 0, 4, 1, 5), t3 = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
            const v4 lanes[4] = { __builtin_shufflevector (t0, t2, 0, 1, 4, 5), __builtin_shufflevector (t0, t2, 2, 3, 6, 7),
                                  __builtin_shufflevector (t1, t3, 0, 1, 4, 5), __builtin_shufflevector (t1, t3, 2, 3, 6, 7) };
            for (int q = 0; q < 4; ++q)
            {
                const v4 y = lanes[q] * weights;
                __builtin_memcpy (f + q * frameStride + n, &y, sizeof (y));
            }
        }
    }
}

// Simulates the rows of a task over the recording, their pre-filters once, and accumulates the
// power of their output frames (from sample 4096 on, hop 4096) as soon as each frame is complete.
bool simulateRows (FitJob& job, FitWorker& w, const RowTask& task)
{
    CellLanes preFilters = makeLanes (task.firstRow * laneCount, job.postHighPass);
    CellLanes rows[rowsPerTask];
    for (int r = 0; r < task.rows; ++r)
    {
        const int first = (task.firstRow + r) * laneCount;
        rows[r] = makeLanes (first, job.postHighPass);
        float s1[laneCount], s2[laneCount];
        endStates (job, first - 1, s1, s2);
        if (first == 0)
        {
            s1[0] = job.postHighPass.s1;
            s2[0] = job.postHighPass.s2;
        }
        std::memcpy (rows[r].postHighPass.s1, s1, sizeof (s1));
        std::memcpy (rows[r].postHighPass.s2, s2, sizeof (s2));
    }

    std::fill (w.sums.begin(), w.sums.end(), 0.0f);
    std::fill (w.foldSums.begin(), w.foldSums.end(), 0.0f);
    const float* window = hannWindow();
    constexpr size_t block = (size_t) chunk * laneCount;
    double mark = threadSeconds();

    for (int c = 0; (c + 1) * chunk <= job.simulated; ++c)
    {
        // Row r's chunk c goes to output[(2 r + (c & 1)) * block]. Each row's frames are taken
        // while its output is still in cache.
        preFilterLanes (preFilters, job.recording + c * chunk, job.trim, chunk, w.filtered.data());
        w.times.simulation += secondsSince (mark);
        for (int r = 0; r < task.rows; ++r)
        {
            const float* older = w.output.data() + (size_t) (2 * r + ((c - 1) & 1)) * block;
            float* newer = w.output.data() + (size_t) (2 * r + (c & 1)) * block;
            shapeLanes (rows[r], w.filtered.data(), chunk, newer);
            w.times.simulation += secondsSince (mark);
            if (c < 2)
                continue;
            // The frame starting at (c - 1) * 4096 ends with this chunk.
            for (int first = 0; first < laneCount; first += framesAtOnce)
            {
                windowFrames (older, newer, first, window, w.frames.get());
                // With folds, each frame goes to its fold; the cell's sum is theirs.
                const size_t slot = (size_t) (r * laneCount + first);
                float* sums = job.folds == nullptr ? w.sums.data() + slot * spectrumSize
                                                   : w.foldSums.data() + ((size_t) job.folds->fold[(size_t) c - 2] * cellSlots + slot) * spectrumSize;
                for (int q = 0; q < framesAtOnce; ++q)
                    addRealPower (w.frames.get() + q * frameStride, w.spectrum.bins.get(), sums + (size_t) q * spectrumSize);
            }
            w.times.spectra += secondsSince (mark);
        }

        if (cancelled (job))
            return false;
    }
    return true;
}

// The fit's equaliser for a cell's average output power (and its smoothing) into w.impulse, with
// the refined and tone designs' figure on that output in deviations. The refined design chooses
// its candidate where candidate < 0 and says which, else takes the one given.
void designEqualiser (FitJob& job, FitWorker& w, const float* average, const float* smoothed, float* deviations, int& candidate,
                      double& mark)
{
    if (job.toneReference != nullptr)
    {
        w.times.smoothing += secondsSince (mark);
        designToneEqualiser (*job.toneReference, job.fit.referenceSpectrum, average, smoothed,
                             job.options.boundEqualiser, w.impulse.data(), deviations, w.tone);
        w.times.figures += secondsSince (mark);
    }
    else if (job.refinedReference != nullptr)
    {
        w.times.smoothing += secondsSince (mark);
        if (candidate < 0)
            designRefinedEqualiser (*job.refinedReference, job.fit.referenceSpectrum, average, smoothed,
                                    job.options.boundEqualiser, w.impulse.data(), deviations, w.refined, &candidate);
        else
            designRefinedCandidate (*job.refinedReference, job.fit.referenceSpectrum, average, smoothed,
                                    job.options.boundEqualiser, candidate, w.impulse.data(), w.refined);
        w.times.figures += secondsSince (mark);
    }
    else
    {
        targetMagnitude (job.fit.referenceSpectrum, smoothed, w.magnitude.data(), job.options.boundEqualiser);
        w.times.smoothing += secondsSince (mark);

        Magnitude2MinPhase (w.magnitude.data(), w.impulse.data(), w.minPhase);
        if (job.options.boundEqualiser)
            limitEqualisedLevel (w.impulse.data(), average, job.fit.referenceSpectrum, w.spectrum);
        w.times.minimumPhase += secondsSince (mark);
    }
}

// The cell's figure on new playing: for each fold, the equaliser fitted on the other folds'
// output, played on that fold's output; the three, each at the same level, pooled into one
// spectrum and measured against the reference. The refined design keeps the candidate the whole
// recording chose: choosing again per fold would cost six designs a fold for a small part of the
// difference.
void measureNewPlaying (FitJob& job, FitWorker& w, int slot, int frames, int candidate, float* deviations)
{
    double mark = threadSeconds();
    auto foldSum = [&] (int f) { return w.foldSums.data() + ((size_t) f * cellSlots + slot) * spectrumSize; };
    float unused[matchBandCount];
    std::fill (w.pooled.begin(), w.pooled.end(), 0.0f);
    for (int f = 0; f < figureFoldCount; ++f)
    {
        const float* held = foldSum (f);
        const float heldFrames = (float) job.folds->frames[f], restFrames = (float) (frames - job.folds->frames[f]);
        for (int k = 0; k < spectrumSize; ++k)
        {
            float rest = 0.0f;
            for (int other = 0; other < figureFoldCount; ++other)
                if (other != f)
                    rest += foldSum (other)[k];
            w.average[(size_t) k] = rest / restFrames;
            w.heldOut[(size_t) k] = held[k] / heldFrames;
        }
        spectralSmoothing (w.average.data(), w.smoothed.data());
        designEqualiser (job, w, w.average.data(), w.smoothed.data(), unused, candidate, mark);

        // Sample i of the response is tap 1023 - i, as the cell plays it.
        float* taps = w.magnitude.data();
        for (int i = 0; i < firLength; ++i)
            taps[firLength - 1 - i] = w.impulse[(size_t) i];
        playedResponsePower (taps, w.response.data(), w.spectrum);
        // Level aside, as the volume would set it: a loud fold must not stand for the others.
        double level = 0.0;
        for (int k = levelBandFirst; k <= levelBandLast; ++k)
            level += (double) w.heldOut[(size_t) k] * w.response[(size_t) k];
        const float weight = (float) (job.folds->frames[f] / std::max (level, 1e-30));
        for (int k = 0; k < spectrumSize; ++k)
            w.pooled[(size_t) k] += weight * w.heldOut[(size_t) k] * w.response[(size_t) k];
    }
    matchDeviations (w.pooled.data(), nullptr, job.fit.referenceSpectrum, deviations);
    w.times.newPlaying += secondsSince (mark);
}

// Turns the accumulated output power of one lane into the cell's equaliser.
void designCellEqualiser (FitJob& job, FitWorker& w, int cell, int slot, int frames)
{
    double mark = threadSeconds();
    const float count = (float) frames;
    float* sum = w.sums.data() + (size_t) slot * spectrumSize;
    if (job.folds != nullptr)
        for (int k = 0; k < spectrumSize; ++k)
        {
            float total = 0.0f;
            for (int f = 0; f < figureFoldCount; ++f)
                total += w.foldSums[((size_t) f * cellSlots + slot) * spectrumSize + (size_t) k];
            sum[k] = total;
        }
    for (int k = 0; k < spectrumSize; ++k)
        w.average[(size_t) k] = sum[k] / count;
    spectralSmoothing (w.average.data(), w.smoothed.data());
    const int row = cell / vq::freqColumns, column = cell % vq::freqColumns;
    MatchMap* map = job.options.matchMap;
    float deviations[matchBandCount];
    int candidate = -1;
    designEqualiser (job, w, w.average.data(), w.smoothed.data(), deviations, candidate, mark);

    float largest = 0.0f;
    for (int i = 0; i < firLength; ++i)
        largest = std::max (largest, std::abs (w.impulse[(size_t) i]));
    const float scale = largest > largestTap ? largestTap / largest : 1.0f;

    // Sample i of the response goes to coefficient 1023 - i: the order the FIR applies them.
    auto& target = job.fit.table[row][column];
    const auto d = designCell (cell);
    target.driveKey = d.drive;
    target.freqKey = d.frequency;
    for (int i = 0; i < firLength; ++i)
        target.firTaps[firLength - 1 - i] = w.impulse[(size_t) i] * scale;

    if (map != nullptr)
    {
        if (job.options.fit == FitMode::classic)
        {
            playedResponsePower (target.firTaps, w.response.data(), w.spectrum);
            matchDeviations (w.average.data(), w.response.data(), job.fit.referenceSpectrum, deviations);
            w.times.figures += secondsSince (mark);
        }
        std::copy (deviations, deviations + matchBandCount, map->deviationDb[row][column]);
    }
    if (job.folds != nullptr)
    {
        measureNewPlaying (job, w, slot, frames, candidate, deviations);
        std::copy (deviations, deviations + matchBandCount, job.options.newPlayingMap->deviationDb[row][column]);
    }
}

void fitRows (FitJob& job, FitWorker& w)
{
    juce::ScopedNoDenormals noDenormals;
    const int frames = job.simulated / chunk - 2;
    for (;;)
    {
        const int t = job.nextTask.fetch_add (1);
        if (t >= (int) job.tasks.size() || job.stopped.load())
            return;
        const RowTask task = job.tasks[(size_t) t];
        if (! simulateRows (job, w, task))
            return;
        for (int r = 0; r < task.rows; ++r)
        {
            for (int l = 0; l < laneCount; ++l)
            {
                designCellEqualiser (job, w, (task.firstRow + r) * laneCount + l, r * laneCount + l, frames);
                reportCell (job);
            }
            // A cancel waits for one row's designs at most, not the whole task's.
            if (cancelled (job))
                return;
        }
    }
}

bool samePreFilters (const LaneBiquads& a, const LaneBiquads& b) noexcept
{
    auto same = [] (const float* x, const float* y) { return std::memcmp (x, y, sizeof (float) * laneCount) == 0; };
    return same (a.b0, b.b0) && same (a.b1, b.b1) && same (a.b2, b.b2) && same (a.na1, b.na1) && same (a.na2, b.na2);
}

// Rows firstRow .. lastRow in tasks: neighbouring rows with the same pre-filters (the drives of
// a low-pass group) together, up to rowsPerTask, the largest tasks first so that the last one
// taken is short. The cells' numbers do not depend on how the rows are grouped.
std::vector<RowTask> planRowTasks (int firstRow, int lastRow, const BiquadObjExec& postHighPass)
{
    std::vector<RowTask> tasks;
    CellLanes previous;
    for (int row = std::max (0, firstRow); row <= std::min (lastRow, vq::driveRows - 1); ++row)
    {
        const CellLanes lanes = makeLanes (row * laneCount, postHighPass);
        if (! tasks.empty() && tasks.back().firstRow + tasks.back().rows == row && tasks.back().rows < rowsPerTask
            && samePreFilters (lanes.highPass, previous.highPass) && samePreFilters (lanes.lowPass, previous.lowPass))
            ++tasks.back().rows;
        else
            tasks.push_back ({ row, 1 });
        previous = lanes;
    }
    std::stable_sort (tasks.begin(), tasks.end(), [] (const RowTask& a, const RowTask& b) { return a.rows > b.rows; });
    return tasks;
}
} // namespace

bool fitModelTable (Quorvana& model, ModelFit& fit, int N, float progressStep, const TrainingOptions& options)
{
    N = std::clamp (N, 0, vq::recordingCapacity);
    if (N < minTrainingLength)
        return false;

    if (model.recording == nullptr)
        return false;

    // The tone fit simulates the cells on the recording moved into the reference's register. A
    // recording already in the reference's register (the proxy moved nothing) is the best stand-in
    // for the reference's notes there is, and the refined design, which resolves what the
    // equaliser can, matches it best: the tone fit is the refined fit then.
    const float* recording = model.recording;
    std::vector<float> proxy;
    bool moved = false;
    if (options.fit == FitMode::tone)
    {
        const double started = threadSeconds();
        RegisterMatch match;
        proxy = registerProxy (model.recording, N, fit.referenceRegister, N, match);
        moved = match.moved;
        fit.recordingRegister = match.recording;
        if (moved && (int) proxy.size() >= minTrainingLength)
        {
            recording = proxy.data();
            N = (int) proxy.size();
        }
        else
            moved = false;
        if (options.stageTimes != nullptr)
            options.stageTimes->proxy += threadSeconds() - started;
    }

    FitJob job { model, fit, recording, fit.inputTrim, N,
                 (N / chunk) * chunk, (N / vq::frameSize) * vq::frameSize,
                 fit.postHighPass, progressStep, options, nullptr, nullptr, {}, nullptr };
    if (options.fit == FitMode::refined || (options.fit == FitMode::tone && ! moved))
        job.refinedReference = std::make_unique<RefinedReference> (fit.referenceSpectrum, fit.bandFound, fit.unreadBands);
    if (moved)
        job.toneReference = std::make_unique<ToneReference> (
            fit.referenceSpectrum, fit.referenceRegister.known() ? fit.referenceRegister.lowestHz() : 0.0f, fit.bandFound,
            fit.unreadBands);
    if (options.matchMap != nullptr)
        options.matchMap->ready = false;
    // The folds are cut from what the cells are fed: the proxy, where the tone fit made one.
    FigureFolds folds;
    if (options.newPlayingMap != nullptr)
    {
        options.newPlayingMap->ready = false;
        options.newPlayingMap->figure = MatchFigureKind::newPlaying;
        const double started = threadSeconds();
        folds = registerFolds (recording, N, job.simulated / chunk - 2);
        if (folds.usable)
            job.folds = &folds;
        if (options.stageTimes != nullptr)
            options.stageTimes->newPlaying += threadSeconds() - started;
    }

    // Rows left out get their keys only: the live chain finds its cells by them.
    for (int cell = 0; cell < cellCount; ++cell)
    {
        const int row = cell / vq::freqColumns;
        if (row >= options.firstRow && row <= options.lastRow)
            continue;
        const auto d = designCell (cell);
        auto& target = fit.table[row][cell % vq::freqColumns];
        target.driveKey = d.drive;
        target.freqKey = d.frequency;
        reportCell (job);
    }
    job.tasks = planRowTasks (options.firstRow, options.lastRow, job.postHighPass);

    int threads = options.threads > 0 ? options.threads : (int) std::thread::hardware_concurrency();
    threads = std::clamp (threads, 1, std::max (1, (int) job.tasks.size()));

    std::vector<FitWorker> workers ((size_t) threads);
    if (job.folds != nullptr)
        for (auto& w : workers)
        {
            w.foldSums.assign ((size_t) figureFoldCount * cellSlots * spectrumSize, 0.0f);
            w.heldOut.assign (spectrumSize, 0.0f);
            w.pooled.assign (spectrumSize, 0.0f);
        }
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back ([&job, &workers, t] { fitRows (job, workers[(size_t) t]); });
    fitRows (job, workers[0]);
    for (auto& h : helpers)
        h.join();

    if (options.stageTimes != nullptr)
        for (const auto& w : workers)
        {
            options.stageTimes->simulation += w.times.simulation;
            options.stageTimes->spectra += w.times.spectra;
            options.stageTimes->smoothing += w.times.smoothing;
            options.stageTimes->minimumPhase += w.times.minimumPhase;
            options.stageTimes->figures += w.times.figures;
            options.stageTimes->newPlaying += w.times.newPlaying;
        }

    if (job.stopped.load() || model.cancelTraining.load())
        return false;

    // Leave the post high-pass where the serial pass over the last cell would have left it.
    float s1[laneCount], s2[laneCount];
    endStates (job, cellCount - 1, s1, s2);
    fit.postHighPass.s1 = s1[0];
    fit.postHighPass.s2 = s2[0];
    if (options.matchMap != nullptr)
        options.matchMap->ready = true;
    if (job.folds != nullptr)
        options.newPlayingMap->ready = true;
    return true;
}

bool fitModelTable (Quorvana& model, int N, float progressStep, const TrainingOptions& options)
{
    auto fit = std::make_unique<ModelFit>();
    std::memcpy (fit->referenceSpectrum, model.referenceSpectrum, sizeof (fit->referenceSpectrum));
    fit->inputTrim = model.inputTrim.load();
    fit->postHighPass = model.postHighPass;
    if (options.fit == FitMode::tone)
    {
        std::lock_guard<std::mutex> trackGuard (model.trackLock);
        const int length = model.trackLength.load();
        const int s = std::clamp (model.regionStart.load(), 0, length);
        const int e = std::clamp (model.regionEnd.load(), s, length);
        if (model.track != nullptr && e - s > 0)
            fit->referenceRegister = referenceRegister (model.track + s, e - s);
    }
    if (! fitModelTable (model, *fit, N, progressStep, options))
    {
        if (N >= minTrainingLength)
            model.resetModel();
        return false;
    }
    std::memcpy (model.modelTable, fit->table, sizeof (fit->table));
    model.postHighPass.s1 = fit->postHighPass.s1;
    model.postHighPass.s2 = fit->postHighPass.s2;
    return true;
}
