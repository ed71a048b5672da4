/*
 * Opens a file, or standard input for the name "*", and reads from its descriptor without
 * buffering. open fills the state that the CFileBase methods use and can refuse whatever is not a
 * regular file. After that, read treats a short count as an error, while readSome accepts whatever
 * one call delivers.
 */
#include "Core/CFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"

namespace qel {

CError* CFileReader::open(const CString& path, bool readWrite)
{
    if (CError* e = close()) return QEL_PASS(e, CString::empty());
    setName(path);
    // Decides whether truncate and inherit will accept this file later.
    m_writable = readWrite;
    m_locked = false;
    m_noFile = false;
    // Returns before the kind check below, so standard input may be a pipe or terminal even when
    // m_regularOnly is set. close only detaches descriptor 0.
    if (m_name.equalsCStr("*")) {
        m_name = "stdin";
        m_fd = 0;
        return nullptr;
    }
    CByteBuffer utf8;
    m_name.toUTF8(utf8);
    // Opening for reading and writing turns the kind check off.
    const bool regularOnly = m_regularOnly && !readWrite;
    // Not waiting for a pipe's writer, and no device becomes the controlling terminal.
    const int flags = readWrite ? O_RDWR | O_CREAT : O_RDONLY | (regularOnly ? O_NONBLOCK | O_NOCTTY | O_CLOEXEC : 0);
    int fd;
    do {
        // The mode 0644 matters only with O_CREAT, that is when readWrite creates a missing file;
        // the umask still applies.
        fd = ::open(reinterpret_cast<const char*>(utf8.data()), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).", m_name,
                         errnoText(errno));
    if (regularOnly) {
        struct stat st;
        // Null means fstat failed, an empty text means a regular file, and other texts go into the
        // message. Linux opens a folder for reading without complaint, so a folder "data" is
        // caught only here: "'data' is a folder, not a file." Asking the descriptor rather than
        // the path judges the very file that was opened.
        const char* kind = fstat(fd, &st) != 0   ? nullptr
                           : S_ISREG(st.st_mode) ? ""
                           : S_ISDIR(st.st_mode) ? "a folder"
                           : S_ISFIFO(st.st_mode) ? "a named pipe"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "a device";
        if (!kind) {
            // Saved first, since closing may change errno.
            const int err = errno;
            ::close(fd);
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).", m_name,
                             errnoText(err));
        }
        if (*kind) {
            ::close(fd);
            // Lets this refusal be told from other open failures, which leave the flag false.
            m_noFile = true;
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CFileReader_open_NoFile '%1' is %2, not a file.", m_name,
                             CString(kind));
        }
        // Reads of a regular file wait for the disk as before.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // Set only after all checks, so a failed open leaves the object closed, though with the new
    // name.
    m_fd = fd;
    return nullptr;
}

CError* CFileReader::skip(int32_t n)
{
    // A negative n moves back. Moving past the end succeeds, and only a later read fails; a pipe
    // cannot seek and gives the error.
    if (lseek(m_fd, off_t(n), SEEK_CUR) < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error %3).",
                         m_name, CString::fromInt(n), errnoText(errno));
    return nullptr;
}

// Reads until the count is complete or the file ends: a pipe or terminal may deliver
// fewer bytes per call than are on their way, and a signal may interrupt the call.
CError* CFileReader::read(void* dest, int32_t n)
{
    if (n < 1) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(dest);
    int32_t got = 0;
    // With n = 10 and a first call delivering 4 bytes, the next call asks for 6 at p + 4.
    while (got < n) {
        const ssize_t r = ::read(m_fd, p + got, size_t(n - got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
                             m_name, CString::fromInt(n), errnoText(errno));
        }
        if (r == 0) break;
        got += int32_t(r);
    }
    // The bytes read so far are already in dest, and the position has moved past them.
    if (got < n)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, read %3 bytes).",
                         m_name, CString::fromInt(n), CString::fromInt(got));
    return nullptr;
}

// On entry count holds the room in dest, on success the bytes delivered, with 0 at the end of the
// file and no error. A failure leaves it unchanged.
CError* CFileReader::readSome(void* dest, int32_t* count)
{
    const int32_t n = *count;
    if (n < 1) return nullptr;
    ssize_t r;
    do {
        r = ::read(m_fd, dest, size_t(n));
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
                         m_name, CString::fromInt(n), errnoText(errno));
    *count = int32_t(r);
    return nullptr;
}

}  // namespace qel
