// The forms of one pixel routine on the processor's vector lanes, narrowest first: SSE2 (every
// x86-64 processor runs it), then SSSE3, AVX2 and AVX-512BW, each null where the routine has no
// such form or the processor lacks its instructions. Built once; any thread reads it.
#pragma once

namespace qel {

template <typename Proc>
struct CVectorForms {
    static constexpr int kCount = 4;
    static constexpr const char* kNames[kCount] = {"sse2", "ssse3", "avx2", "avx512bw"};
    Proc forms[kCount] = {};

    Proc widest() const
    {
        for (int i = kCount - 1; i > 0; --i)
            if (forms[i]) return forms[i];
        return forms[0];
    }
};

}  // namespace qel
