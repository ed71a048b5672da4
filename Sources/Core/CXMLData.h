// The string table of one loaded definition, shared by the reader and by every template
// record made from it through a plain reference count. Made and released while the tree that
// holds its templates is built or released; the strings are only read afterwards.
#pragma once

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CError;

class CXMLData : public CCheckedObject {
public:
    CXMLData() = default;
    CXMLData(const CXMLData&) = delete;
    CXMLData& operator=(const CXMLData&) = delete;

    void addRef() { ++m_refCount; }
    // The last release frees the record (and its owned table; a borrowed one stays).
    void release();
    int32_t refCount() const { return m_refCount; }

    int32_t count() const { return m_count; }
    bool isValidIndex(uint32_t index) const { return index < uint32_t(m_count); }
    // Index checked by the caller (isValidIndex).
    const CString& string(uint32_t index) const { return m_strings[int(index)]; }
    bool isBorrowed() const { return m_borrowed; }
    // The offset array, which the string pool follows.
    const uint8_t* table() const { return m_table; }
    uint32_t tableBytes() const { return m_tableBytes; }

    // `tableBytes` bytes of offsets and pool that live as long as the program.
    CError* borrowTable(const uint8_t* table, uint32_t count, uint32_t tableBytes);
    // Takes over a table read into a buffer of its own.
    CError* takeTable(CByteBuffer& table, uint32_t count);

private:
    ~CXMLData() override = default;
    // Every string must lie inside the table and end there: data may come from a file.
    CError* convertStrings(const uint8_t* table, uint32_t count, uint32_t tableBytes);

    int32_t m_refCount = 1;
    int32_t m_count = 0;
    const uint8_t* m_table = nullptr;
    bool m_borrowed = false;
    CStringArray m_strings;
    CByteBuffer m_owned;
    uint32_t m_tableBytes = 0;
};

}  // namespace qel
