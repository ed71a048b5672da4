// Persistent numbering of profiler entry names, shared between processes through one text
// file ("<number>;<name>" lines) that is locked from `open` to `save`. No internal lock:
// one thread uses an object at a time; the file lock coordinates processes.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CError;
class CFileReader;

class CProfilerList : public CCheckedObject {
public:
    static constexpr const char* kFileName = "profiler.lst";

    // The list file's path; programs keep it where they like ("<folder>/profiler.lst").
    explicit CProfilerList(const CString& path);
    ~CProfilerList() override;
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;

    // Reads the list. waitMs >= 0 keeps the file open and locked for `save` (0: one
    // attempt, else retried every 10 ms until the time-out); below 0 waits without limit
    // for the lock but closes the file again after reading.
    CError* open(int32_t waitMs);
    // The name's number; a new name gets the highest number + 1 (0 in an empty table).
    int32_t getIndex(const CString& name);
    // Rewrites the file from the table, in ascending order, and releases the lock.
    CError* save();

    int32_t highestNumber() const { return m_highest; }
    int count() const { return m_names.count(); }
    // The name recorded for a number, or null.
    const CString* nameOf(int32_t number) const;
    const CString& path() const { return m_path; }

private:
    void clearTables();
    void enter(const CString& name, int32_t number);
    CError* closeListFile();

    int32_t m_highest = -1;
    CFileReader* m_listFile = nullptr;
    CMap<int32_t, const CString*> m_numbers;  // values point at keys of m_names
    CMap<CString, int32_t> m_names;
    CString m_path;
};

}  // namespace qel
