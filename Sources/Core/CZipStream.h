// zlib stream state shared by the inflating and deflating stream adapters; zlib's
// memory comes from the pool. One thread uses an object at a time.
#pragma once

#include <zlib.h>

#include "Core/CQelMemAllocator.h"

namespace qel {

class CString;

class CZipStream : public CQelMemAllocator {
public:
    // Size of the input (inflating) or output (deflating) buffer of either adapter.
    static constexpr int32_t kBufferSize = 32768;

    CZipStream();
    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;
    ~CZipStream() override = default;

protected:
    // Fresh state with the pool's allocation callbacks.
    void resetState();
    // zlib's message for the last failure, empty when it gave none.
    CString zlibMessage() const;

    z_stream m_zs;
};

}  // namespace qel
