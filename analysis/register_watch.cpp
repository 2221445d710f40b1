#include "analysis/register_watch.h"

#include "analysis/pitch.h"
#include "analysis/register_proxy.h"
#include "engine/quorvana.h"

#include <algorithm>
#include <chrono>

namespace
{
constexpr int span = pitchWindow + pitchMaxLag;
constexpr auto checkEvery = std::chrono::milliseconds (500);
// The take is judged once a second on frames 93 ms apart: about 90 frames, a few per cent of a
// core, which a live verdict needs no more than.
constexpr auto judgeEvery = std::chrono::milliseconds (1000);
constexpr int takeHop = 4096;
} // namespace

RegisterWatch::RegisterWatch (Quorvana& m)
    : model (m), take ((size_t) (judgedSeconds * vq::internalRate))
{
    worker = std::thread ([this] { run(); });
}

RegisterWatch::~RegisterWatch()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        stop = true;
    }
    wake.notify_all();
    worker.join();
}

RegisterWatch::Reading RegisterWatch::latest() const
{
    std::lock_guard<std::mutex> guard (lock);
    return reading;
}

bool RegisterWatch::stopping() const
{
    std::lock_guard<std::mutex> guard (lock);
    return stop;
}

void RegisterWatch::run()
{
    while (true)
    {
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait_for (guard, checkEvery, [this] { return stop; });
            if (stop)
                return;
        }
        const uint32_t track = model.trackSerial.load();
        const int start = model.regionStart.load(), end = model.regionEnd.load();
        if (! latest().isOf (track, start, end))
        {
            NoteRange notes;
            if (readRegion (track, start, end, notes))
            {
                std::lock_guard<std::mutex> guard (lock);
                reading = { track, start, end, notes, RegisterDrift::unknown };
            }
            continue;   // the region moved on, or the take is looked at next time
        }
        if (const auto now = std::chrono::steady_clock::now(); now - lastJudged >= judgeEvery)
        {
            lastJudged = now;
            judgeTake();
        }
    }
}

bool RegisterWatch::readRegion (uint32_t track, int start, int end, NoteRange& notes)
{
    // The frames referenceRegister reads, each copied under the lock so an import waits for one
    // frame at most; then its silence gate, 50 dB under the loudest frame.
    const int n = end - start;
    const int hop = std::max (proxyHop, n / 3000);
    std::vector<PitchFrame> frames;
    std::vector<float> frame ((size_t) span);
    PitchWork work;
    for (int at = 0; at + span <= n; at += hop)
    {
        {
            std::lock_guard<std::mutex> guard (model.trackLock);
            if (model.trackSerial.load() != track || model.track == nullptr || end > model.trackLength.load()
                || model.regionStart.load() != start || model.regionEnd.load() != end)
                return false;
            std::copy (model.track + start + at, model.track + start + at + span, frame.begin());
        }
        if (stopping())
            return false;
        frames.push_back (framePitch (frame.data(), work));
    }
    unvoiceQuietFrames (frames);
    notes = noteRangeOf (registerOf (frames));
    return true;
}

void RegisterWatch::judgeTake()
{
    const auto previous = latest();
    RegisterDrift drift = previous.drift;
    // The flag first: once it is seen raised, the buffer it records into is there (unless the
    // flag was raised by hand, as a test of the window may do).
    const bool recording = model.isRecording.load() != 0 && model.isTraining.load() == 0 && model.recording != nullptr;
    const int count = model.recordedSamples.load();
    if (! recording)
        drift = RegisterDrift::unknown;
    else if (count >= (int) (firstVerdictSeconds * vq::internalRate) && count <= vq::recordingCapacity)
    {
        // Samples below the recorded count are written and stay so until the next take starts
        // from zero; a count that went back while they were copied means that happened.
        const int n = std::min (count, (int) take.size());
        std::copy (model.recording + (count - n), model.recording + count, take.begin());
        if (model.isRecording.load() == 0 || model.recordedSamples.load() < count)
            return;
        PitchWork work;
        const auto notes = noteRangeOf (registerOf (pitchTrack (take.data(), n, takeHop, work)));
        drift = judgeDrift (previous.region, notes, previous.drift);
    }
    std::lock_guard<std::mutex> guard (lock);
    if (reading.isOf (previous.track, previous.start, previous.end))
        reading.drift = drift;
}
