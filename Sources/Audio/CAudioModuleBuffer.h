// Working memory of a module whose size follows its parameters: a block of doubles that a
// CAudioBuilderSlot has made off the audio thread, kept while a restart needs no more.
// Made and destroyed by any thread but the audio thread while the builder defers.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CAudioModuleBuffer {
    // Far above any module's need (minutes of samples); keeps a damaged value from asking
    // the system for terabytes.
    static constexpr int64_t kMaxDoubles = int64_t(1) << 28;

    // Null for a count outside 1..kMaxDoubles or when out of memory. Contents undefined.
    static CAudioModuleBuffer* make(int64_t doubles);
    static void destroy(CAudioModuleBuffer* buffer);
    bool fits(int64_t doubles) const { return doubles <= capacity; }
    double* data() { return reinterpret_cast<double*>(this + 1); }

    int64_t capacity;
    int64_t reserved;  // keeps the data 16-byte aligned
};

}  // namespace qel
