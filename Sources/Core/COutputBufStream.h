// A 32 KB buffer in front of another output stream, so that a file receives few large
// writes. Must be flushed (or destroyed) before it is opened on another target. One
// thread uses an object at a time.
#pragma once

#include "Core/CByteBuffer.h"
#include "Core/COutputStream.h"

namespace qel {

class COutputBufStream : public COutputStream {
public:
    static constexpr int32_t kBufferSize = 32768;

    COutputBufStream() = default;
    COutputBufStream(const COutputBufStream&) = delete;
    COutputBufStream& operator=(const COutputBufStream&) = delete;
    // Flushes; a failure is logged and dropped.
    ~COutputBufStream() override;

    // Attaches the target (not owned); fails while bytes are pending.
    CError* open(COutputStream* target);
    CError* write(const void* src, int32_t n) override;
    CError* writeTextUTF8(const char* text, bool addZero) override;
    CError* writeTextUTF8(const uint32_t* text, bool addZero) override;
    // Writes the pending bytes; after a failure they are dropped.
    CError* flush();

    int32_t pending() const { return m_pending; }

private:
    CError* noTarget() const;

    COutputStream* m_target = nullptr;
    CByteBuffer m_buffer;
    int32_t m_pending = 0;
};

}  // namespace qel
