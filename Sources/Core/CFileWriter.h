// Output stream over a POSIX file (or standard output "*" / standard error "*e"), with
// 64-bit positions and the lock of CFileBase. Unbuffered: put a COutputBufStream in
// front for many small writes. One thread uses an object at a time.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CFileBase.h"
#include "Core/CPosOutputStream.h"

namespace qel {

class CFileWriter : public CCheckedObject, public CPosOutputStream, public CFileBase {
public:
    CFileWriter() = default;
    ~CFileWriter() override = default;

    // Opens for writing: appending, or rewriting (emptying) the file; creates it when
    // missing. Closes a file held before.
    CError* open(const CString& path, bool append = false);

    // All n bytes; n < 1 writes nothing.
    CError* write(const void* src, int32_t n) override;
    // Forces the file's data to the device.
    CError* flush();
};

}  // namespace qel
