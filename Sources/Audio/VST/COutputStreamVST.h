// Writes a framework stream into a host's VST3 byte stream, for saving an instance's state.
// Lives on the stack of one state call, on the thread making it; the host stream is borrowed.
#pragma once

#include "Core/COutputStream.h"

namespace Steinberg {
class IBStream;
}

namespace qel {

class COutputStreamVST final : public COutputStream {
public:
    explicit COutputStreamVST(Steinberg::IBStream* stream) : m_stream(stream) {}

    // All n bytes, in as many host writes as the host needs to take them; a stream that stops
    // taking them (nothing taken, or an error) has not saved the state: a failure.
    CError* write(const void* src, int32_t n) override;

private:
    Steinberg::IBStream* m_stream;
};

}  // namespace qel
