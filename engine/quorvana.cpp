#include "engine/quorvana.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace vq
{
float driveForPosition (float v) noexcept
{
    return std::pow (10.0f, (v * 102.92256f - 6.0206003f) / 20.0f);
}

float frequencyForPosition (float v) noexcept
{
    return std::exp (v * 2.9957323f + 4.0943446f);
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
    ChainDesign d;
    d.preHighPass.type = 1;
    d.preHighPass.frequency = 400.0f;
    d.preLowPass.type = 0;
    d.preLowPass.frequency = 20000.0f;
    for (auto* f : { &d.preHighPass, &d.preLowPass })
    {
        f->gainDb = 0.0f;
        f->q = 0.707f;
        BiquadObjExec_compile (f);
    }
    d.driveGain = 1.0f;
    std::fill (std::begin (d.firTaps), std::end (d.firTaps), 0.0f);
    d.firTaps[firLength - 1] = 1.0f;
    return d;
}

Quorvana::Quorvana()
    : published (makeDefaultDesign()), exchange (published)
{
    std::memset (track, 0, sizeof (track));
    std::memset (recording, 0, sizeof (recording));
    std::memset (referenceSpectrum, 0, sizeof (referenceSpectrum));

    preHighPass = published.preHighPass;
    preLowPass = published.preLowPass;
    postHighPass.type = 1;
    postHighPass.gainDb = 0.0f;
    postHighPass.frequency = 40.0f;
    postHighPass.q = 0.707f;
    BiquadObjExec_compile (&postHighPass);

    matchFir.length = firLength;
    matchFir.ringBits = 11;
    matchFir.writeIndex = 0;
    FIRExecObj_reset (&matchFir);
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
    if (! (peak > 0.0f))
        return false;

    std::lock_guard<std::mutex> trackGuard (trackLock);
    isPlaying = 0;
    trackBusy = 1;
    // No frame that might still be playing the old samples may be running while they change.
    waitForFrameBoundary();

    std::memset (track, 0, sizeof (track));
    const float scale = 0.25f / peak;
    for (int i = 0; i < n; ++i)
        track[i] = samples[i] * scale;

    {
        std::lock_guard<std::mutex> lock (parameterLock);
        std::memset (trackName, 0, sizeof (trackName));
        if (name != nullptr)
            for (int i = 0; i < 47 && name[i] != 0; ++i)
                trackName[i] = name[i];
    }
    playPosition = 0;
    regionStart = 0;
    regionEnd = n;
    trackLength = n;
    trackBusy = 0;
    return true;
}

void Quorvana::setModelParameters (float drive, float frequency)
{
    std::lock_guard<std::mutex> lock (parameterLock);
    if (modelReady.load() == 0)
        return;

    const float d = std::clamp (drive, 0.5f, 70000.0f);
    const float f = std::clamp (frequency, 60.0f, 1200.0f);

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

    ChainDesign next = published;
    next.preHighPass.frequency = f;
    next.driveGain = d;
    next.preLowPass.frequency = std::clamp (8000000.0f / d, 5000.0f, 19845.0f);

    const float F0 = modelTable[0][c].freqKey, F1 = modelTable[0][c + 1].freqKey;
    const float D0 = modelTable[r][0].driveKey, D1 = modelTable[r + 1][0].driveKey;
    const float tc = (f - F0) / (F1 - F0);
    const float tr = (d - D0) / (D1 - D0);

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

    BiquadObjExec_compile (&next.preHighPass);
    BiquadObjExec_compile (&next.preLowPass);
    // The first 16 taps would meet samples of the frame being stored; they must stay zero.
    std::fill (next.firTaps, next.firTaps + firFrame, 0.0f);

    published = next;
    driveGain = d;
    exchange.publish (published);
}

ChainDesign Quorvana::getPublishedDesign() const
{
    std::lock_guard<std::mutex> lock (parameterLock);
    return published;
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

void Quorvana::waitForFrameBoundary() const
{
    // An odd count means the audio thread is inside a frame; wait until it leaves it. A device
    // that stops mid-call cannot hold us forever: give up after two seconds.
    const uint32_t seen = frameSequence.load();
    if ((seen & 1u) == 0)
        return;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (frameSequence.load() == seen && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::microseconds (50));
}

void Quorvana::pullChainDesign() noexcept
{
    const ChainDesign* d = exchange.takeNewest();
    if (d == nullptr)
        return;

    auto takeDesign = [] (BiquadObjExec& running, const BiquadObjExec& design)
    {
        const float s1 = running.s1, s2 = running.s2;
        running = design;
        running.s1 = s1;
        running.s2 = s2;
    };
    takeDesign (preHighPass, d->preHighPass);
    takeDesign (preLowPass, d->preLowPass);
    runningDrive = d->driveGain;
    std::memcpy (matchFir.coefficients, d->firTaps, sizeof (matchFir.coefficients));
}
