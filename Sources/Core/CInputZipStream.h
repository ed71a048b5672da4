// Input stream that inflates a zlib stream read from a source stream. Fetches its source
// in chunks of up to 32 KB, so it may read up to 32 KB beyond the compressed data.
// One thread uses an object and its source at a time.
#pragma once

#include "Core/CInputStream.h"
#include "Core/CZipStream.h"

namespace qel {

class CInputZipStream : public virtual CInputStream, public virtual CZipStream {
public:
    CInputZipStream();
    // Closes a stream still open; a failure is logged and dropped.
    ~CInputZipStream() override;

    // Closes first; the source (not owned) must outlive the open stream.
    CError* open(CInputStream* source);
    // Exactly n inflated bytes; the zlib stream ending first is a failure.
    CError* read(void* dest, int32_t n) override;
    // Inflates on to the end of the zlib stream, which checks its Adler-32 trailer: data
    // that was damaged, or that holds more bytes than were read, is a failure.
    CError* finish();
    // Closing a closed stream succeeds without calling zlib.
    CError* close();

    bool isOpen() const { return m_source != nullptr; }
    // Bytes fetched from the source that zlib has not taken: after `finish`, what followed
    // the zlib stream in its source up to the end of the last chunk read. 0 when closed.
    int32_t unreadInput() const { return m_source ? int32_t(m_zs.avail_in) : 0; }

private:
    // Refills zlib's input from the source.
    CError* fill();

    uint8_t* m_buffer;
    CInputStream* m_source = nullptr;
    bool m_ended = false;  // zlib has seen the end of the stream and checked its trailer
};

}  // namespace qel
