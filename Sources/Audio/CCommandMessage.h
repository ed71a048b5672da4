// One command message while it is built: name, then payload fields, in a write buffer on the
// builder's stack (1 KB inline). The first failed write spoils it: a spoiled message is never
// handed to a connector, so no receiver reads one cut short. One thread; any thread may build.
#pragma once

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

class CString;

class CCommandMessage {
public:
    explicit CCommandMessage(const char* command);
    CCommandMessage(const CCommandMessage&) = delete;
    CCommandMessage& operator=(const CCommandMessage&) = delete;
    ~CCommandMessage() { CError::release(m_error); }

    CCommandMessage& int32(int32_t value);
    CCommandMessage& dbl(double value);
    // A flag travels as an int32 0 or 1.
    CCommandMessage& flag(bool value) { return int32(value ? 1 : 0); }
    CCommandMessage& str(const CString& text);
    // A nested record through its own save(COutputStream&).
    template <typename T>
    CCommandMessage& record(const T& r)
    {
        if (!m_error) fail(r.save(m_buffer));
        return *this;
    }
    // For writers that fill the payload themselves; they report their result with fail().
    COutputStream& stream() { return m_buffer; }
    void fail(CError* error);
    bool failed() const { return m_error != nullptr; }

    // The whole message into `out`. When a write failed, the failure is logged with the
    // caller's location and `out` stays empty: the message is dropped, not sent short.
    bool take(CByteBuffer& out, const char* sourcePath, int line, const CString& fullName);

private:
    CWriteSeqBuffer m_buffer;
    CError* m_error = nullptr;
};

}  // namespace qel

// Takes a built message for sending, with this place in the log line of a failure.
#define QEL_TAKE_MESSAGE(message, out, fullName) (message).take((out), QEL_SOURCE_PATH, __LINE__, (fullName))
