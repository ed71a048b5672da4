// Switches flush-to-zero and denormals-are-zero on for a scope and restores the caller's
// floating-point control word on leaving it. Any thread; the setting is per thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CFlushDenormalsScope {
public:
    static constexpr uint32_t kFlushToZero = 0x8000;
    static constexpr uint32_t kDenormalsAreZero = 0x0040;

    CFlushDenormalsScope();
    ~CFlushDenormalsScope();
    CFlushDenormalsScope(const CFlushDenormalsScope&) = delete;
    CFlushDenormalsScope& operator=(const CFlushDenormalsScope&) = delete;

    static uint32_t controlWord();
    static void setControlWord(uint32_t word);

private:
    uint32_t m_saved;
    bool m_changed;
};

}  // namespace qel
