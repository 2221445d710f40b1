#include "engine/quorvana.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace vq
{
float preLowPassFrequency (float drive) noexcept
{
    if (drive < minDrive)
        return 19845.0f;
    if (drive > maxDrive)
        return 5000.0f;
    return std::clamp (8000000.0f / drive, 5000.0f, 19845.0f);
}

void designPreFilters (float drive, float frequency, BiquadObjExec& highPass, BiquadObjExec& lowPass)
{
    highPass = BiquadObjExec_make (biquadType::highPass, frequency);
    lowPass = BiquadObjExec_make (biquadType::lowPass, preLowPassFrequency (drive));
}
} // namespace vq

ChainDesignExchange::ChainDesignExchange (const ChainDesign& initial) noexcept
{
    for (auto& s : slots)
        s = initial;
}

void ChainDesignExchange::publish (const ChainDesign& design) noexcept
{
    slots[back] = design;
    back = middle.exchange (back | newFlag, std::memory_order_acq_rel) & 3;
}

const ChainDesign* ChainDesignExchange::takeNewest() noexcept
{
    if ((middle.load (std::memory_order_relaxed) & newFlag) == 0)
        return nullptr;
    front = middle.exchange (front, std::memory_order_acq_rel) & 3;
    return &slots[front];
}

static ChainDesign makeDefaultDesign()
{
    // Before any training: a 400 Hz high-pass, an open low-pass, unit drive and a pure delay.
    ChainDesign d;
    d.preHighPass = BiquadObjExec_make (biquadType::highPass, 400.0f);
    d.preLowPass = BiquadObjExec_make (biquadType::lowPass, 20000.0f);
    d.driveGain = 1.0f;
    std::fill (std::begin (d.firTaps), std::end (d.firTaps), 0.0f);
    d.firTaps[firLength - 1] = 1.0f;
    return d;
}

Quorvana::Quorvana()
    : published (makeDefaultDesign()), exchange (published)
{
    std::memset (referenceSpectrum, 0, sizeof (referenceSpectrum));

    preHighPass = published.preHighPass;
    preLowPass = published.preLowPass;
    postHighPass = BiquadObjExec_make (biquadType::highPass, 40.0f);

    matchFir.length = firLength;
    matchFir.ringBits = 11;
    matchFir.writeIndex = 0;
    FIRExecObj_reset (&matchFir);
    std::memcpy (incomingTaps, matchFir.coefficients, sizeof (incomingTaps));
    runningDrive = published.driveGain;

    resetModel();
}

void Quorvana::resetModel()
{
    std::lock_guard<std::mutex> lock (parameterLock);
    for (auto& row : modelTable)
        for (auto& cell : row)
        {
            cell.driveKey = 0.0f;
            cell.freqKey = 20.0f;
            std::fill (std::begin (cell.firTaps), std::end (cell.firTaps), 0.0f);
        }
    inputTrim = 1.0f;
    trackTrim = 1.0f;
    modelEnabled = 1;
}

bool Quorvana::loadTrack (const float* samples, uint32_t count, const char* name)
{
    // Check the new samples first: a refused track changes nothing, so a bad file never costs
    // the player the reference they were working with.
    if (samples == nullptr || count == 0)
        return false;
    const int n = (int) std::min<uint32_t> (count, (uint32_t) vq::trackCapacity);
    if (n < vq::minTrackLength)
        return false;
    float peak = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float a = std::abs (samples[i]);
        if (! std::isfinite (a))
            return false;
        peak = std::max (peak, a);
    }
    // A peak below the smallest normal float would scale by infinity.
    if (! (peak >= std::numeric_limits<float>::min()))
        return false;

    // Made and filled here, on the caller's thread; the audio thread only ever sees it whole.
    std::unique_ptr<float[]> next (new (std::nothrow) float[(size_t) n]);
    if (next == nullptr)
        return false;
    const float scale = 0.25f / peak;
    for (int i = 0; i < n; ++i)
        next[(size_t) i] = samples[i] * scale;
    float overview[vq::overviewBins];
    vq::peakEnvelope (samples, n, overview, vq::overviewBins);
    for (auto& v : overview)
        v /= peak;

    std::lock_guard<std::mutex> trackGuard (trackLock);
    isPlaying = 0;
    trackBusy = 1;
    // No frame that might still be playing the old samples may be running while they change.
    // If one has stalled, the old samples stay alive for it, whatever else happens.
    if (waitForFrameBoundary())
        retiredTracks.clear();
    else
        retiredTracks.push_back (std::move (trackStorage));

    trackStorage.swap (next);
    track = trackStorage.get();
    {
        std::lock_guard<std::mutex> lock (parameterLock);
        std::memset (trackName, 0, sizeof (trackName));
        if (name != nullptr)
            for (int i = 0; i < 47 && name[i] != 0; ++i)
                trackName[i] = name[i];
        std::memcpy (trackOverview, overview, sizeof (trackOverview));
    }
    playPosition = 0;
    regionStart = 0;
    regionEnd = n;
    trackLength = n;
    trackBusy = 0;
    trackSerial.fetch_add (1);
    return true;   // the old samples go with `next`, here and not on the audio thread
}

void Quorvana::setModelParameters (float drive, float frequency)
{
    std::lock_guard<std::mutex> lock (parameterLock);
    const float d = std::clamp (drive, vq::minDrive, vq::maxDrive);
    const float f = std::clamp (frequency, vq::minDetailFrequency, vq::maxDetailFrequency);
    // A host sets its parameters with or without a model; they are saved, and a model
    // installed with them plays them.
    keptDrive = d;
    keptFrequency = f;
    controlsChanged.post();
    if (modelReady.load() == 0)
        return;

    int r = 0;
    for (int k = 1; k < vq::driveRows; ++k)
        if (modelTable[k][0].driveKey <= d)
            r = k;
    r = std::min (r, vq::driveRows - 2);

    int c = 0;
    for (int k = 1; k < vq::freqColumns; ++k)
        if (modelTable[0][k].freqKey <= f)
            c = k;
    c = std::min (c, vq::freqColumns - 2);

    ChainDesign next;
    vq::designPreFilters (d, f, next.preHighPass, next.preLowPass);
    next.driveGain = d;

    const float F0 = modelTable[0][c].freqKey, F1 = modelTable[0][c + 1].freqKey;
    const float D0 = modelTable[r][0].driveKey, D1 = modelTable[r + 1][0].driveKey;
    // Between the two keys only: weights past them would extrapolate the taps.
    const float tc = std::clamp ((f - F0) / (F1 - F0), 0.0f, 1.0f);
    const float tr = std::clamp ((d - D0) / (D1 - D0), 0.0f, 1.0f);

    const float* t00 = modelTable[r][c].firTaps;
    const float* t01 = modelTable[r][c + 1].firTaps;
    const float* t10 = modelTable[r + 1][c].firTaps;
    const float* t11 = modelTable[r + 1][c + 1].firTaps;
    for (int i = 0; i < firLength; ++i)
    {
        const float lo = (1.0f - tc) * t00[i] + tc * t01[i];
        const float hi = (1.0f - tc) * t10[i] + tc * t11[i];
        next.firTaps[i] = (1.0f - tr) * lo + tr * hi;
    }

    // The first 16 taps would meet samples of the frame being stored; they must stay zero.
    std::fill (next.firTaps, next.firTaps + firFrame, 0.0f);

    published = next;
    designWriter = std::this_thread::get_id();
    driveGain = d;
    exchange.publish (published);
}

std::pair<float, float> Quorvana::getModelParameters() const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    return { keptDrive, keptFrequency };
}

bool Quorvana::togglePlayback()
{
    if (trackLength.load() <= 0 || trackBusy.load() != 0)
        return false;
    const int playing = isPlaying.load() != 0 ? 0 : 1;
    isPlaying = playing;
    return playing != 0;
}

void Quorvana::toggleLoop()
{
    loopPlayback = loopPlayback.load() != 0 ? 0 : 1;
}

void Quorvana::setRegionFraction (float startFraction, float endFraction)
{
    const int length = trackLength.load();
    auto sampleAt = [length] (float fraction) { return (int) (std::clamp (fraction, 0.0f, 1.0f) * (float) length); };
    setRegion (sampleAt (startFraction), sampleAt (endFraction));
}

void Quorvana::setRegion (int startSample, int endSample)
{
    const int length = trackLength.load();
    if (length <= 0)
        return;
    // Handles dragged past each other still mean the span between them.
    const int s = std::clamp (std::min (startSample, endSample), 0, length - 1);
    const int e = std::clamp (std::max (startSample, endSample), s + 1, length);
    regionStart = s;
    regionEnd = e;

    const int position = playPosition.load();
    if (position < s)
        playPosition = s;
    else if (position > e)
        seek (regionEndFraction());
}

void Quorvana::seek (float fraction)
{
    const int length = trackLength.load();
    if (length <= 0)
        return;
    const float v = std::clamp (fraction, regionStartFraction(), regionEndFraction());
    const int k = (int) (v * (float) length);
    if (k < length)
    {
        playPosition = std::max (k, 0);
    }
    else
    {
        isPlaying = 0;
        playPosition = 0;
    }
}

void Quorvana::rewind()
{
    if (trackLength.load() > 0)
        seek (regionStartFraction());
}

float Quorvana::regionStartFraction() const
{
    const int length = trackLength.load(), s = regionStart.load();
    return s > length || length <= 0 ? 0.0f : (float) s / (float) length;
}

float Quorvana::regionEndFraction() const
{
    const int length = trackLength.load(), e = regionEnd.load();
    return e > length || length <= 0 ? 1.0f : (float) e / (float) length;
}

float Quorvana::positionFraction() const
{
    const int length = trackLength.load(), p = playPosition.load();
    if (p <= 0 || length <= 0)
        return 0.0f;
    return std::clamp ((float) p / (float) length, 0.0f, 1.0f);
}

void Quorvana::prepareRecording()
{
    if (recordingStorage == nullptr)
    {
        recordingStorage.reset (new float[(size_t) vq::recordingCapacity]());
        recording = recordingStorage.get();
    }
}

void Quorvana::startRecording()
{
    prepareRecording();
    isPlaying = 0;
    recordedSamples = 0;   // before the flag, so the audio thread never writes at an old count
    isRecording = 1;
}

bool Quorvana::recordingIsFull() const
{
    return isRecording.load() != 0 && recordedSamples.load() >= vq::recordingCapacity;
}

void Quorvana::loadRecording (const float* samples, int count)
{
    const int n = std::clamp (count, 0, vq::recordingCapacity);
    prepareRecording();
    std::copy (samples, samples + n, recording);
    recordedSamples = n;
    isRecording = 1;
}

void Quorvana::toggleModel()
{
    modelEnabled = modelEnabled.load() != 0 ? 0 : 1;
    controlsChanged.post();
}

void Quorvana::copyTable (ModelCell* dest) const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    std::memcpy (dest, modelTable, sizeof (modelTable));
}

void Quorvana::clearModel()
{
    modelReady = 0;
    resetModel();
    std::lock_guard<std::mutex> lock (parameterLock);
    matchMap.ready = false;
    newPlayingMap.ready = false;
    trainedReference = trainedTake = {};
    modelSerial.fetch_add (1);
    published = makeDefaultDesign();
    driveGain = published.driveGain;
    exchange.publish (published);
}

void Quorvana::installModel (const ModelCell* table, float newInputTrim, float newTrackTrim, float drive, float frequency,
                             const MatchMap* map, const MatchMap* newPlaying)
{
    {
        std::lock_guard<std::mutex> lock (parameterLock);
        std::memcpy (modelTable, table, sizeof (modelTable));
        for (auto [given, kept] : { std::pair (map, &matchMap), std::pair (newPlaying, &newPlayingMap) })
        {
            if (given != nullptr && given->ready)
                *kept = *given;
            else
                kept->ready = false;
        }
        trainedReference = trainedTake = {};
        modelSerial.fetch_add (1);
        inputTrim = newInputTrim;
        trackTrim = newTrackTrim;
        modelReady = 1;
    }
    setModelParameters (drive, frequency);
}

bool Quorvana::copyMatchMap (MatchMap& dest) const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    if (! matchMap.ready)
        return false;
    dest = matchMap;
    return true;
}

bool Quorvana::copyNewPlayingMap (MatchMap& dest) const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    if (! newPlayingMap.ready)
        return false;
    dest = newPlayingMap;
    return true;
}

void Quorvana::setTrainedNotes (const NoteRange& reference, const NoteRange& take)
{
    std::lock_guard<std::mutex> lock (parameterLock);
    trainedReference = reference;
    trainedTake = take;
}

std::pair<NoteRange, NoteRange> Quorvana::getTrainedNotes() const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    return { trainedReference, trainedTake };
}

ChainDesign Quorvana::getPublishedDesign() const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    return published;
}

std::thread::id Quorvana::lastDesignWriter() const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    return designWriter;
}

float Quorvana::getPreHighPassFrequency() const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    return published.preHighPass.frequency;
}

void Quorvana::getTrackName (char* dest, int destSize) const
{
    if (dest == nullptr || destSize <= 0)
        return;
    std::lock_guard<std::mutex> lock (parameterLock);
    const int n = std::min (destSize - 1, (int) sizeof (trackName) - 1);
    std::memcpy (dest, trackName, (size_t) n);
    dest[n] = 0;
}

void Quorvana::getTrackOverview (float* dest) const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    std::memcpy (dest, trackOverview, sizeof (trackOverview));
}

bool Quorvana::waitForFrameBoundary() const
{
    // An odd count means the audio thread is inside a frame; wait until it leaves it. A device
    // that stops mid-call cannot hold us forever: give up after two seconds.
    const uint32_t seen = frameSequence.load();
    if ((seen & 1u) == 0)
        return true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (frameSequence.load() == seen)
    {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    return true;
}

static float tapEnergy (const float* taps) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < firLength; ++i)
        sum += taps[i] * taps[i];
    return sum;
}

void Quorvana::pullChainDesign() noexcept
{
    if (const ChainDesign* d = exchange.takeNewest())
    {
        // The pre-filters follow the drive gain and are linear: their states, scaled by the
        // change of drive, are what the new drive would have left in them.
        const float rescale = d->driveGain / runningDrive;
        const float keep = std::isfinite (rescale) && rescale > 0.0f ? rescale : 1.0f;
        auto takeDesign = [keep] (BiquadObjExec& running, const BiquadObjExec& design)
        {
            const float s1 = running.s1 * keep, s2 = running.s2 * keep;
            running = design;
            running.s1 = s1;
            running.s2 = s2;
        };
        takeDesign (preHighPass, d->preHighPass);
        takeDesign (preLowPass, d->preLowPass);
        runningDrive = d->driveGain;

        // Each cell's taps level what its own drive and pre-high-pass make: a lower drive's taps
        // are made for a quieter waveshaper, a higher Detail's boost the lows its pre-high-pass
        // took out. On samples made under another design they can be 40 dB too loud, so the new
        // taps take over lag by lag, as samples made under the new design reach each lag, and
        // older samples leave the ring under the taps made for them. The samples that the
        // oversampler's filters blend from both designs get the quieter taps: hotter new taps
        // wait until the blend has passed, quieter ones start with the newest lag. A design
        // arriving mid-handover starts from the taps running now.
        std::memcpy (incomingTaps, d->firTaps, sizeof (incomingTaps));
        tapsHandedOver = tapEnergy (incomingTaps) > tapEnergy (matchFir.coefficients)
                             ? -oversamplerSpan - vq::frameSize
                             : 0;
    }

    if (tapsHandedOver < firLength)
    {
        // Coefficient i weighs the sample firLength - i back: the newest lags sit at the end.
        const int before = std::max (tapsHandedOver, 0);
        tapsHandedOver += vq::frameSize;
        const int after = std::min (tapsHandedOver, firLength);
        if (after > before)
            std::memcpy (matchFir.coefficients + firLength - after, incomingTaps + firLength - after,
                         sizeof (float) * (size_t) (after - before));
    }
}
