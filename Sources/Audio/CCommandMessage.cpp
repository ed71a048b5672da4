/*
 * Appends a command's name and fields to a write buffer and keeps the first error, after which the
 * typed writers skip their work and `take` refuses the message.
 */
#include "Audio/CCommandMessage.h"

#include "Audio/CAudioStreamIO.h"
#include "Core/CString.h"

namespace qel {

CCommandMessage::CCommandMessage(const char* command) { fail(m_buffer.writeString(CString(command))); }

void CCommandMessage::fail(CError* error)
{
    if (!error) return;
    // The error passed in is owned here: the first is kept as the cause, later ones are released.
    if (m_error)
        CError::release(error);
    else
        m_error = error;
}

CCommandMessage& CCommandMessage::int32(int32_t value)
{
    if (!m_error) fail(CAudioStreamIO::writeInt32(m_buffer, value));
    return *this;
}

CCommandMessage& CCommandMessage::dbl(double value)
{
    if (!m_error) fail(CAudioStreamIO::writeDouble(m_buffer, value));
    return *this;
}

CCommandMessage& CCommandMessage::str(const CString& text)
{
    if (!m_error) fail(m_buffer.writeString(text));
    return *this;
}

bool CCommandMessage::take(CByteBuffer& out, const char* sourcePath, int line, const CString& fullName)
{
    out.clear();
    if (!m_error) fail(m_buffer.moveTo(out));
    if (!m_error) return true;
    out.clear();
    CError* e = CError::add(m_error, sourcePath, line, fullName, CString::empty());
    // Cleared because the wrapped error is released below; the destructor would otherwise release
    // it again.
    m_error = nullptr;
    CError::print(e);
    CError::release(e);
    return false;
}

}  // namespace qel
