// Build-wide definitions of the qel framework: fixed-width types, export marking and the
// source path that error location lines carry. Usable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Every translation unit of the tree gets its own path ("Sources/Core/CString") from the
// build; anything compiled outside it falls back to the compiler's file name.
#ifndef QEL_SOURCE_PATH
#define QEL_SOURCE_PATH __FILE__
#endif

// The plug-in library exports only its entry points; everything else stays hidden.
#define QEL_EXPORT __attribute__((visibility("default")))

#define QEL_LIKELY(x) __builtin_expect(!!(x), 1)
#define QEL_UNLIKELY(x) __builtin_expect(!!(x), 0)
