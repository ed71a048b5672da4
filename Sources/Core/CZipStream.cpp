/*
 * Prepares a z_stream with the pool's allocators for zlib to use, and turns zlib's message pointer
 * into a string.
 */
#include "Core/CZipStream.h"

#include <cstring>

#include "Core/CMemPool.h"
#include "Core/CString.h"

namespace qel {

CZipStream::CZipStream() { resetState(); }

void CZipStream::resetState()
{
    // This also wipes zlib's internal state pointer, so a stream in use must be ended first or its
    // memory is lost.
    std::memset(&m_zs, 0, sizeof(m_zs));
    m_zs.zalloc = &CMemPool::zlibAlloc;
    m_zs.zfree = &CMemPool::zlibFree;
    m_zs.opaque = nullptr;
}

CString CZipStream::zlibMessage() const { return m_zs.msg ? CString(m_zs.msg) : CString(); }

}  // namespace qel
