// Build-wide definitions of the qel framework: fixed-width types, export marking and the
// source path that error location lines carry. Usable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The file's path in the tree ("Sources/Core/CString.cpp"): the build maps the tree's folder
// away from __FILE__; error records drop the extension.
#define QEL_SOURCE_PATH __FILE__

// The plug-in library exports only its entry points; everything else stays hidden.
#define QEL_EXPORT __attribute__((visibility("default")))

#define QEL_LIKELY(x) __builtin_expect(!!(x), 1)
#define QEL_UNLIKELY(x) __builtin_expect(!!(x), 0)
