// The SSE4.1 build of the SSE variant (dispatch slot 3): the shared body compiled for
// SSE4.1 with this build's constants.
#define QEL_SSE_TARGET "sse4.1"
#include "FFT/SSE/FFTSSEKernels.h"

#if QEL_FFT_SSE_BUILT

namespace qel {

QEL_SSE int32_t fftForwardRealToPackedSSE41(const double* src, double* dst, const FFTSpec* spec, uint8_t* work)
{
    return transform<false>(fftSSE41Build, src, dst, spec, work);
}

QEL_SSE int32_t fftInverseFromPackedSSE41(const double* src, double* dst, const FFTSpec* spec, uint8_t* work)
{
    return transform<true>(fftSSE41Build, src, dst, spec, work);
}

const FFTSSEKernels fftSSE41Kernels = {
    &fftSSE41Build,
    fftGetSizeSSE41,
    fftInitSSE41,
    fftForwardRealToPackedSSE41,
    fftInverseFromPackedSSE41,
    midComplex<false>,
    midComplex<true>,
    subTransform<false>,
    subTransform<true>,
    largeOrder<false>,
    largeOrder<true>,
};

}  // namespace qel

#endif
