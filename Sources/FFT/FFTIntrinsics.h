// The processor's vector intrinsics, included once for every AVX-512F build: GCC 12 warns of the
// undefined vectors its own AVX-512 intrinsics start from, which -Werror would make fatal.
// Declarations only; any thread.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
