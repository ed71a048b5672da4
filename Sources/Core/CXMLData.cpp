/*
 * Turns a stored string table into an array of strings, checking every offset on the way. The
 * table begins with count little-endian 32-bit offsets, measured from its own start, each leading
 * to zero-terminated UTF-8 text. borrowTable and takeTable differ only in who owns the bytes; both
 * record the table and then run convertStrings.
 */
#include "Core/CXMLData.h"

#include <cstring>

#include "Core/CError.h"
#include "Core/QelBytes.h"

namespace qel {

namespace {

CString unsignedText(uint64_t value) { return CString::fromInt(int64_t(value)); }

}  // namespace

void CXMLData::release()
{
    // The count starts at 1 for the maker. The object may be gone after this line, so nothing may
    // follow it.
    if (--m_refCount <= 0) delete this;
}

CError* CXMLData::borrowTable(const uint8_t* table, uint32_t count, uint32_t tableBytes)
{
    m_owned.resize(0);
    m_table = table;
    m_tableBytes = tableBytes;
    m_borrowed = true;
    if (CError* e = convertStrings(table, count, tableBytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CXMLData::takeTable(CByteBuffer& table, uint32_t count)
{
    m_owned = static_cast<CByteBuffer&&>(table);
    // Read after the move, because a buffer can hold its bytes inline, and the old address would
    // then belong to the source.
    m_table = m_owned.data();
    m_tableBytes = uint32_t(m_owned.length());
    m_borrowed = false;
    if (CError* e = convertStrings(m_table, count, m_tableBytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CXMLData::convertStrings(const uint8_t* table, uint32_t count, uint32_t tableBytes)
{
    m_strings.clear();
    // Stays 0 until every string is converted, so after any failure isValidIndex refuses every
    // index.
    m_count = 0;
    // Multiplied in 64 bits: a count of 0x40000000 would wrap to 0 in 32 bits and pass. The check
    // also keeps count below 2^30, so the casts to int hold.
    if (uint64_t(count) * 4 > tableBytes)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CXMLData_convertStrings_Table A string table of %1 bytes cannot hold %2 string offsets.",
                         unsignedText(tableBytes), unsignedText(count));
    if (!m_strings.resize(int(count)))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CXMLData_convertStrings_NoMemory Out of memory for %1 strings.",
                         unsignedText(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = readU32(table + 4 * size_t(i));
        if (offset >= tableBytes)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CXMLData_convertStrings_Offset String %1 at offset %2 lies outside the string table (%3 bytes).",
                             unsignedText(i), unsignedText(offset), unsignedText(tableBytes));
        const uint8_t* text = table + offset;
        // The search covers only the bytes left in the table, at least one after the offset check.
        // In a table of 14 bytes with offsets 8 and 11, "ab" ends at 10 and "cd" at 13, the last
        // byte.
        const void* end = std::memchr(text, 0, tableBytes - offset);
        if (!end)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CXMLData_convertStrings_Unterminated String %1 at offset %2 runs past the end of the string table.",
                             unsignedText(i), unsignedText(offset));
        if (!m_strings[int(i)].setUTF8(text, int(static_cast<const uint8_t*>(end) - text))) {
            m_strings.clear();
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CXMLData_convertStrings_NoMemory Out of memory for %1 strings.",
                             unsignedText(count));
        }
    }
    m_count = int32_t(count);
    return nullptr;
}

}  // namespace qel
