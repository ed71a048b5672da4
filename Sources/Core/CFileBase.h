// Direction-independent part of the file streams: the POSIX descriptor and the file's
// name, positions and size, closing, an advisory whole-file lock with a bounded wait,
// truncation and hand-over of an open descriptor. One thread uses an object at a time.
#pragma once

#include "Core/CPosStream.h"
#include "Core/CString.h"

namespace qel {

class CFileBase : public virtual CPosStream {
public:
    CFileBase() = default;
    CFileBase(const CFileBase&) = delete;
    CFileBase& operator=(const CFileBase&) = delete;
    // Closes the file; a failure is logged and dropped.
    ~CFileBase() override;

    CError* getPosition(int64_t& pos) override;
    // A position beyond the end is allowed, as the system allows it.
    CError* setPosition(int64_t pos) override;
    // Leaves the position where it was.
    CError* getSize(int64_t& size) override;

    // Releases a held lock, then closes the descriptor and clears the name. Closing a
    // closed object succeeds.
    CError* close();
    // One attempt at locking the whole file (lockf F_TLOCK from offset 0, whatever the
    // position); a file locked by another process gives locked = false and no error.
    CError* lock(bool& locked);
    // Attempts until locked, an error, or the time-out: 0 = one attempt, below 0 = no
    // limit. Between attempts sleeps pauseMs (yields when 0). The time-out is an error.
    CError* lock(bool& locked, int32_t timeoutMs, int32_t pauseMs);
    // Cuts the file at the current position; needs a writable file.
    CError* truncate();
    // Takes over other's open descriptor, its lock and its name, then rewinds. This
    // object must hold no open file.
    CError* inherit(CFileBase& other);

    int32_t descriptor() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    const CString& name() const { return m_name; }
    bool isWritable() const { return m_writable; }
    bool isLocked() const { return m_locked; }

protected:
    // Stores the path with every '\' turned into '/'.
    void setName(const CString& path);
    // errno of the last failing call, as message text.
    static CString errnoText(int err);

    int32_t m_fd = -1;
    CString m_name;
    bool m_writable = false;
    bool m_locked = false;
};

}  // namespace qel
