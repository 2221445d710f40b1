// The live kernels on four lanes: SSE2 on x86-64, the target's own vectors elsewhere.
#include "engine/vector_math.h"

using LiveVector = vq::simd::v4;
#include "engine/live_kernels_impl.h"

extern const LiveKernels liveKernelsBaseline;
#if defined(__x86_64__)
const LiveKernels liveKernelsBaseline = makeTable (LiveIsa::baseline, "sse2");
#else
const LiveKernels liveKernelsBaseline = makeTable (LiveIsa::baseline, "portable");
#endif
