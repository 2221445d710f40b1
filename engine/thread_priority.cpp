#include "engine/thread_priority.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vq
{
void lowerCurrentThreadPriority() noexcept
{
#if defined(__linux__)
    // Linux keeps a nice value per thread; JUCE's low priority leaves it at normal there.
    constexpr int backgroundNice = 10;
    const auto tid = (id_t) syscall (SYS_gettid);
    if (getpriority (PRIO_PROCESS, tid) < backgroundNice)
        setpriority (PRIO_PROCESS, tid, backgroundNice);
#endif
}
} // namespace vq
