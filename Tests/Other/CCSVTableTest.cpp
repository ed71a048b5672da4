/*
 * Checks a table of text rows that is read from a file, sorted by a column and written to a
 * stream. Helpers turn tables into plain vectors of UTF-8 strings and back, so that expected and
 * actual rows compare directly. Reading goes through real temporary files, while writing goes to
 * memory, or to a stream that refuses one write. The last test makes pool allocations fail on
 * purpose and checks that only whole rows survive.
 */
#include "Other/CCSVTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../Core/CObjectTestSupport.h"
#include "../Core/StreamTestSupport.h"
#include "Core/CConsole.h"
#include "Core/CMemPool.h"
#include "Core/CTextReaderLine.h"

using namespace qel;
using namespace qeltest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The process id keeps test processes that run at the same time from using each other's files.
std::string csvPath(const std::string& name)
{
    return ::testing::TempDir() + "qel_csv_" + std::to_string(getpid()) + "_" + name;
}

// Fields as UTF-8 (an 8-bit character above 127 becomes two bytes).
Rows rowsOf(const CCSVTable& table)
{
    Rows rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        std::vector<std::string> fields;
        for (int i = 0; i < table.row(r).count(); ++i) fields.push_back(utf8(table.row(r)[i]));
        rows.push_back(fields);
    }
    return rows;
}

// Adds to the rows already there. The ASSERT leaves only this helper, so a caller goes on after a
// failure here.
void fill(CCSVTable& table, const Rows& rows)
{
    for (const auto& r : rows) {
        CStringArray* row = table.addRow();
        ASSERT_NE(row, nullptr);
        for (const auto& f : r) row->add(CString(f.c_str()));
    }
}

// Goes through a real file, since the table reads by path. The file is removed before the rows are
// compared, so a mismatch leaves nothing behind.
Rows readText(const std::string& text)
{
    const std::string path = csvPath("read.csv");
    writeFile(path, text);
    CCSVTable table;
    EXPECT_EQ(takeMessage(table.readFromFile(CString(path.c_str()))), "");
    std::remove(path.c_str());
    return rowsOf(table);
}

// Drops the result of writeToStream; a failed write shows only as text that is absent.
std::string written(const CCSVTable& table)
{
    VectorOutput out;
    table.writeToStream(out);
    return std::string(out.bytes.begin(), out.bytes.end());
}

}  // namespace

TEST(CCSVTableTest, LinesToFields)
{
    const struct {
        const char* name;
        std::string line;
        std::vector<std::string> fields;
    } cases[] = {
        {"comma and semicolon, trimmed", " a ,b;\tc ", {"a", "b", "c"}},
        {"quoted separators and hash", "\"x,y;z#\";2", {"x,y;z#", "2"}},
        {"doubled quote", "\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"quotes inside a field", "ab\"c;d\"e", {"abc;de"}},
        {"comment drops the rest", "1;2 # three;four", {"1", "2"}},
        {"empty line", "", {""}},
        {"only a comment", "# header", {""}},
        {"empty fields", ";;", {"", "", ""}},
        {"quoted blanks trimmed at the ends", "\" a \"", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStringArray row;
        // The line arrives without its line feed. It gives at least one field: an empty line, or
        // one with nothing but a comment, becomes a single empty field.
        CCSVTable::parseLine(CString(c.line.c_str()), row);
        std::vector<std::string> got;
        for (int i = 0; i < row.count(); ++i) got.push_back(utf8(row[i]));
        EXPECT_EQ(got, c.fields);
    }
}

TEST(CCSVTableTest, ReadFromFile)
{
    // Blank and comment lines stay as rows with one empty field, so row numbers match line
    // numbers. A final line feed starts no further row, and an empty file gives none.
    const struct {
        const char* name;
        std::string text;
        Rows rows;
    } cases[] = {
        {"lines, CR LF, comments", "# freq;gain\r\n100; 1.5\r\n\r\n200,\"-3\"\n", {{""}, {"100", "1.5"}, {""}, {"200", "-3"}}},
        {"carriage return inside a line", "a\rb;c\n", {{"ab", "c"}}},
        {"8-bit bytes", "caf\xE9;x\n", {{"caf\xC3\xA9", "x"}}},
        // The last row stays even without a line feed after it.
        {"last line without line break", "1;2\n3;4", {{"1", "2"}, {"3", "4"}}},
        {"single line without line break", "only", {{"only"}}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readText(c.text), c.rows);
    }
}

TEST(CCSVTableTest, ReadAppendsAndKeepsRowsOnFailure)
{
    CCSVTable table;
    fill(table, {{"kept"}});
    const std::string path = csvPath("append.csv");
    writeFile(path, "a;b\n");
    ASSERT_EQ(takeMessage(table.readFromFile(CString(path.c_str()))), "");
    std::remove(path.c_str());

    const std::string missing = csvPath("missing.csv");
    CError* e = table.readFromFile(CString(missing.c_str()));
    ASSERT_NE(e, nullptr);
    // rfind with start 0 can match only at the beginning, so this tests that the last line of the
    // error starts with the source file that raised it.
    EXPECT_EQ(utf8(e->lines()[e->lines().count() - 1]).rfind("Sources/Other/CCSVTable(", 0), 0u);
    // Error 2 is ENOENT, no such file.
    EXPECT_EQ(takeMessage(e), "Unable to open file '" + missing + "' for reading (error 2).");
    EXPECT_EQ(rowsOf(table), (Rows{{"kept"}, {"a", "b"}}));

    // A line without end is refused once it is longer than any line of a table, not held whole.
    const std::string endless = csvPath("endless.csv");
    // One character more than the limit. The short line before it is complete and must stay in the
    // table although the read as a whole fails.
    writeFile(endless, "c\n" + std::string(size_t(CTextReaderLine::kDefaultMaxLineLength) + 1, ';'));
    EXPECT_EQ(takeMessage(table.readFromFile(CString(endless.c_str()))), "A line is longer than 1048576 characters.");
    EXPECT_EQ(rowsOf(table), (Rows{{"kept"}, {"a", "b"}, {"c"}}));
    std::remove(endless.c_str());
}

TEST(CCSVTableTest, SortByNumericColumn)
{
    // The fields are added directly, not parsed, so the comma in "-1,5" does not split it. The two
    // rows with key 2 and the two with key 0 show whether the sort is stable.
    const Rows rows = {{"x", "10"}, {"y", "2"}, {"z", "word"}, {"short"}, {"w", "-1,5"}, {"v", "2"}};
    const struct {
        const char* name;
        int32_t column;
        bool ascending;
        Rows expected;
    } cases[] = {
        // A word and a missing field count as 0; equal keys keep their order.
        {"ascending", 1, true, {{"w", "-1,5"}, {"z", "word"}, {"short"}, {"y", "2"}, {"v", "2"}, {"x", "10"}}},
        {"descending", 1, false, {{"x", "10"}, {"y", "2"}, {"v", "2"}, {"z", "word"}, {"short"}, {"w", "-1,5"}}},
        {"column beyond every row", 5, true, rows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCSVTable table;
        fill(table, rows);
        table.sortByColumn(c.column, c.ascending);
        EXPECT_EQ(rowsOf(table), c.expected);
    }
    // Sorting a table without rows must do nothing.
    CCSVTable empty;
    empty.sortByColumn(0, true);
    EXPECT_EQ(empty.rowCount(), 0);
}

TEST(CCSVTableTest, WriteQuotesOnlyWhereNeeded)
{
    CCSVTable table;
    // A separator, a quote or a hash puts a field in quotes; a leading blank or a line break does
    // not. The row without fields is written as a bare line end.
    fill(table, {{"a", "b;c", "d\"e", ""}, {" lead", "x,y", "#", "line\nbreak"}, {}});
    CStringArray& wide = *table.addRow();
    wide.add(CString("caf\xE9"));
    // The euro sign does not fit in an 8-bit character, so this field also tests quoting and UTF-8
    // output for wider text.
    CString euro;
    euro.appendCodePoint(0x20AC);
    euro.appendChars(";", 1);
    wide.add(euro);
    EXPECT_EQ(written(table),
              "a;\"b;c\";\"d\"\"e\";\r\n"
              " lead;\"x,y\";\"#\";line\nbreak\r\n"
              "\r\n"
              "caf\xC3\xA9;\"\xE2\x82\xAC;\"\r\n");
}

TEST(CCSVTableTest, WriteReadRoundTrip)
{
    // Holds only what survives both ways: no blanks at the ends of a field, which reading trims,
    // and no row without fields, which would come back with one empty field. The field of two
    // quotes is written as six, each one doubled and a pair around them.
    const Rows rows = {{"freq", "gain", "q"},        {"20", "-3.5", "0.7"},  {"x;y", "say \"hi\"", "#tag"},
                       {"", "", ""},                 {"a,b", "\"\"", "end"}, {"1e3", "single"}};
    CCSVTable table;
    fill(table, rows);
    const std::string path = csvPath("roundtrip.csv");
    writeFile(path, written(table));
    CCSVTable back;
    ASSERT_EQ(takeMessage(back.readFromFile(CString(path.c_str()))), "");
    std::remove(path.c_str());
    EXPECT_EQ(rowsOf(back), rows);
}

namespace {

// Refuses its second write only.
class SecondWriteFails : public VectorOutput {
public:
    int calls = 0;
    CError* write(const void* src, int32_t n) override
    {
        // The refused bytes are not stored, and from the third call on writes succeed again.
        if (++calls == 2)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_Test_write_Fail Target refused %1 bytes.",
                             CString::fromInt(n));
        return VectorOutput::write(src, n);
    }
};

// Collects log lines.
class LogSink : public CConsole {
public:
    std::vector<std::string> lines;
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
};

}  // namespace

TEST(CCSVTableTest, WriteErrorIsLoggedAndWritingGoesOn)
{
    CCSVTable table;
    fill(table, {{"1"}, {"2"}, {"3"}});
    SecondWriteFails out;
    LogSink sink;
    // The previous sink is put back before the checks, as the local one ends with this test.
    CConsole* old = CConsole::sink();
    CConsole::setSink(&sink);
    table.writeToStream(out);
    CConsole::setSink(old);
    // Each row is one write, so the refused second call loses exactly row 2: the digit, CR and LF
    // are the 3 bytes in the message.
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), "1\r\n3\r\n");
    bool logged = false;
    for (const auto& l : sink.lines) logged |= l.find("Target refused 3 bytes.") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Without memory for a row or a field: a read keeps the rows read whole before and says so, a
// new row is refused, a line that cannot be split gives a row of the fields before it, and a
// write leaves out the row it could not build and says so.
TEST(CCSVTableTest, RunningOutOfMemoryIsReportedAndKeepsWhatWasWhole)
{
    // Fails every nth pool allocation while it lives. The destructor turns this off, so the scopes
    // around it must close before the test builds strings or rows of its own.
    struct CFailing {
        explicit CFailing(uint64_t n) { CMemPool::failEveryNthAllocation(n); }
        ~CFailing() { CMemPool::failEveryNthAllocation(0); }
    };
    const std::string path = csvPath("no-memory.csv");
    const std::string longField(300, 'x');
    writeFile(path, "1;2\n" + longField + ";4\n");
    const Rows whole = {{"kept"}, {"1", "2"}, {longField, "4"}};
    // Every nth allocation failing, n in turn: the first failure falls on each of the read's
    // allocations (the buffer, each line, each row and each field).
    int partial = 0;
    for (uint64_t n = 1; n < 40; ++n) {
        SCOPED_TRACE(n);
        CCSVTable table;
        // Filled before the faults begin, so that only the read can fail.
        fill(table, {{"kept"}});
        CError* e = nullptr;
        {
            CFailing faults(n);
            e = table.readFromFile(CString(path.c_str()));
        }
        const Rows rows = rowsOf(table);
        // A read that reports no error must have delivered everything; one that fails may stop at
        // any row, but what it leaves must be a prefix of the full result.
        if (!e) {
            EXPECT_EQ(rows, whole);
            continue;
        }
        CError::release(e);
        ASSERT_LE(rows.size(), whole.size());
        EXPECT_EQ(rows, Rows(whole.begin(), whole.begin() + long(rows.size()))) << "only whole rows";
        // Two rows mean that the kept row and the first line are there and the second line failed.
        // Without such a case the loop would not have tested a failure in the middle of a file.
        partial += rows.size() == 2 ? 1 : 0;
    }
    EXPECT_GT(partial, 0) << "some reads failed on the second row";

    CCSVTable table;
    fill(table, {{"kept"}});
    table.addRow()->add(CString(longField.c_str()));
    {
        // With n = 1 every allocation fails.
        CFailing none(1);
        EXPECT_EQ(table.addRow(), nullptr);
    }
    VectorOutput out;
    {
        CCaptureConsole log;
        CFailing none(1);
        EXPECT_FALSE(table.writeToStream(out));
    }
    // The short row could still be written without memory, while the row with the 300-character
    // field could not.
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), "kept\r\n") << "the row that did not fit is left out";
    EXPECT_EQ(rowsOf(table), (Rows{{"kept"}, {longField}}));

    CStringArray row;
    {
        CFailing none(1);
        EXPECT_FALSE(CCSVTable::parseLine(CString("a;b"), row));
    }
    EXPECT_EQ(row.count(), 0) << "no field could be had";
    std::remove(path.c_str());
}
