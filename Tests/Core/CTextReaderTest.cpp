/*
 * Tests a text reader at several levels: fetchChar hands out decoded characters with their line
 * and column, readChar also removes comments and resolves escapes, and parseId and parseStr
 * collect whole names and strings. Fixture writes the given bytes to a temporary file, opens it
 * with CFileReader and then opens the CTextReader on that file, in this order. The character 0
 * marks the end of the text. Line breaks in the text are dropped by default, which keepLineBreaks
 * changes. The syntax errors expected here end in the position that where rebuilds.
 */
#include "Core/CTextReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Core/CFileReader.h"
#include "StreamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

std::string readerPath(const std::string& name)
{
    return ::testing::TempDir() + "qel_textreader_" + std::to_string(getpid()) + "_" + name;
}

// Cuts each character to one 16-bit unit and makes no surrogate pairs, so the text must stay below
// U+10000: U+1F3B5 would come out as 0xF3B5.
std::string utf16(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        const uint16_t u = uint16_t(c);
        out.append(reinterpret_cast<const char*>(&u), 2);
    }
    return out;
}

std::string utf32(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        const uint32_t u = uint32_t(c);
        out.append(reinterpret_cast<const char*>(&u), 4);
    }
    return out;
}

// A reader over a temporary file holding the given bytes.
class Fixture {
public:
    // Failures are reported with EXPECT, as gtest's ASSERT macros return from the function and
    // cannot be used in a constructor; after a failed open the test runs on. Fixtures with the
    // default name share one path, so two of them must not exist at the same time.
    Fixture(const std::string& bytes, bool noComments = false, int32_t encoding = CTextReader::kEncodingUTF8,
            const char* name = "input.txt")
        : path(readerPath(name))
    {
        writeFile(path, bytes);
        CError* e = file.open(CString(path.c_str()));
        EXPECT_EQ(takeMessage(e), "");
        EXPECT_EQ(takeMessage(reader.open(file, noComments, encoding)), "");
    }
    ~Fixture() { std::remove(path.c_str()); }

    // Line breaks handed out, as the line-oriented user reads.
    void keepLineBreaks()
    {
        // Called before the first character is fetched. The text "a\nb" then reads as a, line
        // feed, b instead of a, b.
        reader.dropNextLineBreak = false;
        reader.lineBreakDefault = false;
    }
    // Collects raw characters, so comments and escapes come out as written. A zero in the text
    // ends the loop just like the real end.
    std::u32string fetchAll()
    {
        std::u32string out;
        for (int32_t c = reader.fetchChar(); c != 0; c = reader.fetchChar()) out.push_back(char32_t(c));
        return out;
    }
    // readChar until the end; an error's message is returned after the text read so far.
    std::u32string readAll(std::string* error = nullptr)
    {
        std::u32string out;
        for (;;) {
            int32_t c = 0;
            if (CError* e = reader.readChar(c)) {
                if (error) *error = takeMessage(e);
                else CError::release(e);
                return out;
            }
            if (c == 0) return out;
            out.push_back(char32_t(c));
        }
    }
    std::string where(int line, int pos) const
    {
        return "(file '" + path + "', line " + std::to_string(line) + ", pos " + std::to_string(pos) + ").";
    }

    std::string path;
    CFileReader file;
    CTextReader reader;
};

}  // namespace

TEST(CTextReaderTest, FourEncodings)
{
    // In UTF-8 a stray byte is skipped and reading goes on, while a sequence cut off by the end of
    // the file finishes the text: after "ab" the bytes E2 82 lack their third. An unknown encoding
    // number means 16-bit here. Literals are split after hex escapes, since a following b or c
    // would be taken as one more hex digit.
    const struct {
        const char* name;
        int32_t encoding;
        std::string bytes;
        std::u32string expected;
    } cases[] = {
        {"UTF-8", CTextReader::kEncodingUTF8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5!", U"A\u00E9\u20AC\U0001F3B5!"},
        {"UTF-8 stray bytes skipped", CTextReader::kEncodingUTF8, "a\x80\xBF" "b\xF8\xFF" "c", U"abc"},
        {"UTF-8 cut sequence ends the text", CTextReader::kEncodingUTF8, "ab\xE2\x82", U"ab"},
        {"UTF-8 zero ends the text", CTextReader::kEncodingUTF8, std::string("ab\0cd", 5), U"ab"},
        {"UTF-8 byte-order mark is a character", CTextReader::kEncodingUTF8, "\xEF\xBB\xBFx", U"\uFEFFx"},
        {"8-bit", CTextReader::kEncoding8, "A\xE9\xFF", U"A\u00E9\u00FF"},
        {"16-bit, odd byte dropped", CTextReader::kEncoding16, utf16(U"A\u00E9\u20AC\uFFFD") + "x",
         U"A\u00E9\u20AC\uFFFD"},
        {"16-bit for any other number", 7, utf16(U"hi"), U"hi"},
        {"32-bit, partial unit dropped", CTextReader::kEncoding32, utf32(U"A\U0001F3B5") + "xyz", U"A\U0001F3B5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.bytes, false, c.encoding);
        EXPECT_EQ(f.fetchAll(), c.expected);
        EXPECT_EQ(f.reader.fetchChar(), 0) << "the end repeats";
    }
}

TEST(CTextReaderTest, RawCharactersLinesAndColumns)
{
    struct Char {
        char32_t c;
        int line;
        int column;
    };
    // Columns count from 1 and tab stops lie four apart. A tab reports the last column it fills:
    // after a single character that is 4, from column 5 it is 8. Dropped characters still take up
    // columns, so in "a\r\nb" the line feed is at 3, and after two blanks x is at 3. A line feed
    // belongs to the line it ends.
    const struct {
        const char* name;
        std::string text;
        bool keepBreaks;
        std::vector<Char> expected;
    } cases[] = {
        {"line breaks dropped by default", "a\nb", false, {{'a', 1, 1}, {'b', 2, 1}}},
        {"line breaks kept", "a\nb", true, {{'a', 1, 1}, {'\n', 1, 2}, {'b', 2, 1}}},
        {"carriage returns vanish", "a\r\nb\rc", true, {{'a', 1, 1}, {'\n', 1, 3}, {'b', 2, 1}, {'c', 2, 3}}},
        {"indentation dropped", "  x", false, {{'x', 1, 3}}},
        {"inner blanks kept", "a  x", false, {{'a', 1, 1}, {' ', 1, 2}, {' ', 1, 3}, {'x', 1, 4}}},
        {"tab after a character", "a\tb", false, {{'a', 1, 1}, {'\t', 1, 4}, {'b', 1, 5}}},
        {"tab at column 5", "abcd\te", false, {{'a', 1, 1}, {'b', 1, 2}, {'c', 1, 3}, {'d', 1, 4}, {'\t', 1, 8}, {'e', 1, 9}}},
        {"indenting tab dropped", "\t x\n\ty", true, {{'x', 1, 6}, {'\n', 1, 7}, {'y', 2, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.text);
        if (c.keepBreaks) f.keepLineBreaks();
        for (const Char& e : c.expected) {
            EXPECT_EQ(f.reader.fetchChar(), int32_t(e.c));
            EXPECT_EQ(f.reader.line(), e.line);
            EXPECT_EQ(f.reader.column(), e.column);
        }
        EXPECT_EQ(f.reader.fetchChar(), 0);
    }
}

TEST(CTextReaderTest, PushBackRestoresPosition)
{
    Fixture f("ab\ncd");
    f.keepLineBreaks();
    EXPECT_EQ(f.reader.fetchChar(), 'a');
    EXPECT_EQ(f.reader.fetchChar(), 'b');
    // The last character pushed comes out first, so b goes back before a. The position is passed
    // along because the reader reports it again when the character is fetched.
    f.reader.pushBack('b', 1, 2);
    f.reader.pushBack('a', 1, 1);
    EXPECT_EQ(f.reader.fetchChar(), 'a');
    EXPECT_EQ(f.reader.column(), 1);
    EXPECT_EQ(f.reader.fetchChar(), 'b');
    EXPECT_EQ(f.reader.column(), 2);
    EXPECT_EQ(f.reader.fetchChar(), '\n');
    EXPECT_EQ(f.reader.fetchChar(), 'c');
    EXPECT_EQ(f.reader.line(), 2);
    EXPECT_EQ(f.reader.column(), 1);
}

TEST(CTextReaderTest, CommentsAndEscapes)
{
    const struct {
        const char* name;
        std::string text;
        std::u32string expected;
        bool noComments;
    } cases[] = {
        {"line comment takes its line break", "a// note\nb", U"ab", false},
        {"empty line comment", "a//\nb", U"ab", false},
        {"comment at the end", "a// note", U"a", false},
        {"lone slash", "a/b", U"a/b", false},
        {"block comment", "a/* x\ny */b", U"ab", false},
        {"block closed by two stars", "a/* x **/b", U"ab", false},
        {"blanks after a block comment dropped", "a/* x */   b", U"ab", false},
        {"comments off", "a//b/*c", U"a//b/*c", true},
        {"directive line dropped by default", "a//$ set x\nb", U"ab", false},
        {"escape u", "\\u0041", U"A", false},
        {"escape U", "\\U0001F3B5.", U"\U0001F3B5.", false},
        {"escape x stops at a non-digit", "\\x41g", U"Ag", false},
        {"hex digits either case", "\\xaA\\xAa", U"\u00AA\u00AA", false},
        {"named escapes", "\\b\\n\\r\\t", U"\b\n\r\t", false},
        {"other characters stand for themselves", "\\q\\\\\\\"\\/", U"q\\\"/", false},
        {"escaped slash starts no comment", "\\//x", U"//x", false},
        {"continuation drops the next line break", "a\\\nb\nc", U"abc", false},
    };
    for (const auto& c : cases) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? " (line breaks kept)" : ""));
            Fixture f(c.text, c.noComments);
            if (keep) f.keepLineBreaks();
            // The comments take their line breaks with them, so both modes read the same.
            std::string error;
            EXPECT_EQ(f.readAll(&error), c.expected);
            EXPECT_EQ(error, "");
        }
    }
}

TEST(CTextReaderTest, SlashAndEscapePositions)
{
    Fixture f("a/b\\qc");
    int32_t c = 0;
    // A lone slash can be told from a comment by the character after it, yet its own column, 2,
    // has to be reported. An escape is reported at its last character: the backslash is in column
    // 4 and q in 5.
    const struct {
        int32_t ch;
        int column;
        bool escape;
    } steps[] = {{'a', 1, false}, {'/', 2, false}, {'b', 3, false}, {'q', 5, true}, {'c', 6, false}};
    for (const auto& s : steps) {
        ASSERT_EQ(f.reader.readChar(c), nullptr);
        EXPECT_EQ(c, s.ch);
        EXPECT_EQ(f.reader.column(), s.column);
        EXPECT_EQ(f.reader.lastFromEscape(), s.escape);
    }
}

TEST(CTextReaderTest, ReadCharErrors)
{
    const struct {
        const char* name;
        std::string text;
        std::string message;
        int line;
        int pos;
    } cases[] = {
        {"unfinished comment", "ab\n  /* open\nstill", "Unfinished comment ", 2, 3},
        {"backslash at the end", "ab\\", "Premature end of file ", 1, 3},
        {"bad digit in \\u", "x\\u00G1", "Invalid hexadecimal value ", 1, 2},
        {"too few digits in \\U", "\\U1234", "Invalid hexadecimal value ", 1, 1},
        {"no digit after \\x", "\\xg", "Empty hexadecimal value ", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.text);
        std::string error;
        f.readAll(&error);
        EXPECT_EQ(error, c.message + f.where(c.line, c.pos));
    }
}

namespace {

// Records what follows each "//$" up to the end of the line.
class DirectiveReader : public CTextReader {
public:
    std::vector<std::u32string> directives;

protected:
    CError* readDirective() override
    {
        std::u32string text;
        // The "//$" is already consumed, so the recorded text starts right after the dollar sign.
        // fetchChar, unlike readChar, leaves comment marks and escapes as written. The loop relies
        // on getting the line break here, though the reader drops breaks by default; without it
        // the next line would join the directive.
        for (int32_t c = fetchChar(); c != 0 && c != '\n'; c = fetchChar()) text.push_back(char32_t(c));
        directives.push_back(text);
        return nullptr;
    }
};

}  // namespace

TEST(CTextReaderTest, DirectiveLinesReachTheOverride)
{
    for (bool noComments : {false, true}) {
        SCOPED_TRACE(noComments);
        const std::string path = readerPath("directive.txt");
        writeFile(path, "a\n//$ define x /* not a comment */\nb //$y\nc");
        CFileReader file;
        ASSERT_EQ(takeMessage(file.open(CString(path.c_str()))), "");
        DirectiveReader reader;
        ASSERT_EQ(takeMessage(reader.open(file, noComments, CTextReader::kEncodingUTF8)), "");
        std::u32string text;
        // c starts as 1 just to enter the loop; readChar sets it to 0 at the end.
        for (int32_t c = 1; c != 0;) {
            ASSERT_EQ(reader.readChar(c), nullptr);
            if (c) text.push_back(char32_t(c));
        }
        // With comments off, "//$" is ordinary text and the override is not called. The line
        // breaks are still dropped, which joins y and c.
        if (noComments) {
            EXPECT_TRUE(reader.directives.empty());
            EXPECT_EQ(text, U"a//$ define x /* not a comment */b //$yc");
        } else {
            EXPECT_EQ(reader.directives, (std::vector<std::u32string>{U" define x /* not a comment */", U"y"}));
            EXPECT_EQ(text, U"ab c");
        }
        std::remove(path.c_str());
    }
}

TEST(CTextReaderTest, Identifiers)
{
    // On success pos is the column of the first letter, so two leading blanks make it 3. In the
    // message for "1abc", 49 is the character code of the digit 1.
    const struct {
        const char* name;
        std::string text;
        std::string id;      // empty: an error is expected
        std::string rest;    // characters read next
        std::string message; // with the position appended
        int pos;
    } cases[] = {
        {"letters, underscore, digits", "  abc_1 =", "abc_1", " =", "", 3},
        {"extra characters", "a-b.c+", "a-b.c", "+", "", 1},
        {"line break ends it", "name\nnext", "name", "next", "", 1},
        {"comment ends it", "name/* c */=", "name", "=", "", 1},
        {"digit first", "1abc", "", "", "Invalid character '49' encountered ", 1},
        {"punctuation first", "=x", "", "", "Premature end of file ", 1},
        {"end first", "   ", "", "", "Premature end of file ", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.text);
        CString id;
        CTextPos pos;
        // The last two arguments are extra characters allowed inside the name: "a-b.c+" stops at
        // the plus sign, which stays unread, as the rest shows.
        CError* e = f.reader.parseId(id, &pos, '-', '.');
        if (c.id.empty()) {
            EXPECT_EQ(takeMessage(e), c.message + f.where(1, c.pos));
            continue;
        }
        ASSERT_EQ(takeMessage(e), "");
        EXPECT_EQ(utf8(id), c.id);
        EXPECT_EQ(pos.line, 1);
        EXPECT_EQ(pos.column, c.pos);
        // pos.name points at the reader's own name instead of a copy, so a position must not
        // outlive its reader.
        EXPECT_EQ(pos.name, &f.reader.name());
        std::u32string rest = f.readAll();
        EXPECT_EQ(std::string(rest.begin(), rest.end()), c.rest);
    }
}

TEST(CTextReaderTest, Strings)
{
    // Parts join when they use the same quote character: after 'ab' the "cd" is left unread,
    // quotes included. Inside quotes escapes are resolved but comment marks are text. On success
    // line and pos give the start of the first part, on failure the place where reading stopped:
    // the line break in column 4, or the last character, in column 3, when the text ends.
    const struct {
        const char* name;
        std::string text;
        bool allowUnquoted;
        std::string value;   // UTF-8
        std::string rest;
        std::string message; // non-empty: the error expected
        int line;
        int pos;
    } cases[] = {
        {"two parts joined", "\"ab\" \"cd\";", false, "abcd", ";", "", 1, 1},
        {"parts across lines and comments", "\"ab\"\n // c\n  \"cd\"", false, "abcd", "", "", 1, 1},
        {"other quote ends the string", "'ab' \"cd\"", false, "ab", "\"cd\"", "", 1, 1},
        {"single quotes", "  'it\"s'", false, "it\"s", "", "", 1, 3},
        {"escapes inside", "\"a\\\"b\\u00e9\\n\"", false, "a\"b\xC3\xA9\n", "", "", 1, 1},
        {"comment markers inside", "\"a//b/*c\"", false, "a//b/*c", "", "", 1, 1},
        {"wide text", "\"\\u20AC1\"", false, "\xE2\x82\xAC" "1", "", "", 1, 1},
        {"unquoted word", "ab-12_x;", true, "ab-12_x", ";", "", 1, 1},
        {"unquoted not allowed", "ab-12_x;", false, "", "", "String's starting quote expected ", 1, 1},
        {"line break inside", "\"ab\ncd\"", false, "", "", "Unfinished line when reading string ", 1, 4},
        {"end inside quotes", "\"ab", false, "", "", "Premature end of file when reading string ", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.text);
        CString value;
        CTextPos pos;
        CError* e = f.reader.parseStr(value, &pos, c.allowUnquoted);
        if (!c.message.empty()) {
            EXPECT_EQ(takeMessage(e), c.message + f.where(c.line, c.pos));
            continue;
        }
        ASSERT_EQ(takeMessage(e), "");
        EXPECT_EQ(utf8(value), c.value);
        EXPECT_EQ(pos.line, c.line);
        EXPECT_EQ(pos.column, c.pos);
        std::u32string rest = f.readAll();
        EXPECT_EQ(std::string(rest.begin(), rest.end()), c.rest);
    }
}

TEST(CTextReaderTest, OpenReadsFromTheFilePositionAndPassesFileErrors)
{
    const std::string path = readerPath("position.txt");
    writeFile(path, "skip:rest");
    CFileReader file;
    ASSERT_EQ(takeMessage(file.open(CString(path.c_str()))), "");
    char head[5];
    // Moves the file position past the five bytes of "skip:", so the reader must start at offset 5
    // rather than at the beginning.
    ASSERT_EQ(takeMessage(file.read(head, 5)), "");
    CTextReader reader;
    ASSERT_EQ(takeMessage(reader.open(file, false, CTextReader::kEncoding8)), "");
    std::u32string text;
    for (int32_t c = reader.fetchChar(); c != 0; c = reader.fetchChar()) text.push_back(char32_t(c));
    EXPECT_EQ(text, U"rest");
    EXPECT_EQ(utf8(reader.name()), path);
    std::remove(path.c_str());

    CFileReader closed;  // never opened: the size query fails
    CError* e = reader.open(closed, false, CTextReader::kEncodingUTF8);
    ASSERT_NE(e, nullptr);
    // Looks at the last line before e is handed to takeMessage; rfind from position 0 tests for a
    // prefix.
    EXPECT_EQ(utf8(e->lines()[e->lines().count() - 1]).rfind("Sources/Core/CTextReader(", 0), 0u);
    EXPECT_NE(takeMessage(e).find("size"), std::string::npos);
}
