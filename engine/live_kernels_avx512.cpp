// The live kernels on sixteen lanes; built with -mavx512f on x86-64 (see CMakeLists.txt), empty elsewhere.
#if defined(__AVX512F__)
 #include "engine/vector_math.h"

using LiveVector = vq::simd::v16;
 #include "engine/live_kernels_impl.h"

extern const LiveKernels liveKernelsAvx512;
const LiveKernels liveKernelsAvx512 = makeTable (LiveIsa::avx512, "avx512");
#endif
