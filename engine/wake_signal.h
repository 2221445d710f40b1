#pragma once

#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cerrno>

// A wake-up that any thread may post, the audio thread included: one atomic exchange, and a
// semaphore post (a futex wake, no lock) only when no wake is pending yet, so a burst of posts
// before the waiter looks comes to one wake. juce::WaitableEvent would take a mutex to signal.
class WakeSignal
{
public:
    WakeSignal() noexcept { sem_init (&semaphore, 0, 0); }
    ~WakeSignal() { sem_destroy (&semaphore); }
    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

    void post() noexcept
    {
        if (! pending.exchange (true, std::memory_order_acq_rel))
            sem_post (&semaphore);
    }

    // Waits for a post, or timeoutMs (negative: for ever). True when posted; whatever the
    // posting threads wrote before their post is then visible here.
    bool wait (int timeoutMs) noexcept
    {
        int result;
        if (timeoutMs < 0)
        {
            do
                result = sem_wait (&semaphore);
            while (result != 0 && errno == EINTR);
        }
        else
        {
            timespec until {};
            clock_gettime (CLOCK_MONOTONIC, &until);
            until.tv_sec += timeoutMs / 1000;
            until.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;
            if (until.tv_nsec >= 1000000000L)
            {
                until.tv_nsec -= 1000000000L;
                ++until.tv_sec;
            }
            do
                result = sem_clockwait (&semaphore, CLOCK_MONOTONIC, &until);
            while (result != 0 && errno == EINTR);
        }
        if (result != 0)
            return false;
        // An exchange, not a store: it reads the last poster's write, so that poster's changes
        // are seen even when its post found the wake still pending.
        pending.exchange (false, std::memory_order_acq_rel);
        return true;
    }

private:
    sem_t semaphore;
    std::atomic<bool> pending { false };
};
