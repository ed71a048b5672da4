// Input stream over a POSIX file (or standard input, opened as "*"), with 64-bit
// positions and the lock of CFileBase. Unbuffered: each call is one system call.
// One thread uses an object at a time.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CFileBase.h"
#include "Core/CPosInputStream.h"

namespace qel {

class CFileReader : public CCheckedObject, public CPosInputStream, public CFileBase {
public:
    CFileReader() = default;
    ~CFileReader() override = default;

    // Opens for reading; readWrite opens for reading and writing, creating the file when
    // missing. Closes a file held before.
    CError* open(const CString& path, bool readWrite = false);
    // From now on an open for reading takes regular files only, and never waits to open: a
    // folder, a named pipe, a device or a socket is refused, naming it (`isNoFile` tells), as
    // a pipe without a writer would hold the opening thread for ever and a device be read
    // without end. For files a user hands over.
    void setRegularOnly(bool regularOnly) { m_regularOnly = regularOnly; }
    // The last open refused the path as no regular file.
    bool isNoFile() const { return m_noFile; }

    // Moves the offset by n bytes from the current position (negative moves back);
    // the end of the file is not checked.
    CError* skip(int32_t n) override;
    // Exactly n bytes; reaching the end of the file first is a failure. n < 1 reads
    // nothing.
    CError* read(void* dest, int32_t n) override;
    // Up to *count bytes; *count becomes the number read, 0 at the end of the file.
    CError* readSome(void* dest, int32_t* count) override;

private:
    bool m_regularOnly = false;
    bool m_noFile = false;
};

}  // namespace qel
