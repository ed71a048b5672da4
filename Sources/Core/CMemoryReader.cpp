/*
 * Turns a range check refused in the header's inline operations into an error; the checks come
 * before any move or copy, so the position reported is still the current one.
 */
#include "Core/CMemoryReader.h"

#include "Core/CError.h"
#include "Core/CString.h"

namespace qel {

// Failures are built out of line so that the inline fast paths stay small.

CError* CMemoryReader::failSkip(int32_t n) const
{
    // Also reached by stepping back too far: at position 3, a count of -5 gives -2.
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping (pos %1, count %2, size %3).",
                     CString::fromInt(m_position), CString::fromInt(n), CString::fromInt(m_size));
}

CError* CMemoryReader::failRead(int32_t n) const
{
    // Position 6, count 4, size 8: 10 exceeds 8, and not even the 2 remaining bytes are copied.
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, count %2, size %3).",
                     CString::fromInt(m_position), CString::fromInt(n), CString::fromInt(m_size));
}

CError* CMemoryReader::failSeek(int64_t pos) const
{
    // The target stays 64-bit here, so one above 4 GB is passed on unwrapped.
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, size %2).",
                     CString::fromInt(pos), CString::fromInt(m_size));
}

}  // namespace qel
