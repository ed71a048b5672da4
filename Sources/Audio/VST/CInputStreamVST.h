// Reads a host's VST3 byte stream as a framework stream, for restoring an instance's state.
// Lives on the stack of one state call, on the thread making it; the host stream is borrowed.
#pragma once

#include "Core/CInputStream.h"

namespace Steinberg {
class IBStream;
}

namespace qel {

class CInputStreamVST final : public CInputStream {
public:
    explicit CInputStreamVST(Steinberg::IBStream* stream) : m_stream(stream) {}

    // Fewer bytes than asked, or a host error, is a failure: a truncated state must not
    // pass as read.
    CError* read(void* dest, int32_t n) override;
    // A short count is no failure here; a host error is.
    CError* readSome(void* dest, int32_t* count) override;

private:
    Steinberg::IBStream* m_stream;
};

}  // namespace qel
