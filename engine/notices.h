#pragma once

#include <atomic>
#include <cstdint>

// What a background job has to tell the user. The engine only says what happened; the window
// (or the offline tool) chooses the words.
enum class Notice : int32_t
{
    none,
    trackLoaded,          // the category question follows
    trackImportFailed,
    trainingFailed,       // stopping a recording did not give a model
    trainingNotStarted,   // a recording could not be started
    stateRefused,         // a saved session or preset could not be read; nothing changed
    referenceMissing      // a session came back without its reference track; the model still plays
};

// One-notice mailbox from the import and training threads to whoever shows it. A later notice
// replaces one not yet taken, as the window only ever shows the newest.
class NoticeSlot
{
public:
    void post (Notice notice) noexcept { pending.store ((int32_t) notice); }
    Notice take() noexcept { return (Notice) pending.exchange ((int32_t) Notice::none); }
    bool isPending() const noexcept { return pending.load() != (int32_t) Notice::none; }

private:
    std::atomic<int32_t> pending { (int32_t) Notice::none };
};
