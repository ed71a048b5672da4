// The SSSE3 build of the SSE variants (dispatch slot 2): the shared body compiled for
// SSSE3 with this build's constants.
#define QEL_SSE_TARGET "ssse3"
#include "FFT/SSE/FFTSSEKernels.h"

#if QEL_FFT_SSE_BUILT
QEL_SSE_DEFINE_BUILD(SSSE3)
#endif
