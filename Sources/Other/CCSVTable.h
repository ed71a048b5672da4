// A table of text rows read from and written as CSV: ',' or ';' between fields, double
// quotes, '#' comments, trimmed fields; written with ';', CR LF and UTF-8. Import and
// export format for tabular data. A table belongs to one thread at a time.
#pragma once

#include "Core/CArray.h"
#include "Core/CStringArray.h"

namespace qel {

class CError;
class COutputStream;
class CString;

class CCSVTable {
public:
    CCSVTable() = default;
    CCSVTable(const CCSVTable&) = delete;
    CCSVTable& operator=(const CCSVTable&) = delete;
    ~CCSVTable();

    // Appends one row per line of the file (read as 8-bit text) to the rows already
    // held; a failure (running out of memory, or a line longer than the line reader's
    // bound, among them) keeps the rows read before it.
    CError* readFromFile(const CString& path);
    // A new empty row at the end, for the caller to fill; null when out of memory.
    CStringArray* addRow();
    // Orders the rows by the numeric value of a column (0 for a missing field or text
    // that is no number); rows with equal keys keep their order.
    void sortByColumn(int32_t column, bool ascending);
    // All rows as CSV text. A failing write is logged and the next row is tried; false when a
    // row was not written (a row that did not fit in memory is logged and left out too).
    bool writeToStream(COutputStream& stream) const;

    int rowCount() const { return m_rows.count(); }
    CStringArray& row(int i) { return *static_cast<CStringArray*>(m_rows[i]); }
    const CStringArray& row(int i) const { return *static_cast<const CStringArray*>(m_rows[i]); }

    // The fields of one CSV line (without its line feed) as a row; false when out of memory
    // (the row then holds the fields before the one that did not fit).
    static bool parseLine(const CString& line, CStringArray& row);

private:
    void removeLastRow();

    CPtrArray m_rows;
};

}  // namespace qel
