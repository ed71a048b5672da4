/*
 * Works on one POSIX descriptor, m_fd, where a negative value means no open file. Nothing here
 * opens a file: CFileReader, for example, sets the name and the descriptor, and this code then
 * seeks, measures, locks, truncates and closes through them. The file offset is shared state:
 * lockf counts from it and truncate cuts at it, so lock and close go to 0 before they touch the
 * lock. Failing system calls become error records that carry the name and errno.
 */
#include "Core/CFileBase.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <unistd.h>

#include "Core/CError.h"

namespace qel {

namespace {

// Monotonic ticks in nanoseconds; the time-out of `lock` is measured against them.
int64_t monotonicNanos()
{
    // The monotonic clock does not jump when the system time is set, so a wait is neither cut
    // short nor prolonged. 3 s and 5 ns give 3000000005.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Linux reports a record lock held elsewhere as EACCES or EAGAIN.
bool isBusy(int err) { return err == EAGAIN || err == EACCES; }

}  // namespace

CFileBase::~CFileBase()
{
    // A destructor cannot return a record, so it is freed here. A caller that must know whether
    // closing worked calls close itself first.
    if (CError* e = close()) {
        CError::print(e);
        CError::release(e);
    }
}

CString CFileBase::errnoText(int err) { return CString::fromInt(int32_t(err)); }

// The changed name is also what CFileReader opens: "a\b" reaches the system as "a/b".
void CFileBase::setName(const CString& path) { m_name = CString::replaceChar(path, '\\', '/'); }

CError* CFileBase::getPosition(int64_t& pos)
{
    const off_t p = lseek(m_fd, 0, SEEK_CUR);
    if (p < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileBase_getPosition_PosError Unable to get file's '%1' position (error %2).", m_name,
                         errnoText(errno));
    pos = int64_t(p);
    return nullptr;
}

CError* CFileBase::setPosition(int64_t pos)
{
    if (lseek(m_fd, off_t(pos), SEEK_SET) < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileBase_setPosition_PosError Unable to set file's '%1' position to %2 (error %3).",
                         m_name, CString::fromInt(pos), errnoText(errno));
    return nullptr;
}

CError* CFileBase::getSize(int64_t& size)
{
    // Measures by seeking to the end and back: at position 10 of a 300-byte file, saved is 10, end
    // is 300, and the last seek returns to 10. A pipe cannot seek and gives the error.
    const off_t saved = lseek(m_fd, 0, SEEK_CUR);
    const off_t end = saved < 0 ? -1 : lseek(m_fd, 0, SEEK_END);
    if (saved < 0 || end < 0 || lseek(m_fd, saved, SEEK_SET) < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileBase_getSize_FileSizeError Unable to get file's '%1' size (error %2).", m_name,
                         errnoText(errno));
    size = int64_t(end);
    return nullptr;
}

CError* CFileBase::close()
{
    if (m_fd < 0) {
        m_name.clear();
        return nullptr;
    }
    // Unlocking needs the descriptor, so it comes before closing. F_ULOCK with length 0 frees from
    // the current offset to the end, hence the rewind; from offset 50 the first 50 bytes would
    // stay locked.
    if (m_locked) {
        m_locked = false;
        if (CError* e = setPosition(0)) return QEL_PASS(e, CString::empty());
        if (lockf(m_fd, F_ULOCK, 0) != 0)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CFileBase_close_UnlockError Unable to unlock file '%1' (error %2).", m_name,
                             errnoText(errno));
    }
    const int fd = m_fd;
    // Forgotten before the system call, so that a second close cannot hit a descriptor number that
    // has meanwhile been given to another file.
    m_fd = -1;
    // Standard streams are only detached: closing descriptor 1 of the host would hand
    // that number to the next file opened, and everything printed would land in it.
    if (fd > 2 && ::close(fd) != 0) {
        const int err = errno;
        // On Linux the descriptor is gone even when close reports EINTR.
        if (err != EINTR)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CFileBase_open_CloseError Unable to close file '%1' (error %2).", m_name,
                             errnoText(err));
    }
    m_name.clear();
    return nullptr;
}

// The lock belongs to the process, not to this object: another object of the same process can lock
// the same file too, so it does not keep threads apart. lockf also needs a descriptor open for
// writing.
CError* CFileBase::lock(bool& locked)
{
    locked = false;
    int64_t saved = 0;
    if (CError* e = getPosition(saved)) return QEL_PASS(e, CString::empty());
    // lockf covers the range from the current offset: from 0 it covers the whole file.
    if (saved > 0)
        if (CError* e = setPosition(0)) return QEL_PASS(e, CString::empty());
    int rc;
    do {
        rc = lockf(m_fd, F_TLOCK, 0);
    } while (rc != 0 && errno == EINTR);
    // Kept now because the seek below may overwrite errno. The position is restored whether or not
    // the lock was obtained, and only then is the result judged.
    const int err = rc != 0 ? errno : 0;
    if (rc == 0) {
        m_locked = true;
        locked = true;
    }
    if (saved > 0)
        if (CError* e = setPosition(saved)) return QEL_PASS(e, CString::empty());
    if (rc != 0 && !isBusy(err))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).",
                         m_name, errnoText(err));
    return nullptr;
}

// Tries first and looks at the clock afterwards, so even a tiny time-out gets one attempt. The
// pause is not shortened to the time left: with a time-out of 100 and a pause of 80, attempts fall
// at about 0, 80 and 160 ms, and the error comes after the third.
CError* CFileBase::lock(bool& locked, int32_t timeoutMs, int32_t pauseMs)
{
    const int64_t start = timeoutMs > 0 ? monotonicNanos() : 0;
    for (;;) {
        if (CError* e = lock(locked)) return QEL_PASS(e, CString::empty());
        if (locked || timeoutMs == 0) return nullptr;
        if (timeoutMs > 0 && double(monotonicNanos() - start) * 1e-9 >= timeoutMs * 0.001)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CFileBase_lock Lock wait timeout after %1 seconds.",
                             CString::formatFixed(int64_t(timeoutMs), 3));
        if (pauseMs > 0)
            usleep(useconds_t(pauseMs) * 1000);
        else
            sched_yield();
    }
}

CError* CFileBase::truncate()
{
    if (!m_writable)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileBase_truncate_NotWritableError Unable to truncate file '%1' - file is not writable.",
                         m_name);
    // The position becomes the new length: at 100 in a 300-byte file the last 200 bytes go. A
    // position beyond the end lengthens the file with zero bytes instead.
    int64_t pos = 0;
    if (CError* e = getPosition(pos)) return QEL_PASS(e, CString::empty());
    int rc;
    do {
        rc = ftruncate(m_fd, off_t(pos));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileBase_truncate_TruncateError Unable to truncate file '%1' (error %2).", m_name,
                         errnoText(errno));
    return nullptr;
}

CError* CFileBase::inherit(CFileBase& other)
{
    // Without this, the close below would shut the very file that is to be taken over. The checks
    // on other also precede that close, so a refused hand-over leaves this object's file open.
    if (&other == this) return nullptr;
    if (other.m_fd < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileBase_inherit_InheritNotOpenError Unable to inherit file - file not open.");
    if (!other.m_writable)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CFileBase_inherit_InheritNotWritableError Unable to inherit file '%1' - file is not writable.",
                         other.m_name);
    // A file still held here would otherwise leak its descriptor (and keep its lock).
    if (m_fd >= 0)
        if (CError* e = close()) return QEL_PASS(e, CString::empty());
    m_fd = other.m_fd;
    // From here on only this object closes the descriptor. If the rewind below fails, the
    // hand-over has still taken place.
    other.m_fd = -1;
    m_writable = true;
    // The system lock stays in force during the hand-over; copying the flag makes this object's
    // close release it.
    m_locked = other.m_locked;
    m_name = other.m_name;
    other.m_name.clear();
    if (CError* e = setPosition(0)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
