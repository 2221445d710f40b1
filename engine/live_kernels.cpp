#include "engine/live_kernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern const LiveKernels liveKernelsBaseline;
#if defined(__x86_64__)
extern const LiveKernels liveKernelsAvx2;
extern const LiveKernels liveKernelsAvx512;
#endif

const LiveKernels* LiveKernels_for (LiveIsa isa) noexcept
{
#if defined(__x86_64__)
    // The check includes the operating system's support for the wider registers.
    __builtin_cpu_init();
    if (isa == LiveIsa::avx512)
        return __builtin_cpu_supports ("avx512f") ? &liveKernelsAvx512 : nullptr;
    if (isa == LiveIsa::avx2)
        return __builtin_cpu_supports ("avx2") ? &liveKernelsAvx2 : nullptr;
#else
    if (isa != LiveIsa::baseline)
        return nullptr;
#endif
    return &liveKernelsBaseline;
}

namespace
{
const LiveKernels* choose() noexcept
{
    const LiveKernels* widest = &liveKernelsBaseline;
    for (auto isa : { LiveIsa::avx2, LiveIsa::avx512 })
        if (auto* k = LiveKernels_for (isa))
            widest = k;
    if (const char* wanted = std::getenv ("VQ_LIVE_ISA"))
        for (auto isa : { LiveIsa::baseline, LiveIsa::avx2, LiveIsa::avx512 })
            if (auto* k = LiveKernels_for (isa); k != nullptr && std::strcmp (wanted, k->name) == 0)
                return k;
    return widest;
}

// Chosen when the library loads, so the audio thread never pays for the first look.
std::atomic<const LiveKernels*> chosen { choose() };
} // namespace

const LiveKernels& LiveKernels_widest() noexcept
{
    auto* k = chosen.load (std::memory_order_relaxed);
    if (k == nullptr)   // asked for while the libraries are still loading
        chosen.store (k = choose(), std::memory_order_relaxed);
    return *k;
}
