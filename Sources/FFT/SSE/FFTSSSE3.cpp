// The SSSE3 build of the SSE variant (dispatch slot 2): the shared body compiled for
// SSSE3 with this build's constants.
#define QEL_SSE_TARGET "ssse3"
#include "FFT/SSE/FFTSSEKernels.h"

#if QEL_FFT_SSE_BUILT

namespace qel {

QEL_SSE int32_t fftForwardRealToPackedSSSE3(const double* src, double* dst, const FFTSpec* spec, uint8_t* work)
{
    return transform<false>(fftSSSE3Build, src, dst, spec, work);
}

QEL_SSE int32_t fftInverseFromPackedSSSE3(const double* src, double* dst, const FFTSpec* spec, uint8_t* work)
{
    return transform<true>(fftSSSE3Build, src, dst, spec, work);
}

const FFTSSEKernels fftSSSE3Kernels = {
    &fftSSSE3Build,
    fftGetSizeSSSE3,
    fftInitSSSE3,
    fftForwardRealToPackedSSSE3,
    fftInverseFromPackedSSSE3,
    midComplex<false>,
    midComplex<true>,
    subTransform<false>,
    subTransform<true>,
    largeOrder<false>,
    largeOrder<true>,
};

}  // namespace qel

#endif
