// The SSE4.1 build of the SSE variants (dispatch slot 3): the shared body compiled for
// SSE4.1 with this build's constants.
#define QEL_SSE_TARGET "sse4.1"
#include "FFT/SSE/FFTSSEKernels.h"

#if QEL_FFT_SSE_BUILT
QEL_SSE_DEFINE_BUILD(SSE41)
#endif
