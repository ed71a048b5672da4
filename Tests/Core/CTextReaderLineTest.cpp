/*
 * Checks that text in UTF-8, 8-bit, 16-bit and 32-bit form is split into the right lines. The
 * tests spell out bytes or build them from UTF-32 text with encodeAs, write them to a temporary
 * file and open a CTextReaderLine on it; one test feeds the reader classes from memory instead.
 * readAll then turns the output into Line values to compare with a table. A terminator of 10 means
 * a line ended by a line feed, 0 the last piece of the data.
 */
#include "Core/CTextReaderLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "StreamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// The process id keeps test processes running side by side from overwriting each other's files;
// within one process, cases that share a name must run one after another.
std::string lineReaderPath(const std::string& name)
{
    return ::testing::TempDir() + "qel_linereader_" + std::to_string(getpid()) + "_" + name;
}

// UTF-16 units of a text, pairs of surrogates beyond the first plane.
std::u32string utf16Units(const std::u32string& text)
{
    std::u32string out;
    for (char32_t c : text) {
        if (c < 0x10000) {
            out.push_back(c);
        } else {
            // For U+1F3B5, v is 0xF3B5: its upper bits give 0xD800 + 0x3C = 0xD83C and its lower
            // ten bits 0xDC00 + 0x3B5 = 0xDFB5.
            const uint32_t v = uint32_t(c) - 0x10000;
            out.push_back(char32_t(0xD800 + (v >> 10)));
            out.push_back(char32_t(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

// Takes the same encoding numbers as open, but an unknown number means UTF-8 here and 32-bit in
// the reader. A row that tests an unknown number must therefore encode its text with 3, not with
// the number under test.
std::string encodeAs(int32_t encoding, const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        switch (encoding) {
        case CTextReaderLine::kEncoding8:
            out.push_back(char(c));
            break;
        case CTextReaderLine::kEncoding16:
            for (char32_t unit : utf16Units(std::u32string(1, c))) {
                const uint16_t u = uint16_t(unit);
                out.append(reinterpret_cast<const char*>(&u), 2);
            }
            break;
        case CTextReaderLine::kEncoding32: {
            const uint32_t u = uint32_t(c);
            out.append(reinterpret_cast<const char*>(&u), 4);
            break;
        }
        default: {
            uint8_t b[4];
            const int n = COutputStream::encodeUTF8(uint32_t(c), b);
            out.append(reinterpret_cast<const char*>(b), size_t(n));
            break;
        }
        }
    }
    return out;
}

std::u32string unitsOf(const CString& s)
{
    std::u32string out;
    for (int i = 0; i < s.length(); ++i) out.push_back(char32_t(s.charAt(i)));
    return out;
}

struct Line {
    std::u32string text;
    int32_t terminator;
    bool operator==(const Line&) const = default;
};

// Reads up to and including the line with terminator 0, so data ending in a line feed gives one
// more, empty line: "a\n" yields a with 10 and an empty text with 0. An error counts as a test
// failure and ends the reading with the lines so far.
std::vector<Line> readAll(CTextReaderLine::CLineReaderBase& reader, std::vector<bool>* wide = nullptr)
{
    std::vector<Line> lines;
    CString line;
    for (int guard = 0; guard < 100000; ++guard) {
        // Neither 10 nor 0, so a readLine that left it unset would show up in the comparison.
        int32_t terminator = -1;
        CError* e = reader.readLine(line, terminator);
        EXPECT_EQ(takeMessage(e), "");
        if (e) break;
        lines.push_back({unitsOf(line), terminator});
        if (wide) wide->push_back(line.isWide());
        if (terminator == 0) break;
    }
    return lines;
}

}  // namespace

TEST(CTextReaderLineTest, FourEncodings)
{
    // A carriage return vanishes both before a line feed and alone inside a line, where x and y
    // join instead of splitting. Two line feeds in a row give the empty third line, and the
    // missing one at the end gives "last" its terminator 0.
    const std::u32string text = U"ab\r\ncd\n\nx\ry\u00E9\nlast";
    const std::vector<Line> expected = {
        {U"ab", 10}, {U"cd", 10}, {U"", 10}, {U"xy\u00E9", 10}, {U"last", 0}};
    // The later rows fix the treatment of odd input: 0xC3 0xA9 are two characters when read as
    // 8-bit, the stray bytes 0x80 and 0xFF vanish in UTF-8, and a unit cut off by the end of the
    // file is dropped without an error.
    const struct {
        const char* name;
        int32_t encoding;
        std::string bytes;
        std::vector<Line> lines;
    } cases[] = {
        {"UTF-8", CTextReaderLine::kEncodingUTF8, encodeAs(0, text), expected},
        {"8-bit", CTextReaderLine::kEncoding8, encodeAs(1, text), expected},
        {"16-bit", CTextReaderLine::kEncoding16, encodeAs(2, text), expected},
        {"32-bit", CTextReaderLine::kEncoding32, encodeAs(3, text), expected},
        {"any other number is 32-bit", 9, encodeAs(3, text), expected},
        {"-1 is 32-bit too", -1, encodeAs(3, text), expected},
        {"8-bit reads UTF-8 bytes one by one", CTextReaderLine::kEncoding8, "\xC3\xA9\n", {{U"\u00C3\u00A9", 10}, {U"", 0}}},
        {"UTF-8 strays skipped", CTextReaderLine::kEncodingUTF8, "a\x80" "b\xFF\n", {{U"ab", 10}, {U"", 0}}},
        {"16-bit partial unit ignored", CTextReaderLine::kEncoding16, encodeAs(2, U"hi") + "x", {{U"hi", 0}}},
        {"32-bit partial unit ignored", CTextReaderLine::kEncoding32, encodeAs(3, U"hi") + "xyz", {{U"hi", 0}}},
        {"empty file", CTextReaderLine::kEncodingUTF8, "", {{U"", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = lineReaderPath("enc.txt");
        writeFile(path, c.bytes);
        CTextReaderLine reader;
        ASSERT_EQ(takeMessage(reader.open(CString(path.c_str()), c.encoding, 16384)), "");
        ASSERT_NE(reader.lineReader(), nullptr);
        EXPECT_EQ(readAll(*reader.lineReader()), c.lines);
        std::remove(path.c_str());
    }
}

TEST(CTextReaderLineTest, WideCharactersLongLinesAndSmallBuffers)
{
    // Lines of random length (beyond 80 and 120 characters, so the line storage grows),
    // with code points of every UTF-8 length; read through buffers so small that most
    // sequences straddle two fills.
    std::mt19937 rng(11);
    // The first five characters are below U+0100 and the last three are not, so the index range
    // used below decides whether a line can be wide. Encoding 1 is left out of the test for those
    // last three.
    const char32_t alphabet[] = {U'a', U'Z', U' ', U'\u00E9', U'\u00FF', U'\u0100', U'\u20AC', U'\U0001F3B5'};
    std::u32string text;
    std::vector<Line> expected;
    for (int i = 0; i < 60; ++i) {
        std::u32string line;
        const int len = int(rng() % 300);
        const bool narrow = i % 3 == 0;
        for (int k = 0; k < len; ++k) line.push_back(alphabet[rng() % (narrow ? 5 : 8)]);
        text += line + U"\n";
        expected.push_back({line, 10});
    }
    expected.push_back({U"", 0});
    for (int32_t encoding : {0, 2, 3}) {
        // 17 is a multiple of neither 2 nor 4, so a buffer of that size cannot hold a whole number
        // of 16-bit or 32-bit units.
        for (int32_t bufferSize : {16, 17, 64, 16384}) {
            SCOPED_TRACE("encoding " + std::to_string(encoding) + ", buffer " + std::to_string(bufferSize));
            const std::string path = lineReaderPath("wide.txt");
            writeFile(path, encodeAs(encoding, text));
            CTextReaderLine reader;
            ASSERT_EQ(takeMessage(reader.open(CString(path.c_str()), encoding, bufferSize)), "");
            // 16-bit units come out one by one, surrogates included.
            std::vector<Line> want = expected;
            if (encoding == 2)
                for (Line& l : want) l.text = utf16Units(l.text);
            std::vector<bool> wide;
            EXPECT_EQ(readAll(*reader.lineReader(), &wide), want);
            // readAll reuses one CString, so a line has to become narrow again after a wide one.
            // U+00FF still counts as narrow, U+0100 makes the line wide. Surrogates lie above 255,
            // so the code points give the right answer for 16-bit data too.
            for (size_t i = 0; i + 1 < expected.size(); ++i) {
                bool needs32 = false;
                for (char32_t ch : expected[i].text) needs32 |= ch >= 256;
                EXPECT_EQ(wide[i], needs32) << "line " << i;
            }
            std::remove(path.c_str());
        }
    }
}

TEST(CTextReaderLineTest, ShortReadsAreNotTheEnd)
{
    // A stream that hands out one byte per call, as a pipe may: multi-byte characters
    // and units still decode whole, and only an empty read ends the data.
    using Base = CTextReaderLine::CLineReaderBase;
    const std::u32string first = U"\u20AC\U0001F3B5x";
    const struct {
        int32_t encoding;
        Base* reader;
        std::u32string firstLine;
    } cases[] = {
        {0, new CTextReaderLine::CLineReaderUTF8(), first},
        {2, new CTextReaderLine::CLineReader16(), utf16Units(first)},
        {3, new CTextReaderLine::CLineReader32(), first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string bytes = encodeAs(c.encoding, first + U"\nyz");
        VectorInput in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        in.chunk = 1;
        CByteBuffer buffer;
        // The reader gets pointers to the stream and the buffer, so both must outlive its use; it
        // is deleted while they still exist.
        buffer.resize(32);
        ASSERT_EQ(c.reader->setSource(&in, &buffer), nullptr);
        EXPECT_EQ(readAll(*c.reader), (std::vector<Line>{{c.firstLine, 10}, {U"yz", 0}}));
        delete c.reader;
    }
}

TEST(CTextReaderLineTest, ReopenKeepsOrReplacesTheReader)
{
    const std::string a = lineReaderPath("a.txt"), b = lineReaderPath("b.txt");
    writeFile(a, "one\ntwo");
    writeFile(b, "three\n");
    CTextReaderLine reader;
    ASSERT_EQ(takeMessage(reader.open(CString(a.c_str()), CTextReaderLine::kEncoding8, 64)), "");
    CTextReaderLine::CLineReaderBase* first = reader.lineReader();
    EXPECT_EQ(readAll(*first), (std::vector<Line>{{U"one", 10}, {U"two", 0}}));

    ASSERT_EQ(takeMessage(reader.open(CString(b.c_str()), CTextReaderLine::kEncoding8, 64)), "");
    EXPECT_EQ(reader.lineReader(), first) << "same encoding, same reader";
    EXPECT_EQ(readAll(*reader.lineReader()), (std::vector<Line>{{U"three", 10}, {U"", 0}}));

    ASSERT_EQ(takeMessage(reader.open(CString(a.c_str()), CTextReaderLine::kEncodingUTF8, 64)), "");
    // The pointer in first is not used from here on: the new encoding needs another reader class,
    // so the old object may be gone.
    EXPECT_NE(dynamic_cast<CTextReaderLine::CLineReaderUTF8*>(reader.lineReader()), nullptr);
    EXPECT_EQ(readAll(*reader.lineReader()), (std::vector<Line>{{U"one", 10}, {U"two", 0}}));
    std::remove(a.c_str());
    std::remove(b.c_str());

    const std::string missing = lineReaderPath("missing.txt");
    CError* e = reader.open(CString(missing.c_str()), CTextReaderLine::kEncoding8, 64);
    ASSERT_NE(e, nullptr);
    // The lines are inspected before e is handed to takeMessage. rfind with position 0 is a
    // starts-with test, giving 0 on a match and npos otherwise.
    EXPECT_EQ(utf8(e->lines()[e->lines().count() - 1]).rfind("Sources/Core/CTextReaderLine(", 0), 0u);
    EXPECT_EQ(takeMessage(e), "Unable to open file '" + missing + "' for reading (error 2).");
}

TEST(CTextReaderLineTest, ALineLongerThanTheBoundIsRefused)
{
    // Carriage returns count: a file of nothing else is no endless line either.
    const struct {
        const char* name;
        // The line feed is not counted: eight digits and a line feed pass, a ninth digit is
        // refused and the line keeps the first eight. In "1234567\r\r\n" seven digits and two
        // carriage returns make nine, so the line is refused although it holds seven characters.
        std::u32string text;
        std::u32string first;  // what the line holds, refused or not
        bool refused;
    } cases[] = {
        {"at the bound", U"12345678\nx", U"12345678", false},
        {"one beyond", U"123456789\nx", U"12345678", true},
        {"without a line feed", U"123456789", U"12345678", true},
        {"carriage returns count", U"1234567\r\r\nx", U"1234567", true},
        {"wide characters", std::u32string(9, U'\u20AC'), std::u32string(8, U'\u20AC'), true},
    };
    for (int32_t encoding : {0, 1, 2, 3})
        for (const auto& c : cases) {
            // The euro sign has no 8-bit form. Testing the first character is enough, as that row
            // repeats one character and the other rows are ASCII.
            if (encoding == CTextReaderLine::kEncoding8 && c.text[0] > 255) continue;
            SCOPED_TRACE(std::string(c.name) + ", encoding " + std::to_string(encoding));
            const std::string path = lineReaderPath("bound.txt");
            writeFile(path, encodeAs(encoding, c.text));
            CTextReaderLine reader;
            // The buffer has 16 bytes, the bound is 8 characters. In 32-bit data 16 bytes hold
            // four characters, so the count has to carry over from one fill to the next.
            ASSERT_EQ(takeMessage(reader.open(CString(path.c_str()), encoding, 16, 8)), "");
            CString line;
            int32_t terminator = -1;
            EXPECT_EQ(takeMessage(reader.readLine(line, terminator)), c.refused ? "A line is longer than 8 characters." : "");
            EXPECT_EQ(reader.lineReader()->lineTooLong(), c.refused);
            EXPECT_EQ(unitsOf(line), c.first);
            if (!c.refused) {
                EXPECT_EQ(readAll(*reader.lineReader()), (std::vector<Line>{{U"x", 0}})) << "the next line follows";
                EXPECT_FALSE(reader.lineReader()->lineTooLong());
            }
            std::remove(path.c_str());
        }

    // Without a bound of its own, a reader takes lines of a mebibyte and not one character more.
    for (const int extra : {0, 1}) {
        const std::string path = lineReaderPath("default bound.txt");
        writeFile(path, std::string(size_t(CTextReaderLine::kDefaultMaxLineLength + extra), 'a') + "\n");
        CTextReaderLine reader;
        ASSERT_EQ(takeMessage(reader.open(CString(path.c_str()), CTextReaderLine::kEncoding8, 16384)), "");
        CString line;
        int32_t terminator = -1;
        EXPECT_EQ(takeMessage(reader.readLine(line, terminator)), extra ? "A line is longer than 1048576 characters." : "");
        EXPECT_EQ(line.length(), CTextReaderLine::kDefaultMaxLineLength);
        std::remove(path.c_str());
    }
}

TEST(CTextReaderLineTest, AZeroCharacterEndsTheDataAndSaysSo)
{
    const struct {
        const char* name;
        int32_t encoding;
        // Bytes with a zero inside need an explicit length; a string built from the literal alone
        // would stop at the zero.
        std::string bytes;
        std::u32string line;
        // A zero and the real end both give terminator 0, and this flag tells them apart. The zero
        // has to be a whole unit: in 16-bit text the letter a already contains a zero byte, and
        // reading goes on past it.
        bool atZero;
    } cases[] = {
        {"8-bit zero inside", 1, std::string("ab\0cd\n", 6), U"ab", true},
        {"8-bit zero last", 1, std::string("ab\0", 3), U"ab", true},
        {"8-bit end", 1, "ab", U"ab", false},
        {"UTF-8 zero inside", 0, std::string("a\0b", 3), U"a", true},
        {"UTF-8 end", 0, "a", U"a", false},
        {"16-bit zero unit", 2, encodeAs(2, U"ab") + std::string(2, '\0') + encodeAs(2, U"c"), U"ab", true},
        {"16-bit partial unit at the end", 2, encodeAs(2, U"ab") + "x", U"ab", false},
        {"32-bit zero unit", 3, encodeAs(3, U"ab") + std::string(4, '\0'), U"ab", true},
        {"32-bit end", 3, encodeAs(3, U"ab"), U"ab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = lineReaderPath("zero.txt");
        writeFile(path, c.bytes);
        CTextReaderLine reader;
        ASSERT_EQ(takeMessage(reader.open(CString(path.c_str()), c.encoding, 16384)), "");
        EXPECT_EQ(readAll(*reader.lineReader()), (std::vector<Line>{{c.line, 0}}));
        EXPECT_EQ(reader.lineReader()->stoppedAtZero(), c.atZero);
        std::remove(path.c_str());
    }
}
