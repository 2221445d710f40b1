#include "analysis/training.h"

#include "analysis/band_coverage.h"
#include "analysis/band_sources.h"
#include "analysis/loudness_match.h"
#include "analysis/model_fit.h"
#include "analysis/register_proxy.h"
#include "analysis/spectrum.h"
#include "engine/quorvana.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

void categoryPreset (int category, float& drive, float& frequency) noexcept
{
    switch ((DistortionCategory) category)
    {
        case DistortionCategory::clean:  drive = std::pow (10.0f, 0.2135828f); frequency = 94.03852f; break;
        case DistortionCategory::crunch: drive = std::pow (10.0f, 1.7574213f); frequency = 198.86722f; break;
        default: drive = std::pow (10.0f, 3.3012595f); frequency = 268.32819f; break;
    }
}

namespace
{
constexpr int margin = 8192;  // left out at both ends of the reference region and the recording

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

void setProgress (Quorvana& model, float value, const TrainingOptions& options)
{
    model.trainingProgress = value;
    if (options.onProgress)
        options.onProgress (value);
}

TrainingOutcome fail (Quorvana& model, bool wasRecording, uint32_t missing = 0, Notice stoppedNotice = Notice::trainingFailed)
{
    model.isRecording = 0;
    model.isTraining = 0;
    model.notices.post (missing != 0 ? Notice::trainingBandsMissing : wasRecording ? stoppedNotice : Notice::trainingNotStarted,
                        missing);
    return TrainingOutcome::failed;
}

TrainingOutcome cancel (Quorvana& model)
{
    model.isRecording = 0;
    model.isTraining = 0;
    return TrainingOutcome::cancelled;
}

bool allZero (const float* spectrum)
{
    return std::all_of (spectrum, spectrum + spectrumSize, [] (float v) { return v == 0.0f; });
}

TrainingOutcome train (Quorvana& model, const TrainingOptions& options)
{
    juce::ScopedNoDenormals noDenormals;

    // Everything the training measures and fits goes into its own copy; the model the player
    // hears stays as it is until a new one is ready, and a failure or a cancel leaves it be.
    auto fit = std::make_unique<ModelFit>();

    // Phase 1: the reference region's long-term spectrum.
    model.isTraining = 1;
    setProgress (model, 0.0f, options);
    model.isRecording = 0;
    // The frame in flight may still be capturing: wait for it before reading the recording.
    model.waitForFrameBoundary();
    SpectrumWork work;
    RegionContent content;

    {
        // An import must not rewrite the track while it is analysed.
        std::lock_guard<std::mutex> trackGuard (model.trackLock);

        // The window may move the region at any time: read it once, and never outside the track.
        const int length = model.trackLength.load();
        const int s = std::clamp (model.regionStart.load(), 0, length);
        const int e = std::clamp (model.regionEnd.load(), s, length);
        if (e - s <= 2 * margin)
            return fail (model, true, 0, Notice::trainingRegionTooShort);

        float energy = 0.0f;
        for (int i = s + margin; i < e - margin; ++i)
            energy += model.track[i] * model.track[i];
        fit->trackTrim = 1.0f / std::sqrt (energy / (float) (e - s - 2 * margin));

        if (e - s < minTrainingLength)
            return fail (model, true, 0, Notice::trainingRegionTooShort);

        if (! averagePowerSpectrum (work, model.track, 1.0f, s + margin, e - margin, fit->referenceSpectrum,
                                    &model.cancelTraining))
            return cancel (model);
        // A record's guitar plays with a band: what else plays there, and when asked, only the
        // guitar's share of the spectrum for the fit.
        std::vector<float> bandFree;
        float* shared = fit->referenceSpectrum;
        if (! options.guitarShare)
        {
            bandFree.assign (fit->referenceSpectrum, fit->referenceSpectrum + spectrumSize);
            shared = bandFree.data();
        }
        content = separateGuitar (model.track + s + margin, e - s - 2 * margin, shared);
        // The notes of the region, which the tone fit moves the recording to.
        if (options.fit == FitMode::tone)
        {
            const double started = threadSeconds();
            fit->referenceRegister = guitarRegister (model.track + s + margin, e - s - 2 * margin, content);
            if (options.stageTimes != nullptr)
                options.stageTimes->proxy += threadSeconds() - started;
        }
    }
    setProgress (model, 0.01f, options);
    if (allZero (fit->referenceSpectrum) || ! (fit->trackTrim <= largestTrackTrim))
        return fail (model, true);

    // Phase 2: check the recording and bring it to the track's level.
    const int N = std::clamp (model.recordedSamples.load(), 0, vq::recordingCapacity);
    const float* recording = model.recording;
    if (recording == nullptr)
        return fail (model, true);
    // The edges are left out where there is more than them; a short take is looked at whole, so
    // it is called too short, not silent.
    float peak = 0.0f;
    const bool long_ = N > 2 * margin;
    for (int i = long_ ? margin : 0; i < (long_ ? N - margin : N); ++i)
        peak = std::max (peak, std::abs (recording[i]));
    // A take that never rose above -60 dBFS caught no playing: the input was muted, the device or
    // the channel was wrong. (Below the smallest normal float the trim would be infinite too.)
    constexpr float silentTakePeak = 0.001f;
    if (! (peak >= silentTakePeak))
        return fail (model, true, 0, Notice::trainingSilentTake);
    fit->inputTrim = 0.25f / peak;

    if (N < minTrainingLength)
        return fail (model, true);

    std::vector<float> recordingSpectrum (spectrumSize);
    if (! averagePowerSpectrum (work, recording, fit->inputTrim, margin, N - margin,
                                recordingSpectrum.data(), &model.cancelTraining))
        return cancel (model);
    if (allZero (recordingSpectrum.data()))
        return fail (model, true);
    if (const auto missing = missingBands (recordingSpectrum.data()); missing != 0)
        return fail (model, true, missing);
    // The take is a guitar alone: it tells how much of a guitar the drums' separation kept. Where
    // another instrument owns a band, the correction there is held from the guitar's bands.
    if (options.guitarShare)
    {
        restoreGuitarAttacks (content, fit->referenceSpectrum, recording + (long_ ? margin : 0), long_ ? N - 2 * margin : N);
        holdUnreadBands (content, fit->referenceSpectrum, recordingSpectrum.data());
        fit->bandFound = ! content.guitarAlone();
        fit->unreadBands = content.unreadBands;
    }

    setProgress (model, 0.02f, options);
    const float step = (model.trainingProgress.load() + 1.0f) * 0.0019569471f;

    // Phase 3: the model table, with every cell's match figure.
    TrainingOptions fitting = options;
    if (fitting.matchMap == nullptr)
        fitting.matchMap = &fit->matchMap;
    if (fitting.newPlayingMap == nullptr)
        fitting.newPlayingMap = &fit->newPlayingMap;
    if (! fitModelTable (model, *fit, N, step, fitting))
        return cancel (model);

    // Phase 4: the new model replaces the old one whole, at the category's preset.
    float drive, frequency;
    categoryPreset (model.distortionCategory.load(), drive, frequency);
    std::memcpy (model.referenceSpectrum, fit->referenceSpectrum, sizeof (model.referenceSpectrum));
    model.installModel (&fit->table[0][0], fit->inputTrim, fit->trackTrim, drive, frequency, fitting.matchMap,
                       fitting.newPlayingMap);
    model.fitMode = options.fit;
    // What the take covered of the region's notes, from the registers the tone fit read.
    model.setTrainedNotes (noteRangeOf (fit->referenceRegister), noteRangeOf (fit->recordingRegister));
    matchOutputLoudness (model, N);
    model.isRecording = 0;
    model.isTraining = 0;
    return TrainingOutcome::trained;
}
} // namespace

TrainingOutcome runTrainingJob (Quorvana& model, const TrainingOptions& options)
{
    const bool wasRecording = model.isRecording.load() != 0;
    if (model.trackLength.load() <= 0)
    {
        model.isRecording = 0;
        model.isTraining = 0;
        return fail (model, wasRecording);
    }

    if (! wasRecording)
    {
        model.startRecording();
        return TrainingOutcome::recordingStarted;
    }
    return train (model, options);
}
