#pragma once

#include "analysis/note_range.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class Quorvana;

// Reads the notes of the reference region, and while a take is recorded those of its last few
// seconds, on a thread of its own: a long region's pitch track takes a moment, the message
// thread must not wait for it, and the audio thread only ever writes the take. The take is read
// behind the recorded count, where the audio thread has finished writing.
class RegisterWatch
{
public:
    explicit RegisterWatch (Quorvana& model);
    ~RegisterWatch();

    struct Reading
    {
        uint32_t track = 0;   // the region the notes are of
        int start = -1, end = -1;
        NoteRange region;
        RegisterDrift drift = RegisterDrift::unknown;   // the take against the region, while recording

        bool isOf (uint32_t t, int s, int e) const noexcept { return track == t && start == s && end == e; }
    };
    Reading latest() const;

    // Seconds of take before the first verdict, and the stretch of the newest playing judged:
    // long enough that one phrase does not swing it, short enough to follow a player who moves.
    static constexpr double firstVerdictSeconds = 4.0;
    static constexpr double judgedSeconds = 8.0;

private:
    void run();
    // The region's notes, frame by frame under the track lock; false when the region, the track
    // or the watch changed meanwhile.
    bool readRegion (uint32_t track, int start, int end, NoteRange& notes);
    void judgeTake();
    bool stopping() const;

    Quorvana& model;
    mutable std::mutex lock;   // guards reading and stop
    std::condition_variable wake;
    bool stop = false;
    Reading reading;
    std::vector<float> take;   // the newest judgedSeconds of the take, copied
    std::chrono::steady_clock::time_point lastJudged;
    std::thread worker;
};
