/*
 * Opens, writes and syncs a POSIX file descriptor, handing each failure back as a CError whose
 * text names the file. `open` has to succeed before `write` or `flush`, since both work on the
 * descriptor it stores. The object holds no bytes back, so what `write` has accepted is already
 * with the system and `flush` only has to sync it.
 */
#include "Core/CFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"

namespace qel {

CError* CFileWriter::open(const CString& path, bool append)
{
    // A failure to close the earlier file ends the call here, before the new path is stored or
    // touched.
    if (CError* e = close()) return QEL_PASS(e, CString::empty());
    setName(path);
    m_writable = true;
    m_locked = false;
    // The two standard streams use descriptors the process already has; the name is swapped so
    // that later messages say stdout or stderr instead of the asterisk form.
    if (m_name.equalsCStr("*")) {
        m_name = "stdout";
        m_fd = 1;
        return nullptr;
    }
    if (m_name.equalsCStr("*e")) {
        m_name = "stderr";
        m_fd = 2;
        return nullptr;
    }
    CByteBuffer utf8;
    m_name.toUTF8(utf8);
    // O_TRUNC empties an existing file at the open itself, before the first write; with O_APPEND
    // the system places each write at the file's current end.
    const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    int fd;
    do {
        fd = ::open(reinterpret_cast<const char*>(utf8.data()), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", m_name,
                         CString(append ? "appending" : "rewriting"), errnoText(errno));
    m_fd = fd;
    return nullptr;
}

// Writes until every byte is out: a signal may interrupt the call, and a pipe may take
// fewer bytes per call. Only a call that makes no progress is a short write.
CError* CFileWriter::write(const void* src, int32_t n)
{
    if (n < 1) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(src);
    int32_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(m_fd, p + done, size_t(n - done));
        if (w < 0) {
            if (errno == EINTR) continue;
            // Bytes taken in earlier rounds stay written when a later round fails.
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).", m_name,
                             errnoText(errno));
        }
        if (w == 0) break;
        // If a pipe takes 4 of 10 bytes, done becomes 4 and the next round asks for 6 bytes from p
        // + 4.
        done += int32_t(w);
    }
    if (done != n)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 bytes, written %3 bytes).",
                         m_name, CString::fromInt(n), CString::fromInt(done));
    return nullptr;
}

CError* CFileWriter::flush()
{
    if (fsync(m_fd) != 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).", m_name,
                         errnoText(errno));
    return nullptr;
}

}  // namespace qel
