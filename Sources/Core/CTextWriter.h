// Line-oriented writer of a UTF-8 text file: a 32 KB buffer in front of a file writer, each
// line followed by the line-end text when asked. Used by the profiler list. One thread uses
// an object at a time.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CFileWriter.h"
#include "Core/COutputBufStream.h"
#include "Core/CString.h"

namespace qel {

class CError;
class CFileBase;

class CTextWriter : public CCheckedObject {
public:
    explicit CTextWriter(const CString& lineEnd = "\n") : m_lineEnd(lineEnd) {}
    // Flushes; a failure is logged and dropped. The file closes with its writer.
    ~CTextWriter() override;
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    // Rewrites (empties) the file at path.
    CError* open(const CString& path);
    // Takes over another object's open, writable descriptor with its lock, from position 0.
    CError* openInherited(CFileBase& other);
    CError* writeLine(const CString& text, bool addLineEnd);
    CError* flush();
    // With truncate, the file is cut after what was written, so older, longer contents go.
    CError* close(bool truncate);

    const CString& lineEnd() const { return m_lineEnd; }
    void setLineEnd(const CString& lineEnd) { m_lineEnd = lineEnd; }

private:
    CError* writeText(const CString& text);

    CString m_lineEnd;
    CFileWriter m_file;
    COutputBufStream m_buffer;
};

}  // namespace qel
