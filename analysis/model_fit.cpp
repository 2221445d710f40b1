#include "analysis/model_fit.h"

#include "analysis/cell_lanes.h"
#include "analysis/match_figure.h"
#include "analysis/minphase.h"
#include "analysis/refined_fit.h"
#include "analysis/register_proxy.h"
#include "analysis/smoothing.h"
#include "analysis/spectrum.h"
#include "analysis/tone_fit.h"
#include "engine/quorvana.h"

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
constexpr int groupCount = cellCount / laneCount;
constexpr int chunk = fftHalf;  // simulation step: one hop of the output analysis
// Each lane keeps its last two chunks in a row of its own. Rows 32 KB apart would all fall into
// the same cache sets and evict each other on every sample; 64 bytes more per row spreads them.
constexpr int laneStride = 2 * chunk + 16;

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
    std::vector<float> output = std::vector<float> ((size_t) laneStride * laneCount);
    std::vector<float> sums = std::vector<float> (laneCount * spectrumSize);
    std::vector<float> average = std::vector<float> (spectrumSize);
    std::vector<float> smoothed = std::vector<float> (spectrumSize);
    std::vector<float> magnitude = std::vector<float> (fftSize);
    std::vector<float> impulse = std::vector<float> (fftSize);
    std::vector<float> response = std::vector<float> (spectrumSize);
    RefinedFitWork refined;
    ToneFitWork tone;
    FitStageTimes times;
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
    std::atomic<int> nextGroup { 0 };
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

// Simulates one row of cells over the recording and accumulates the power of their output frames
// (from sample 4096 on, hop 4096) as soon as each frame is complete.
bool simulateGroup (FitJob& job, FitWorker& w, int group)
{
    const int first = group * laneCount;
    CellLanes lanes = makeLanes (first, job.postHighPass);
    float s1[laneCount], s2[laneCount];
    endStates (job, first - 1, s1, s2);
    if (first == 0)
    {
        s1[0] = job.postHighPass.s1;
        s2[0] = job.postHighPass.s2;
    }
    std::memcpy (lanes.postHighPass.s1, s1, sizeof (s1));
    std::memcpy (lanes.postHighPass.s2, s2, sizeof (s2));

    std::fill (w.sums.begin(), w.sums.end(), 0.0f);
    const float* window = hannWindow();
    float* frame = w.spectrum.frame.get();
    double mark = threadSeconds();

    for (int c = 0; (c + 1) * chunk <= job.simulated; ++c)
    {
        // Lane l, chunk c goes to output[l * laneStride + (c & 1) * 4096].
        simulateCellLanes (lanes, job.recording + c * chunk, job.trim, chunk,
                           w.output.data() + (c & 1) * chunk, laneStride);
        w.times.simulation += secondsSince (mark);

        if (c >= 2)
        {
            // The frame starting at (c - 1) * 4096 ends with this chunk.
            const int older = ((c - 1) & 1) * chunk, newer = (c & 1) * chunk;
            for (int l = 0; l < laneCount; ++l)
            {
                const float* lane = w.output.data() + l * laneStride;
                for (int n = 0; n < chunk; ++n)
                    frame[n] = lane[older + n] * window[n];
                for (int n = 0; n < chunk; ++n)
                    frame[chunk + n] = lane[newer + n] * window[chunk + n];
                addFramePower (w.spectrum, w.sums.data() + l * spectrumSize);
            }
            w.times.spectra += secondsSince (mark);
        }

        if (cancelled (job))
            return false;
    }
    return true;
}

// Turns the accumulated output power of one lane into the cell's equaliser.
void designCellEqualiser (FitJob& job, FitWorker& w, int cell, int lane, int frames)
{
    double mark = threadSeconds();
    const float count = (float) frames;
    const float* sum = w.sums.data() + lane * spectrumSize;
    for (int k = 0; k < spectrumSize; ++k)
        w.average[(size_t) k] = sum[k] / count;
    spectralSmoothing (w.average.data(), w.smoothed.data());
    const int row = cell / vq::freqColumns, column = cell % vq::freqColumns;
    MatchMap* map = job.options.matchMap;
    float deviations[matchBandCount];

    if (job.toneReference != nullptr)
    {
        w.times.smoothing += secondsSince (mark);
        designToneEqualiser (*job.toneReference, job.fit.referenceSpectrum, w.average.data(), w.smoothed.data(),
                             job.options.boundEqualiser, w.impulse.data(), deviations, w.tone);
        w.times.figures += secondsSince (mark);
    }
    else if (job.refinedReference != nullptr)
    {
        w.times.smoothing += secondsSince (mark);
        designRefinedEqualiser (*job.refinedReference, job.fit.referenceSpectrum, w.average.data(), w.smoothed.data(),
                                job.options.boundEqualiser, w.impulse.data(), deviations, w.refined);
        w.times.figures += secondsSince (mark);
    }
    else
    {
        targetMagnitude (job.fit.referenceSpectrum, w.smoothed.data(), w.magnitude.data(), job.options.boundEqualiser);
        w.times.smoothing += secondsSince (mark);

        Magnitude2MinPhase (w.magnitude.data(), w.impulse.data(), w.minPhase);
        if (job.options.boundEqualiser)
            limitEqualisedLevel (w.impulse.data(), w.average.data(), job.fit.referenceSpectrum, w.spectrum);
        w.times.minimumPhase += secondsSince (mark);
    }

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
}

void fitGroups (FitJob& job, FitWorker& w)
{
    juce::ScopedNoDenormals noDenormals;
    const int frames = job.simulated / chunk - 2;
    for (;;)
    {
        const int group = job.nextGroup.fetch_add (1);
        if (group >= groupCount || job.stopped.load())
            return;
        // A group is one drive row.
        if (group < job.options.firstRow || group > job.options.lastRow)
        {
            // Keys only: the live chain finds its cells by them.
            for (int l = 0; l < laneCount; ++l)
            {
                const int cell = group * laneCount + l;
                const auto d = designCell (cell);
                auto& target = job.fit.table[cell / vq::freqColumns][cell % vq::freqColumns];
                target.driveKey = d.drive;
                target.freqKey = d.frequency;
                reportCell (job);
            }
            continue;
        }
        if (! simulateGroup (job, w, group))
            return;
        for (int l = 0; l < laneCount; ++l)
        {
            designCellEqualiser (job, w, group * laneCount + l, l, frames);
            reportCell (job);
        }
        if (cancelled (job))
            return;
    }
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
                 fit.postHighPass, progressStep, options, nullptr, nullptr };
    if (options.fit == FitMode::refined || (options.fit == FitMode::tone && ! moved))
        job.refinedReference = std::make_unique<RefinedReference> (fit.referenceSpectrum, fit.bandFound, fit.unreadBands);
    if (moved)
        job.toneReference = std::make_unique<ToneReference> (
            fit.referenceSpectrum, fit.referenceRegister.known() ? fit.referenceRegister.lowestHz() : 0.0f, fit.bandFound,
            fit.unreadBands);
    if (options.matchMap != nullptr)
        options.matchMap->ready = false;

    int threads = options.threads > 0 ? options.threads : (int) std::thread::hardware_concurrency();
    threads = std::clamp (threads, 1, groupCount);

    std::vector<FitWorker> workers ((size_t) threads);
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back ([&job, &workers, t] { fitGroups (job, workers[(size_t) t]); });
    fitGroups (job, workers[0]);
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
