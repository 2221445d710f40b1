/*
 * Checks that lowering priority on a background thread gives it a nice value of at least 10, that
 * threads it starts inherit that value, and that the test's own thread keeps its niceness.
 */
#include "engine/thread_priority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace
{
// On Linux, passing a thread id with PRIO_PROCESS reads that single thread's nice value.
int niceOfThisThread() { return getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid)); }
} // namespace

TEST (ThreadPriority, BackgroundWorkRunsBelowTheWindowAndItsHelpersInheritIt)
{
    const int callerNice = niceOfThisThread();
    // -100 lies outside the nice range, so it shows that a value was never written.
    int lowered = -100, helper = -100;
    std::thread background ([&]
    {
        vq::lowerCurrentThreadPriority();
        lowered = niceOfThisThread();
        std::thread fitting ([&] { helper = niceOfThisThread(); });   // as the table fitting starts its threads
        fitting.join();
    });
    background.join();
    EXPECT_GE (lowered, 10);
    EXPECT_EQ (helper, lowered);
    EXPECT_EQ (niceOfThisThread(), callerNice);   // only the calling thread changes
}
