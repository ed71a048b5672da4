// Output stream that deflates what is written into a target stream, in whole 32 KB
// chunks. `close` finishes the zlib stream. One thread uses an object and its target
// at a time.
#pragma once

#include "Core/COutputStream.h"
#include "Core/CZipStream.h"

namespace qel {

class COutputZipStream : public virtual COutputStream, public virtual CZipStream {
public:
    COutputZipStream();
    // Closes a stream still open; a failure is logged and dropped.
    ~COutputZipStream() override;

    // Closes first; level 0 to 9 (the framework writes at 5). The target (not owned)
    // must outlive the open stream.
    CError* open(COutputStream* target, int level);
    CError* write(const void* src, int32_t n) override;
    // Finishes the zlib stream and writes the rest. The stream counts as closed
    // afterwards, also after a failure.
    CError* close();

    bool isOpen() const { return m_target != nullptr; }

private:
    CError* flushBuffer(COutputStream* target, int32_t n);

    uint8_t* m_buffer;
    COutputStream* m_target = nullptr;
};

}  // namespace qel
