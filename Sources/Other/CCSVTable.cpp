/*
 * Reads CSV text into rows of strings, sorts the rows by the number in one column and writes them
 * out as CSV again. A read goes line by line: it appends an empty row, parseLine splits the line
 * into it through addField, and a row that cannot be completed is taken out again. The table owns
 * its rows through pointers to pool blocks, so dropping a row means running its destructor and
 * then freeing the block. Sorting rearranges just those pointers.
 */
#include "Other/CCSVTable.h"

#include <cstdlib>
#include <new>

#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/CTextReaderLine.h"

namespace qel {

namespace {

constexpr int32_t kReadBufferSize = 16384;

// The number is parsed once per row and kept here, so the comparisons during the sort touch no
// text.
struct CSortEntry {
    int32_t index;
    double key;
};

int compareAscending(const void* pa, const void* pb)
{
    const CSortEntry& a = *static_cast<const CSortEntry*>(pa);
    const CSortEntry& b = *static_cast<const CSortEntry*>(pb);
    if (a.key < b.key) return -1;
    if (a.key > b.key) return 1;
    // qsort is not stable; the row index keeps rows with equal keys in their order.
    return a.index < b.index ? -1 : a.index > b.index;
}

// The key order is reversed but the tie-break is not: keys 5, 9, 5 in rows 0, 1, 2 come out as
// rows 1, 0, 2.
int compareDescending(const void* pa, const void* pb)
{
    const CSortEntry& a = *static_cast<const CSortEntry*>(pa);
    const CSortEntry& b = *static_cast<const CSortEntry*>(pb);
    if (a.key > b.key) return -1;
    if (a.key < b.key) return 1;
    return a.index < b.index ? -1 : a.index > b.index;
}

bool contains(const CString& text, uint32_t c) { return text.findChar(c) >= 0; }

}  // namespace

CCSVTable::~CCSVTable()
{
    // The rows were built with placement new in pool memory, so each needs an explicit destructor
    // call before its block goes back.
    for (int i = m_rows.count() - 1; i >= 0; --i) {
        CStringArray* r = static_cast<CStringArray*>(m_rows[i]);
        r->~CStringArray();
        CMemPool::free(r);
    }
}

CStringArray* CCSVTable::addRow()
{
    void* block = CMemPool::alloc(sizeof(CStringArray));
    if (!block) return nullptr;
    CStringArray* r = new (block) CStringArray();
    // The table owns the row from here on. If the pointer array cannot grow, the row is undone at
    // once, as nothing else would refer to it.
    if (m_rows.append(r)) return r;
    r->~CStringArray();
    CMemPool::free(block);
    return nullptr;
}

namespace {

// A carriage return counts as blank, so one at the end of a line drops off the last field.
bool isFieldBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The field without its outer blanks as the row's next one; false (and nothing added) when it
// did not fit in memory.
bool addField(CStringArray& row, const CString& field)
{
    // The kept part is [first, last). A field of blanks alone ends with first equal to last and is
    // stored as an empty string.
    int first = 0, last = field.length();
    while (first < last && isFieldBlank(field.charAt(first))) ++first;
    while (last > first && isFieldBlank(field.charAt(last - 1))) --last;
    const int before = row.count();
    CString& added = row.addNew();
    // An unchanged count is how a failed addNew shows; the returned reference must not be filled
    // then.
    if (row.count() == before) return false;
    if (added.appendRange(field, first, last - first)) return true;
    row.remove(before);
    return false;
}

}  // namespace

// Splits in one pass with two flags: inQuotes makes separators and '#' plain text, and justClosed
// remembers that the previous character ended a quoted part. For "a""b" the second quote closes,
// the third finds justClosed set, adds one quote and reopens, giving a"b. Quotes are dropped
// before addField sees the text, so blanks at the edges of a quoted field are trimmed too.
bool CCSVTable::parseLine(const CString& line, CStringArray& row)
{
    CString field;
    bool inQuotes = false;
    bool justClosed = false;
    const int n = line.length();
    for (int i = 0; i < n; ++i) {
        const uint32_t c = line.charAt(i);
        if (c == '"') {
            if (inQuotes) {
                inQuotes = false;
                justClosed = true;
            } else {
                // Two quotes in a row inside a quoted part stand for one quote.
                if (justClosed && !field.appendCodePoint('"')) return false;
                inQuotes = true;
                justClosed = false;
            }
            continue;
        }
        if (inQuotes) {
            if (!field.appendCodePoint(c)) return false;
            justClosed = false;
            continue;
        }
        justClosed = false;
        // A comment ends the line, but the text before it still becomes the last field: a;b # c
        // gives a and b.
        if (c == '#') break;
        if (c == ',' || c == ';') {
            if (!addField(row, field)) return false;
            field.clear();
            continue;
        }
        if (!field.appendCodePoint(c)) return false;
    }
    // The last field has no separator after it, so it is added here. A line ending in a separator
    // gets a final empty field, and an empty line gives a row of one empty field.
    return addField(row, field);
}

CError* CCSVTable::readFromFile(const CString& path)
{
    CTextReaderLine reader;
    if (CError* e = reader.open(path, CTextReaderLine::kEncoding8, kReadBufferSize))
        return QEL_PASS(e, CString::empty());
    CString line;
    for (;;) {
        int32_t terminator = 0;
        if (CError* e = reader.readLine(line, terminator)) return QEL_PASS(e, CString::empty());
        // A last line without a line feed is a row too; only an empty remainder is not.
        if (terminator == 0 && line.isEmpty()) break;
        CStringArray* row = addRow();
        if (!row || !parseLine(line, *row)) {
            // The row is whole or not there at all.
            if (row) removeLastRow();
            // The partial row is already gone, so the count plus one is its position in the table,
            // including rows held before this read. With three rows held, the message names row 4.
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CCSVTable_readFromFile_NoMemory Out of memory for row %1.",
                             CString::fromInt(m_rows.count() + 1));
        }
        if (terminator == 0) break;
    }
    return nullptr;
}

void CCSVTable::sortByColumn(int32_t column, bool ascending)
{
    const int n = m_rows.count();
    if (n == 0 || column < 0) return;
    CArray<CSortEntry, 4> entries;
    entries.resize(n);
    // A short count means the array could not grow. Returning here, or at the same test below,
    // leaves the rows in their old order.
    if (entries.count() != n) return;
    for (int i = 0; i < n; ++i) {
        const CStringArray& r = row(i);
        double key = 0;
        if (column < r.count()) {
            const CString& f = r[column];
            bool ok = false;
            key = f.isWide() ? strToDoubleWide(f.data32(), &ok) : strToDouble(f.cstr(), &ok);
            if (!ok) key = 0;
        }
        entries[i] = CSortEntry{i, key};
    }
    std::qsort(entries.data(), size_t(n), sizeof(CSortEntry), ascending ? compareAscending : compareDescending);
    // The rows move as pointers; no row is copied.
    CPtrArray sorted;
    sorted.resize(n);
    if (sorted.count() != n) return;
    // The new order is gathered completely before any of it is written back; moving pointers
    // within m_rows directly would overwrite some that are still to be read.
    for (int i = 0; i < n; ++i) sorted[i] = m_rows[entries[i].index];
    for (int i = 0; i < n; ++i) m_rows[i] = sorted[i];
}

bool CCSVTable::writeToStream(COutputStream& stream) const
{
    const CString quote("\"");
    const CString doubled("\"\"");
    CString line;
    bool whole = true;
    for (int r = 0; r < m_rows.count(); ++r) {
        const CStringArray& fields = row(r);
        line.clear();
        bool built = true;
        for (int i = 0; i < fields.count() && built; ++i) {
            const CString& f = fields[i];
            if (i > 0) built = line.appendCodePoint(';');
            // Quotes are tested first because they need doubling as well as enclosing: a"b is
            // written as "a""b", which parseLine turns back into a"b.
            if (contains(f, '"')) {
                const CString quoted = CString::replaceAll(f, quote, doubled);
                // Doubling quotes can only lengthen the text, so a shorter result is taken as a
                // failed replacement.
                built = built && quoted.length() >= f.length() && line.appendCodePoint('"') && line.append(quoted) &&
                        line.appendCodePoint('"');
            } else if (contains(f, ',') || contains(f, ';') || contains(f, '#')) {
                built = built && line.appendCodePoint('"') && line.append(f) && line.appendCodePoint('"');
            } else {
                built = built && line.append(f);
            }
        }
        built = built && line.appendCodePoint(13) && line.appendCodePoint(10);
        // A row that could not be built becomes an error like a failed write, so both take the
        // same path below: print, release, and go on with the next row.
        CError* e = !built ? QEL_ERROR(nullptr, CString::empty(), "@qelstr_CCSVTable_writeToStream_NoMemory Out of memory for row %1.",
                                       CString::fromInt(r + 1))
                    : line.isWide() ? stream.writeTextUTF8(line.data32(), false)
                                    : stream.writeTextUTF8(line.cstr(), false);
        if (e) {
            CError::print(e);
            CError::release(e);
            whole = false;
        }
    }
    return whole;
}

void CCSVTable::removeLastRow()
{
    // The table must not be empty. The pointer is fetched before its slot is removed, since the
    // row is destroyed through it afterwards.
    CStringArray* r = static_cast<CStringArray*>(m_rows.last());
    m_rows.removeAt(m_rows.count() - 1);
    r->~CStringArray();
    CMemPool::free(r);
}

}  // namespace qel
