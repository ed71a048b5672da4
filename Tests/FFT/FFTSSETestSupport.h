// The two SSE builds side by side, for the tests that run every check on both; a build runs
// only on a processor that has its instructions.
#pragma once

#include "FFT/SSE/FFTSSE.h"

#include <gtest/gtest.h>

namespace qel::ffttest {

inline const FFTSSEKernels* const sseKernels[] = {&fftSSSE3Kernels, &fftSSE41Kernels};

inline bool sseRuns(const FFTSSEKernels& k)
{
    return k.build->tag == fftVariantTagSSSE3 ? fftSSSE3Available() : fftSSE41Available();
}

}  // namespace qel::ffttest

#define QEL_REQUIRE_SSE(k) \
    if (!::qel::ffttest::sseRuns(k)) GTEST_SKIP() << "this processor does not run the build's code"
