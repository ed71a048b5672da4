// The x86-64 vector forms narrowest first: SSE2 (every x86-64 processor runs it), then SSSE3,
// AVX2 and AVX-512BW; whether the processor runs each, and one routine's table of forms, null
// where it has none or the processor lacks the instructions. Built once; any thread reads it.
#pragma once

namespace qel {

enum EVectorForm { kVectorSse2, kVectorSsse3, kVectorAvx2, kVectorAvx512bw, kVectorFormCount };

// Whether the processor runs `form` and every narrower one (safe during static initialisation).
inline bool processorRunsVectorForm(EVectorForm form)
{
    __builtin_cpu_init();
    switch (form) {
        case kVectorAvx512bw:
            if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) return false;
            [[fallthrough]];
        case kVectorAvx2:
            if (!__builtin_cpu_supports("avx2")) return false;
            [[fallthrough]];
        case kVectorSsse3:
            return __builtin_cpu_supports("ssse3");
        default:
            return true;
    }
}

template <typename Proc>
struct CVectorForms {
    static constexpr int kCount = kVectorFormCount;
    static constexpr const char* kNames[kCount] = {"sse2", "ssse3", "avx2", "avx512bw"};
    Proc forms[kCount] = {};

    // The routine's forms (null where it has none), each kept where the processor runs it.
    static CVectorForms ofProcessor(Proc sse2, Proc ssse3, Proc avx2, Proc avx512bw)
    {
        CVectorForms table{{sse2, ssse3, avx2, avx512bw}};
        for (int i = 1; i < kCount; ++i)
            if (!processorRunsVectorForm(EVectorForm(i))) table.forms[i] = nullptr;
        return table;
    }

    Proc widest() const
    {
        for (int i = kCount - 1; i > 0; --i)
            if (forms[i]) return forms[i];
        return forms[0];
    }
};

}  // namespace qel
