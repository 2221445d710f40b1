// The live kernels on eight lanes; built with -mavx2 on x86-64 (see CMakeLists.txt), empty elsewhere.
#if defined(__AVX2__)
 #include "engine/vector_math.h"

using LiveVector = vq::simd::v8;
 #include "engine/live_kernels_impl.h"

extern const LiveKernels liveKernelsAvx2;
const LiveKernels liveKernelsAvx2 = makeTable (LiveIsa::avx2, "avx2");
#endif
