// Reads a host's VST3 byte stream as a framework stream, for restoring an instance's state.
// Lives on the stack of one state call, on the thread making it; the host stream is borrowed.
#pragma once

#include "Core/CInputStream.h"
#include "pluginterfaces/base/funknown.h"

namespace Steinberg {
class IBStream;
}

namespace qel {

class CInputStreamVST final : public CInputStream {
public:
    explicit CInputStreamVST(Steinberg::IBStream* stream) : m_stream(stream) {}

    // Whether the host's stream has nothing left to read. Reads one byte ahead to tell, which
    // the next read delivers first; a host error is no end (the next read reports it).
    bool atEnd();
    // Exactly n bytes, in as many host reads as the host needs to deliver them; a stream that
    // has no more before that (nothing delivered, or an error) fails: a truncated state must
    // not pass as read.
    CError* read(void* dest, int32_t n) override;
    // A short count is no failure here; a host error is. From a stream that cannot seek, one
    // byte at a time: a reader that takes more than it needs (the state's zlib stream, read
    // in chunks) could not give the rest back, and what follows the state would be lost.
    CError* readSome(void* dest, int32_t* count) override;
    // Steps the host's stream back, so what follows the state stays its; a stream that will
    // not (though it said it could seek) is reported in the log.
    void giveBack(int32_t n) override;

private:
    // The byte `atEnd` read ahead, before the host's next.
    int32_t takeAhead(void* dest, int32_t n);
    // One host read of at most n bytes: the count delivered (0 for a count the host got wrong).
    int32_t readOnce(uint8_t* dest, int32_t n, Steinberg::tresult* result);

    // Whether the host's stream moves where it is asked to; asked once, by a seek that goes
    // nowhere.
    bool canSeek();

    Steinberg::IBStream* m_stream;
    uint8_t m_ahead = 0;
    bool m_hasAhead = false;
    int8_t m_seekable = -1;  // not asked yet
};

}  // namespace qel
