/*
 * Text passes through a UTF-8 output buffer into a file writer, and failures travel back to the
 * caller as error objects wrapped at each step. Both ways of opening first flush the buffer, then
 * point the file writer at its new target, then attach the buffer to it.
 */
#include "Core/CTextWriter.h"

#include "Core/CError.h"

namespace qel {

CTextWriter::~CTextWriter()
{
    if (CError* e = flush()) {
        CError::print(e);
        CError::release(e);
    }
}

CError* CTextWriter::open(const CString& path)
{
    // Pending bytes belong to the previous file, so they must go out before the file writer
    // changes target.
    if (CError* e = flush()) return QEL_PASS(e, CString::empty());
    if (CError* e = m_file.open(path, false)) return QEL_PASS(e, CString::empty());
    if (CError* e = m_buffer.open(&m_file)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CTextWriter::openInherited(CFileBase& other)
{
    if (CError* e = flush()) return QEL_PASS(e, CString::empty());
    if (CError* e = m_file.inherit(other)) return QEL_PASS(e, CString::empty());
    if (CError* e = m_buffer.open(&m_file)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CTextWriter::writeText(const CString& text)
{
    CError* e = text.isWide() ? m_buffer.writeTextUTF8(text.data32(), false)
                              : m_buffer.writeTextUTF8(reinterpret_cast<const char*>(text.data8()), false);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CTextWriter::writeLine(const CString& text, bool addLineEnd)
{
    if (CError* e = writeText(text)) return QEL_PASS(e, CString::empty());
    if (addLineEnd)
        if (CError* e = writeText(m_lineEnd)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CTextWriter::flush()
{
    if (CError* e = m_buffer.flush()) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CTextWriter::close(bool truncate)
{
    // The flush has to come first: the cut falls after what has reached the file, so text still
    // buffered would not count. A failed flush or cut returns before the file is closed.
    if (CError* e = flush()) return QEL_PASS(e, CString::empty());
    if (truncate)
        if (CError* e = m_file.truncate()) return QEL_PASS(e, CString::empty());
    if (CError* e = m_file.close()) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
