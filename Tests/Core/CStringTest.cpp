// Storage, width, editing, search and comparison of CString. Numbers and UTF-8 have
// their own files.
#include "Core/CString.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Core/CMemPool.h"
#include "Core/CStringArray.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::codePoints;
using qeltest::wideOf;

namespace {

// Same code points, 32-bit storage.
std::string narrowText(const CString& s)
{
    std::string r;
    for (int i = 0; i < s.length(); ++i) r += char(s.charAt(i));
    return r;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Every string read here must still be terminated at its length, whatever its width.
void expectTerminated(const CString& s)
{
    if (s.isWide()) {
        EXPECT_EQ(s.data32()[s.length()], 0u);
    } else {
        EXPECT_EQ(s.data8()[s.length()], 0u);
    }
}

// Set up before main(): the shared empty string must already be usable here.
struct CStaticReader {
    const CString* address;
    int length;
    bool wide;
    CStaticReader()
        : address(&CString::empty()), length(CString::empty().length()),
          wide(CString::empty().isWide())
    {
    }
};
CStaticReader g_staticReader;

}  // namespace

// --- Storage -------------------------------------------------------------------------------

TEST(CStringStorage, InlineUpTo26NarrowOr5WideCharacters)
{
    const std::string s26(26, 'x'), s27(27, 'y');
    CString a(s26.c_str());
    EXPECT_TRUE(a.isInline());
    EXPECT_EQ(a.length(), 26);

    CString b(s27.c_str());
    ASSERT_FALSE(b.isInline());
    EXPECT_EQ(b.capacity(), 28);
    EXPECT_EQ(CMemPool::tagOf(b.data8()), 1);  // 32-byte class
    EXPECT_EQ(narrowText(b), s27);
    expectTerminated(b);

    CString w = wideOf("abcde");
    EXPECT_TRUE(w.isInline());
    w.appendChar('f');  // 4*6+4 = 28 bytes
    ASSERT_FALSE(w.isInline());
    EXPECT_EQ(narrowText(w), "abcdef");
    expectTerminated(w);
}

TEST(CStringStorage, GrowthRulePerWidth)
{
    // 8-bit: capacity 40 grows to 51 + 40/4 + 8 = 69 for 50 characters.
    const std::string s39(39, 'q');
    CString a(s39.c_str());
    ASSERT_EQ(a.capacity(), 40);
    a.resize(50, true);
    EXPECT_EQ(a.capacity(), 69);
    EXPECT_EQ(a.length(), 50);
    EXPECT_EQ(narrowText(a).substr(0, 39), s39);
    expectTerminated(a);

    // 32-bit: capacity 44 (10 characters) grows to 84 + (44/16)*4 + 32 = 124 for 20.
    const std::string s10(10, 'w');
    CString w = wideOf(s10.c_str());
    ASSERT_EQ(w.capacity(), 44);
    w.resize(20, true);
    EXPECT_EQ(w.capacity(), 124);
    EXPECT_EQ(narrowText(w).substr(0, 10), s10);
    expectTerminated(w);

    // Shorter lengths keep the block; a need within the capacity allocates nothing.
    const uint8_t* block = a.data8();
    a.resize(3, true);
    a.resize(68, true);
    EXPECT_EQ(a.data8(), block);
    EXPECT_EQ(a.capacity(), 69);
}

TEST(CStringStorage, CopyTakesExactlyTheBytesNeeded)
{
    const std::string s30(30, 'c');
    CString big(s30.c_str());
    big.resize(200, true);
    big.resize(30, true);
    const CString copy(big);
    EXPECT_EQ(copy.capacity(), 31);
    EXPECT_NE(copy.data8(), big.data8());
    EXPECT_EQ(copy, big);

    big.resize(4, true);
    const CString small(big);
    EXPECT_TRUE(small.isInline());
    EXPECT_EQ(narrowText(small), "cccc");
}

TEST(CStringStorage, MoveStealsPoolBlockAndLeavesEmpty)
{
    const std::string s40(40, 'm');
    CString a(s40.c_str());
    const uint8_t* block = a.data8();
    CString b(std::move(a));
    EXPECT_EQ(b.data8(), block);
    EXPECT_TRUE(a.isEmpty());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(a.isInline());
    expectTerminated(a);

    CString c("short");
    c = std::move(b);
    EXPECT_EQ(c.data8(), block);
    EXPECT_EQ(narrowText(c), s40);

    CString inl = wideOf("ab");
    CString d(std::move(inl));
    EXPECT_TRUE(d.isWide());
    EXPECT_TRUE(d.isInline());
    EXPECT_EQ(narrowText(d), "ab");
    expectTerminated(d);
}

TEST(CStringStorage, ClearReturnsToNewState)
{
    CString s = wideOf("a much longer wide text that lives in the pool");
    s.clear();
    EXPECT_TRUE(s.isInline());
    EXPECT_FALSE(s.isWide());
    EXPECT_EQ(s.length(), 0);
    expectTerminated(s);
}

TEST(CStringStorage, SharedEmptyStringIsReadyBeforeMain)
{
    EXPECT_EQ(g_staticReader.address, &CString::empty());
    EXPECT_EQ(g_staticReader.length, 0);
    EXPECT_FALSE(g_staticReader.wide);
    EXPECT_TRUE(CString::empty().isInline());
    EXPECT_STREQ(CString::empty().cstr(), "");
}

// --- Width -------------------------------------------------------------------------------

TEST(CStringWidth, LargeCodePointWidensAndWidthSticks)
{
    CString s("abc");
    s.appendCodePoint(300);
    ASSERT_TRUE(s.isWide());
    EXPECT_EQ(codePoints(s), (std::vector<uint32_t>{'a', 'b', 'c', 300}));
    expectTerminated(s);

    const CString sub = CString::substring(s, 0, 3);
    EXPECT_TRUE(sub.isWide());
    EXPECT_EQ(CString::compare(sub, CString("abc")), 0);
    EXPECT_TRUE(sub == CString("abc"));
    EXPECT_TRUE(sub.equalsCStr("abc"));

    CString copy(sub);
    EXPECT_TRUE(copy.isWide());
    copy.append(CString("de"));  // 8-bit characters appended to a wide string
    EXPECT_TRUE(copy.isWide());
    EXPECT_EQ(narrowText(copy), "abcde");

    // Only whole replacements return to 8 bits.
    copy.assign(CString("xy"));
    EXPECT_FALSE(copy.isWide());
    EXPECT_EQ(narrowText(copy), "xy");
    CString w = wideOf("q");
    w.assignCStr("plain");
    EXPECT_FALSE(w.isWide());
    EXPECT_STREQ(w.cstr(), "plain");
}

TEST(CStringWidth, WideningAPooledNarrowStringKeepsItsCharacters)
{
    std::string text;
    for (int i = 0; i < 100; ++i) text += char('A' + i % 26);
    CString s(text.c_str());
    s.appendCodePoint(0x20AC);
    ASSERT_TRUE(s.isWide());
    ASSERT_EQ(s.length(), 101);
    EXPECT_EQ(narrowText(CString::substring(s, 0, 100)), text);
    EXPECT_EQ(s.charAt(100), 0x20ACu);
    expectTerminated(s);

    // 8-bit characters 128-255 keep their code points.
    CString hi("\xE9\xFF");
    hi.appendCodePoint(0x100);
    EXPECT_EQ(codePoints(hi), (std::vector<uint32_t>{0xE9, 0xFF, 0x100}));
}

TEST(CStringWidth, ToNarrowKeepsLow8Bits)
{
    CString w;
    w.appendCodePoint(0x141);
    w.appendCodePoint('z');
    CString n;
    n.toNarrow(w);
    EXPECT_FALSE(n.isWide());
    EXPECT_EQ(codePoints(n), (std::vector<uint32_t>{0x41, 'z'}));
    w.toNarrow(w);  // in place
    EXPECT_FALSE(w.isWide());
    EXPECT_STREQ(w.cstr(), "Az");
}

TEST(CStringWidth, SetCharAtWidensWhenNeeded)
{
    CString s("abc");
    s.setCharAt(1, 0x3A9);
    EXPECT_EQ(codePoints(s), (std::vector<uint32_t>{'a', 0x3A9, 'c'}));
    s.setCharAt(5, 'x');  // out of range: ignored
    EXPECT_EQ(s.length(), 3);
}

// --- Comparison ----------------------------------------------------------------------------

TEST(CStringCompare, OrderIsTheSameInEveryWidthCombination)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"", "", 0},        {"", "a", -1},      {"abc", "abc", 0},  {"abc", "abd", -1},
        {"abd", "abc", 1},  {"ab", "abc", -1},  {"abc", "ab", 1},   {"Z", "a", -1},
        {"\xE9", "z", 1},   // bytes above 127 order after ASCII (unsigned)
        {"a\xFF", "a\x01", 1},
    };
    for (const Case& c : cases) {
        const CString na(c.a), nb(c.b), wa = wideOf(c.a), wb = wideOf(c.b);
        SCOPED_TRACE(std::string(c.a) + " <> " + c.b);
        EXPECT_EQ(sign(CString::compare(na, nb)), c.expected);
        EXPECT_EQ(sign(CString::compare(wa, wb)), c.expected);
        EXPECT_EQ(sign(CString::compare(na, wb)), c.expected);
        EXPECT_EQ(sign(CString::compare(wa, nb)), c.expected);
        EXPECT_EQ(na == wb, c.expected == 0);
        EXPECT_EQ(na < nb, c.expected < 0);
        EXPECT_EQ(na.equalsCStr(c.b), c.expected == 0);
        EXPECT_EQ(wa.equalsCStr(c.b), c.expected == 0);
        // The inverted form: true when the texts differ.
        EXPECT_EQ(na.compareCStr(c.b), c.expected != 0);
        EXPECT_EQ(wa.compareCStr(c.b), c.expected != 0);
    }
}

TEST(CStringCompare, WideCharactersAboveLatin1OrderByCodePoint)
{
    CString a("x"), b("x");
    a.appendCodePoint(0x100);
    b.appendChar('\xFF');
    EXPECT_GT(CString::compare(a, b), 0);
    EXPECT_LT(CString::compare(b, a), 0);
    EXPECT_TRUE(a.compareCStr("x\xFF"));
}

TEST(CStringCompare, EmbeddedZeroDoesNotMakeDifferentKeysEqual)
{
    const CString a("a\0b", 3), b("a\0c", 3), c("a");
    EXPECT_LT(CString::compare(a, b), 0);
    EXPECT_GT(CString::compare(a, c), 0);
    EXPECT_FALSE(a.equalsCStr("a"));
}

// --- Editing -----------------------------------------------------------------------------

TEST(CStringEdit, AppendAndConcat)
{
    CString s("abc");
    s.append(s);  // itself
    EXPECT_STREQ(s.cstr(), "abcabc");
    const std::string longText(40, 'L');
    s.append(CString(longText.c_str()));
    s.append(s);
    EXPECT_EQ(narrowText(s), "abcabc" + longText + "abcabc" + longText);

    CString t("0123456789");
    t.appendCStr(t.cstr() + 5);  // a stretch of itself
    EXPECT_STREQ(t.cstr(), "012345678956789");
    t.assignCStr(t.cstr() + 10);
    EXPECT_STREQ(t.cstr(), "56789");

    EXPECT_STREQ(CString::concat(CString("ab"), "cd").cstr(), "abcd");
    EXPECT_STREQ(CString::concatCStrFirst("ab", CString("cd")).cstr(), "abcd");
    const CString w = CString::concat(wideOf("ab"), "\xE9");
    EXPECT_TRUE(w.isWide());
    EXPECT_EQ(codePoints(w), (std::vector<uint32_t>{'a', 'b', 0xE9}));
    EXPECT_TRUE(CString::concatCStrFirst("x", wideOf("y")).isWide());

    CString c;
    c.appendChar('\xE9');
    EXPECT_FALSE(c.isWide());
    EXPECT_EQ(c.charAt(0), 0xE9u);
}

TEST(CStringEdit, Substring)
{
    struct Case {
        int start;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {0, 3, "abc"}, {2, -1, "cdef"}, {4, 10, "ef"}, {0, -1, "abcdef"},
        {6, -1, ""},   {9, 2, ""},      {2, 0, ""},    {2, -5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
        const CString n = CString::substring(CString("abcdef"), c.start, c.count);
        EXPECT_STREQ(n.cstr(), c.expected);
        const CString w = CString::substring(wideOf("abcdef"), c.start, c.count);
        EXPECT_EQ(narrowText(w), c.expected);
        // Empty results are the 8-bit empty string whatever the source's width.
        EXPECT_EQ(w.isWide(), *c.expected != 0);
        expectTerminated(w);
    }
}

TEST(CStringEdit, ReplaceAndAppendRange)
{
    struct Case {
        int position;
        int count;
        const char* with;
        const char* expected;
    };
    const Case cases[] = {
        {6, 5, "there", "hello there"},
        {0, 0, ">", ">hello world"},
        {5, 100, "!", "hello!"},        // count past the end
        {20, 3, "!", "hello world!"},   // position past the end appends
        {5, -1, "", "hello"},           // negative count: to the end
        {0, 11, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CString s("hello world");
        s.replaceCStr(c.position, c.count, c.with);
        EXPECT_STREQ(s.cstr(), c.expected);
        CString w = wideOf("hello world");
        w.replace(c.position, c.count, CString(c.with));
        EXPECT_EQ(narrowText(w), c.expected);
        EXPECT_TRUE(w.isWide());
    }
    CString self("abc");
    self.replace(1, 1, self);
    EXPECT_STREQ(self.cstr(), "aabcc");
    CString narrow("ab");
    CString wide;
    wide.appendCodePoint(0x400);
    narrow.replace(1, 0, wide);
    EXPECT_EQ(codePoints(narrow), (std::vector<uint32_t>{'a', 0x400, 'b'}));

    struct RangeCase {
        int start;
        int count;
        const char* expected;
    };
    const RangeCase ranges[] = {
        {1, 2, ">bc"}, {3, -1, ">def"}, {4, 9, ">ef"}, {0, 0, ">"}, {7, 1, ">"}, {2, -3, ">"},
    };
    for (const RangeCase& r : ranges) {
        CString s(">");
        s.appendRange(CString("abcdef"), r.start, r.count);
        EXPECT_STREQ(s.cstr(), r.expected) << r.start << "," << r.count;
    }
    CString n(">");
    n.appendRange(wideOf("xyz"), 1, 1);
    EXPECT_TRUE(n.isWide());
    EXPECT_EQ(narrowText(n), ">y");
}

TEST(CStringEdit, ReplaceAllCopyAndInPlace)
{
    struct Case {
        const char* source;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"abcabc", "bc", "X", "aXaX"},
        {"aaa", "aa", "b", "ba"},        // left to right, no overlap
        {"aa", "a", "aa", "aaaa"},       // the search resumes after the inserted text
        {"path/to/file", "/", "::", "path::to::file"},
        {"nothing here", "zz", "y", "nothing here"},
        {"abc", "", "X", "abc"},         // empty pattern: unchanged
        {"xxx", "x", "", ""},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const CString r =
            CString::replaceAll(CString(c.source), CString(c.pattern), CString(c.replacement));
        EXPECT_STREQ(r.cstr(), c.expected);
        CString s(c.source);
        s.replaceAllInPlace(c.pattern, c.replacement);
        EXPECT_STREQ(s.cstr(), c.expected);
        const CString w =
            CString::replaceAll(wideOf(c.source), CString(c.pattern), CString(c.replacement));
        EXPECT_EQ(narrowText(w), c.expected);
    }
    CString wideReplacement;
    wideReplacement.appendCodePoint(0x2192);
    const CString arrows = CString::replaceAll(CString("a>b>c"), CString(">"), wideReplacement);
    EXPECT_EQ(codePoints(arrows), (std::vector<uint32_t>{'a', 0x2192, 'b', 0x2192, 'c'}));

    EXPECT_STREQ(CString::replaceChar(CString("a.b.c"), '.', '/').cstr(), "a/b/c");
    const CString wr = CString::replaceChar(wideOf("a\xE9"), '\xE9', 'e');
    EXPECT_TRUE(wr.isWide());
    EXPECT_EQ(narrowText(wr), "ae");
}

TEST(CStringEdit, TrimAndToLower)
{
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"  abc  ", "abc"}, {"\t\r\n x y \n", "x y"}, {"abc", "abc"},
        {" \t\r\n", ""},    {"", ""},                  {"\vabc\f", "\vabc\f"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CString::trim(CString(c.source)).cstr(), c.expected);
        const CString w = CString::trim(wideOf(c.source));
        EXPECT_EQ(narrowText(w), c.expected);
        EXPECT_EQ(w.isWide(), *c.expected != 0);
    }

    EXPECT_STREQ(CString::toLower(CString("MiXeD 123 \xC9")).cstr(), "mixed 123 \xC9");
    CString w("ABC");
    w.appendCodePoint(0x141);
    const CString lw = CString::toLower(w);
    EXPECT_TRUE(lw.isWide());
    EXPECT_EQ(codePoints(lw), (std::vector<uint32_t>{'a', 'b', 'c', 0x141}));
    const CString lw2 = CString::toLower(wideOf("XY"));
    EXPECT_TRUE(lw2.isWide());
    EXPECT_EQ(narrowText(lw2), "xy");
}

TEST(CStringEdit, Split)
{
    struct Case {
        const char* text;
        bool skipEmpty;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", false, {}},
        {"a,b,c", false, {"a", "b", "c"}},
        {"a,,b", false, {"a", "", "b"}},
        {"a,,b", true, {"a", "b"}},
        {"a,", false, {"a", ""}},
        {"a,", true, {"a"}},
        {",a", false, {"", "a"}},
        {",a", true, {"a"}},
        {",", false, {"", ""}},
        {",", true, {}},
        {"abc", false, {"abc"}},
    };
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << "\" skip " << c.skipEmpty
                                            << " wide " << wide);
            CStringArray parts;
            parts.addCStr("stale");
            const CString s = wide ? wideOf(c.text) : CString(c.text);
            s.split(',', parts, c.skipEmpty, true);
            std::vector<std::string> got;
            for (int i = 0; i < parts.count(); ++i) got.push_back(narrowText(parts[i]));
            EXPECT_EQ(got, c.expected);
        }
    }

    CStringArray keep;
    keep.addCStr("first");
    CString("x;y").split(';', keep, false, false);
    ASSERT_EQ(keep.count(), 3);
    EXPECT_STREQ(keep[0].cstr(), "first");

    // A separator above 255 never matches an 8-bit string; in a wide one it does.
    CStringArray parts;
    CString("a\xC4" "b").split(0x1C4, parts, false, true);
    ASSERT_EQ(parts.count(), 1);
    CString w("a");
    w.appendCodePoint(0x1C4);
    w.appendChar('b');
    w.split(0x1C4, parts, false, true);
    ASSERT_EQ(parts.count(), 2);
    EXPECT_EQ(narrowText(parts[1]), "b");
}

// --- Search ------------------------------------------------------------------------------

TEST(CStringSearch, FindAndFindLast)
{
    struct Case {
        const char* text;
        const char* pattern;
        int start;
        int find;
        int findLast;
    };
    const Case cases[] = {
        {"abcb", "b", 0, 1, -1},  {"abcb", "b", 2, 3, 1},   {"abcb", "b", -1, 1, 3},
        {"abcb", "", 0, -1, -1},  {"abcb", "b", 4, -1, 3},  {"abcb", "cb", 0, 2, -1},
        {"abcb", "cb", 3, -1, 2}, {"abcb", "abcbx", 0, -1, -1}, {"", "a", 0, -1, -1},
        {"aaaa", "aa", 1, 1, 1},  {"aaaa", "aa", 3, -1, 2}, {"x.y.z", ".", 2, 3, 1},
    };
    for (const Case& c : cases) {
        for (int variant = 0; variant < 4; ++variant) {
            const bool wideText = variant & 1, widePattern = variant & 2;
            SCOPED_TRACE(testing::Message() << c.text << " / " << c.pattern << " @" << c.start
                                            << " variant " << variant);
            const CString t = wideText ? wideOf(c.text) : CString(c.text);
            const CString p = widePattern ? wideOf(c.pattern) : CString(c.pattern);
            EXPECT_EQ(t.find(p, c.start), c.find);
            EXPECT_EQ(t.findLast(p, c.start), c.findLast);
        }
    }
    // A pattern with a code point above 255 is never found in an 8-bit text.
    CString p;
    p.appendCodePoint(0x101);
    EXPECT_EQ(CString("a\x01").find(p), -1);
    CString w("xx");
    w.appendCodePoint(0x101);
    EXPECT_EQ(w.find(p), 2);
    EXPECT_EQ(w.findLast(p), 2);
}

// Random edits against a plain model: contents, width stickiness and the terminator must
// hold through every move between inline storage, pool blocks and the two widths.
TEST(CStringEdit, RandomEditsMatchAModel)
{
    std::mt19937 rng(99);
    auto pickChar = [&]() -> uint32_t {
        const int r = int(rng() % 10);
        return r == 0 ? 0x100 + rng() % 0x2000 : (r == 1 ? 0x80 + rng() % 0x80 : 'a' + rng() % 26);
    };
    for (int round = 0; round < 200; ++round) {
        CString s;
        std::u32string model;
        bool wide = false;
        for (int step = 0; step < 60; ++step) {
            const int op = int(rng() % 8);
            if (op == 0) {
                const uint32_t c = pickChar();
                s.appendCodePoint(c);
                model += char32_t(c);
                wide |= c >= 256;
            } else if (op == 1) {
                CString chunk;
                const int n = int(rng() % 40);
                for (int i = 0; i < n; ++i) chunk.appendChar(char('A' + i % 26));
                s.append(chunk);
                for (int i = 0; i < n; ++i) model += char32_t('A' + i % 26);
            } else if (op == 2 && !model.empty()) {
                const int pos = int(rng() % model.size());
                const int cnt = int(rng() % 5);
                CString with;
                const uint32_t c = pickChar();
                with.appendCodePoint(c);
                s.replace(pos, cnt, with);
                model.replace(size_t(pos), size_t(cnt), 1, char32_t(c));
                wide |= c >= 256;
            } else if (op == 3) {
                const int n = int(rng() % 8);
                s.resize(n <= s.length() ? n : s.length(), true);
                model.resize(std::min(size_t(n), model.size()));
            } else if (op == 4) {
                s.append(s);
                model += model;
                if (model.size() > 2000) {
                    s.resize(100, true);
                    model.resize(100);
                }
            } else if (op == 5 && !model.empty()) {
                const int start = int(rng() % model.size());
                s = CString::substring(s, start, -1);
                model = model.substr(size_t(start));
            } else if (op == 6) {
                const CString copy(s);
                s.clear();
                s.assign(copy);
            } else if (op == 7 && rng() % 4 == 0) {
                s.assignCStr("fresh");
                model = U"fresh";
                wide = false;
            }
            ASSERT_EQ(s.length(), int(model.size())) << "round " << round << " step " << step;
            for (int i = 0; i < s.length(); ++i) ASSERT_EQ(s.charAt(i), uint32_t(model[size_t(i)]));
            ASSERT_EQ(s.isWide(), wide) << "round " << round << " step " << step;
            expectTerminated(s);
        }
    }
}
