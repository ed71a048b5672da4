#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/CConsole.h"
#include "Core/CError.h"

using namespace qel;

namespace {

// Keeps the low byte of each character, so it suits narrow texts only. The wide test looks at
// single characters instead.
std::string plain(const CString& s)
{
    std::string out;
    for (int i = 0; i < s.length(); ++i) out += char(s.charAt(i));
    return out;
}

// The word starting with '@', up to the first blank, is an identifier that doesn't appear in the
// finished text; %1 to %3 take the arguments by number.
const char* kSkipEof =
    "@qelstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping "
    "(pos %1, count %2, size %3).";

// Records what the console sends to its sink. Clears are counted apart, since an empty list alone
// can't tell a clear from no output.
class CaptureSink : public CConsole {
public:
    void clear() override { lines.clear(); ++clears; }
    void writeLine(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
    int clears = 0;
};

}  // namespace

TEST(CError, RecordGrowsOneLocationLinePerLevel)
{
    CError* e = CError::add(nullptr, "Sources/Core/CMemoryReader", 41, "plugin.modMain", kSkipEof,
                            "10", "4", "12");
    ASSERT_EQ(e->lines().count(), 2);
    EXPECT_EQ(plain(e->lines()[0]),
              "Premature end of memory resource while skipping (pos 10, count 4, size 12).");
    EXPECT_EQ(plain(e->lines()[1]), "Sources/Core/CMemoryReader( 41 ) // plugin.modMain");

    // Appending returns the same record. With an empty object name the location line ends after
    // the bracket, without the slashes.
    EXPECT_EQ(CError::add(e, "Sources/Core/CResourceReader", 57, "", ""), e);
    ASSERT_EQ(e->lines().count(), 3);
    EXPECT_EQ(plain(e->lines()[2]), "Sources/Core/CResourceReader( 57 )");

    EXPECT_EQ(plain(CError::getText(e)),
              "Premature end of memory resource while skipping (pos 10, count 4, size 12).\n"
              "Sources/Core/CMemoryReader( 41 ) // plugin.modMain\n"
              "Sources/Core/CResourceReader( 57 )\n");
    CError::release(e);
}

TEST(CError, EmptyMessageStillLeavesLineZero)
{
    // The empty message still takes its place, so locations start at index 1 in any record made
    // this way.
    CError* e = CError::add(nullptr, "Sources/Core/CObject", 9, "", "");
    ASSERT_EQ(e->lines().count(), 2);
    EXPECT_EQ(plain(e->lines()[0]), "");
    EXPECT_EQ(plain(e->lines()[1]), "Sources/Core/CObject( 9 )");
    CError::release(e);
}

TEST(CError, MacrosCarryThisFilesPath)
{
    // The macros record the line they stand on, and the expectations use this line and the one two
    // below. Putting anything between here and the QEL_PASS call breaks the test, as does renaming
    // the file, whose path is part of the text.
    CError* e = QEL_ERROR(nullptr, "a.b", "@qelstr_X_y_Z Failed %1.", "here");
    const int line = __LINE__ - 1;
    e = QEL_PASS(e, CString::empty());
    ASSERT_EQ(e->lines().count(), 3);
    EXPECT_EQ(plain(e->lines()[0]), "Failed here.");
    EXPECT_EQ(plain(e->lines()[1]), "Tests/Core/CErrorTest( " + std::to_string(line) + " ) // a.b");
    EXPECT_EQ(plain(e->lines()[2]), "Tests/Core/CErrorTest( " + std::to_string(line + 2) + " )");
    CError::release(e);
}

TEST(CError, FormatsMessageTexts)
{
    struct Case {
        const char* message;
        const char* expected;
    } cases[] = {
        {"100%% at %2", "100% at B"},
        {"%1%3%9 end", "AC end"},          // %9 has no argument: nothing inserted
        {"drop %x both", "drop  both"},     // '%' before another character drops both
        {"cut at end %", "cut at end "},
        {"@noblank%1", "@noblankA"},        // '@' without a blank is formatted whole
        {"@qelstr_A_b_C  two blanks", " two blanks"},
        {"plain text", "plain text"},
    };
    // Each message gets the same arguments A, B and C. In "%1%3%9 end", %1 gives A, %3 gives C and
    // %9 gives nothing, so "AC end" remains. With two blanks after the identifier, only the first
    // is removed.
    for (const Case& c : cases) {
        CError* e = CError::add(nullptr, "p", 1, "", c.message, "A", "B", "C");
        EXPECT_EQ(plain(e->message()), c.expected) << c.message;
        CError::release(e);
    }

    // The array holds the address of the string, so the string has to live until the formatting is
    // done. With a single argument, %2 inserts nothing.
    CPtrArray one;
    CString a("x");
    one.append(&a);
    EXPECT_EQ(plain(CError::formatMessageText("100%% at %2", one)), "100% at ");
}

TEST(CError, WideArgumentsWidenTheMessage)
{
    CString wide("w");
    wide.appendCodePoint(0x20AC);
    CError* e = CError::add(nullptr, "p", 1, "", "@qelstr_A_b_C cost %1", wide);
    EXPECT_TRUE(e->message().isWide());
    // "cost " has 5 characters and the argument 2, which puts the wide one at index 6.
    EXPECT_EQ(e->message().length(), 7);
    EXPECT_EQ(e->message().charAt(6), 0x20ACu);
    CError::release(e);
}

TEST(CError, TakeTextFreesTheRecord)
{
    CString text("old");
    // No record means no error: the result is false and the old text is emptied.
    EXPECT_FALSE(CError::takeText(nullptr, text, true));
    EXPECT_EQ(text.length(), 0);

    CError* e = CError::add(nullptr, "p", 3, "n", "@qelstr_A_b_C first");
    EXPECT_TRUE(CError::takeText(e, text, false));
    EXPECT_EQ(plain(text), "first\n");

    // The record is gone after takeText, so the variant with locations needs a new one.
    e = CError::add(nullptr, "p", 3, "n", "@qelstr_A_b_C first");
    EXPECT_TRUE(CError::takeText(e, text, true));
    EXPECT_EQ(plain(text), "first\np( 3 ) // n\n");
}

// The record a failure gets when none of its own can be had: passed up and handed over as any
// record, it stays the one shared record that says so, and no release frees it.
TEST(CError, TheOutOfMemoryRecordIsSharedAndNeverFreed)
{
    CError* shared = CError::outOfMemory();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(CError::outOfMemory(), shared);
    CError* passed = QEL_PASS(QEL_ERROR(shared, CString("n"), "@qelstr_A_b_C more"), CString("m"));
    EXPECT_EQ(passed, shared);
    // The text below comes without any stored line, so reporting lack of memory doesn't depend on
    // adding to the record.
    EXPECT_EQ(shared->lines().count(), 0) << "nothing is added to it";
    EXPECT_EQ(plain(CError::getText(shared)), "Out of memory.\n");
    CString text;
    EXPECT_TRUE(CError::takeText(shared, text, true));
    EXPECT_EQ(plain(text), "Out of memory.\n");
    CError::release(shared);
    CError::report(shared);
    EXPECT_EQ(plain(CError::getText(CError::outOfMemory())), "Out of memory.\n") << "still there after its releases";
}

TEST(CConsole, SinkAndLogFile)
{
    // Nothing installed, no path: printing does nothing and must not fail.
    CConsole::print("dropped", true);

    CaptureSink sink;
    CConsole::setSink(&sink);
    CError* e = CError::add(nullptr, "p", 5, "", "@qelstr_A_b_C oops");
    // Each line of the record reaches the sink as its own call. Printing doesn't use up the
    // record, so it is released separately.
    CError::print(e);
    CError::release(e);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"oops", "p( 5 )"}));

    char path[] = "/tmp/qel-log-XXXXXX";
    // Used only to obtain an unused name; the descriptor is closed because the log opens the path
    // itself.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    CConsole::setLogPath(path);
    CConsole::print("one", true);
    CConsole::print("two", true);
    CConsole::restart();  // the next line starts a new file
    CConsole::print("three", true);
    CConsole::setLogPath("");
    CConsole::setSink(nullptr);
    EXPECT_EQ(sink.clears, 1);

    FILE* f = std::fopen(path, "rb");
    ASSERT_TRUE(f);
    // Room for more than the 14 bytes that all three lines would take, so "one" and "two" would be
    // seen had the restart not dropped them.
    char buf[64] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::remove(path);
    EXPECT_EQ(std::string(buf, n), "three\n");
}

TEST(CConsole, LongLinesAreCutAt1023Bytes)
{
    CaptureSink sink;
    CConsole::setSink(&sink);
    CError* e = CError::add(nullptr, "p", 1, "", CString(std::string(3000, 'x').c_str()));
    CError::print(e);
    CError::release(e);
    // Uninstalled before the fatal check, which would otherwise leave the console pointing at a
    // destroyed local.
    CConsole::setSink(nullptr);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0].size(), 1023u);
}
