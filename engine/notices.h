#pragma once

#include <atomic>
#include <cstdint>

// What a background job has to tell the user. The engine only says what happened; the window
// (or the offline tool) chooses the words.
enum class Notice : int32_t
{
    none,
    trackLoaded,          // the category question follows; the detail is where a longer track was cut (samples), or 0
    trackImportFailed,    // the detail is the ImportFailure: unreadable, too short or silent
    trainingFailed,       // stopping a recording did not give a model
    trainingBandsMissing, // the recording leaves whole octaves empty; the detail says which
    trainingNotStarted,   // a recording could not be started
    stateRefused,         // a saved session or preset could not be read; nothing changed
    referenceMissing,     // a session came back without its reference track; the model still plays
    trainingRegionTooShort, // the chosen region of the reference is shorter than a training needs
    trainingSilentTake     // the take never rose above -60 dBFS: nothing reached the input
};

// One-notice mailbox from the import and training threads to whoever shows it. A later notice
// replaces one not yet taken, as the window only ever shows the newest.
class NoticeSlot
{
public:
    // A notice and its detail (for trainingBandsMissing, the bit mask of missingBands; for
    // trackImportFailed, the ImportFailure; for trackLoaded, where the track was cut) travel
    // as one word, so the reader never pairs one notice with another's detail.
    void post (Notice notice, uint32_t detail = 0) noexcept
    {
        pending.store ((uint64_t) detail << 32 | (uint32_t) notice);
    }
    Notice take (uint32_t* detail = nullptr) noexcept
    {
        const uint64_t word = pending.exchange (0);
        if (detail != nullptr)
            *detail = (uint32_t) (word >> 32);
        return (Notice) (uint32_t) word;
    }
    bool isPending() const noexcept { return (uint32_t) pending.load() != (uint32_t) Notice::none; }

private:
    std::atomic<uint64_t> pending { 0 };
};
