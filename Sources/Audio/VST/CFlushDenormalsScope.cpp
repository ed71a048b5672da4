/*
 * Reads the SSE control word on construction, sets both denormal bits unless they are already on,
 * and writes the saved word back on destruction.
 */
#include "Audio/VST/CFlushDenormalsScope.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QEL_HAS_MXCSR 1
#endif

namespace qel {

uint32_t CFlushDenormalsScope::controlWord()
{
#ifdef QEL_HAS_MXCSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

void CFlushDenormalsScope::setControlWord(uint32_t word)
{
#ifdef QEL_HAS_MXCSR
    _mm_setcsr(word);
#else
    (void)word;
#endif
}

CFlushDenormalsScope::CFlushDenormalsScope() : m_saved(controlWord())
{
    constexpr uint32_t both = kFlushToZero | kDenormalsAreZero;
    // A saved 0x1F80 becomes 0x9FC0; with both bits already set, neither end writes.
    m_changed = (m_saved & both) != both;
    if (m_changed) setControlWord(m_saved | both);
}

CFlushDenormalsScope::~CFlushDenormalsScope()
{
    if (m_changed) setControlWord(m_saved);
}

}  // namespace qel
