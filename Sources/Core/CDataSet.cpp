#include "Core/CDataSet.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputBufStream.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

constinit std::atomic<int32_t> s_tempCounter{0};

// UTF-8 bytes of a path for the system calls.
CByteBuffer systemPath(const CString& path)
{
    CByteBuffer utf8;
    path.toUTF8(utf8);
    return utf8;
}

const char* cPath(const CByteBuffer& utf8) { return reinterpret_cast<const char*>(utf8.data()); }

// Writes the data set to the open writer: buffered, flushed, forced to the device, closed.
CError* writeAll(CDataSet& set, CFileWriter& writer)
{
    {
        COutputBufStream buffered;
        if (CError* e = buffered.open(&writer)) return QEL_PASS(e, CString::empty());
        if (CError* e = set.save(buffered)) return QEL_PASS(e, CString::empty());
        if (CError* e = buffered.flush()) return QEL_PASS(e, CString::empty());
    }
    if (CError* e = writer.flush()) return QEL_PASS(e, CString::empty());
    if (CError* e = writer.close()) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace

CError* CDataSet::loadFromResource(const CString& name)
{
    CResourceReader reader;
    if (CError* e = reader.open(name)) return QEL_PASS(e, CString::empty());
    if (CError* e = load(reader)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CDataSet::loadFromBuffer(const CByteBuffer& buffer)
{
    CMemoryReader reader(buffer.data(), buffer.length());
    if (CError* e = load(reader)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

// Saving straight into the target would truncate it first, so a save that fails halfway
// would destroy the previous contents; the temporary file keeps them until the new
// contents are complete on disk.
CError* CDataSet::saveToFile(const CString& path)
{
    CString temp = path;
    temp += ".tmp-";
    temp += CString::fromInt(int32_t(getpid()));
    temp += "-";
    temp += CString::fromInt(s_tempCounter.fetch_add(1, std::memory_order_relaxed));
    const CByteBuffer tempPath = systemPath(temp);

    CError* error = nullptr;
    {
        CFileWriter writer;
        error = writer.open(temp, false);
        if (!error) error = writeAll(*this, writer);
        if (error && writer.isOpen()) CError::release(writer.close());
    }
    if (!error) {
        const CByteBuffer targetPath = systemPath(path);
        if (std::rename(cPath(tempPath), cPath(targetPath)) != 0)
            error = QEL_ERROR(nullptr, CString::empty(),
                              "@qelstr_CDataSet_saveToFile_RenameError Unable to replace file '%1' (error %2).",
                              path, CString::fromInt(int32_t(errno)));
    }
    if (error) {
        std::remove(cPath(tempPath));
        return QEL_PASS(error, CString::empty());
    }
    return nullptr;
}

CError* CDataSet::saveToBuffer(CByteBuffer& out)
{
    CWriteSeqBuffer buffer;
    if (CError* e = save(buffer)) return QEL_PASS(e, CString::empty());
    if (CError* e = buffer.moveTo(out)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
