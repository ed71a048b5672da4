// The usual X screen's pixels from the bitmap's: red and blue change places and the fourth
// byte is the visual's fill, on the widest lanes the processor has (chosen once at load).
// Stateless functions; any thread.
#pragma once

#include "Core/CVectorForms.h"
#include "Core/QelDefs.h"

namespace qel {

class CX11PixelSwap {
public:
    using CRowProc = void (*)(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t fill);

    // `n` pixels from `src` (bytes red, green, blue, any) to `dst` (blue, green, red, fill's).
    static void swapRedBlue(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t fill) { s_row(dst, src, n, fill); }

    // One pixel a step: the reference the vector forms are held to.
    static void plainRow(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t fill);
    // The vector forms (SSE2, SSSE3, AVX2, AVX-512BW) the processor has.
    static const CVectorForms<CRowProc>& forms();

private:
    static CRowProc s_row;
    static const bool s_rowChosen;
};

}  // namespace qel
