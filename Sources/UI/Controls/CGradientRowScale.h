// The shading gradient's row scale: the first three bytes of each pixel times a 16.16 factor,
// on the widest lanes the processor has (chosen once at load; the same bytes on each).
// Stateless functions; any thread.
#pragma once

#include "Core/CVectorForms.h"
#include "Core/QelDefs.h"

namespace qel {

class CGradientRowScale {
public:
    using CRowProc = void (*)(uint32_t* p, int64_t f, int32_t n);

    // min(255, (c · f) >> 16) for the first three bytes of each of `n` pixels, 0 for a negative
    // result; the fourth byte stays.
    static void scaleRow(uint32_t* p, int64_t f, int32_t n) { s_row(p, f, n); }

    // One byte a step: the reference the vector forms are held to.
    static void plainRow(uint32_t* p, int64_t f, int32_t n);
    // The vector forms (SSE2, AVX2, AVX-512BW; none on SSSE3) the processor has.
    static const CVectorForms<CRowProc>& forms();

private:
    static CRowProc s_row;
    static const bool s_rowChosen;
};

}  // namespace qel
