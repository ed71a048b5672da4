/*
 * Narrows the 64-bit position and size of a stream to `int32_t`, reporting an error where the
 * value does not fit.
 */
#include "Core/CPosStream.h"

#include "Core/CError.h"
#include "Core/CString.h"

namespace qel {

CError* CPosStream::getPositionInt(int32_t& pos)
{
    int64_t p = 0;
    if (CError* e = getPosition(p)) return QEL_PASS(e, CString::empty());
    // The unsigned cast tests both ends at once: 2147483647 passes, 2147483648 fails, and -1 turns
    // into 2^64 - 1 and fails too.
    if (uint64_t(p) >= (uint64_t(1) << 31))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB.");
    pos = int32_t(p);
    return nullptr;
}

CError* CPosStream::getSizeInt(int32_t& size)
{
    int64_t s = 0;
    if (CError* e = getSize(s)) return QEL_PASS(e, CString::empty());
    if (uint64_t(s) >= (uint64_t(1) << 31))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB.");
    size = int32_t(s);
    return nullptr;
}

}  // namespace qel
