// UTF-8 at the byte interfaces: strict enough on output, lenient on input.
#include "Core/CString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::Bytes;
using qeltest::codePoints;

namespace {

using Points = std::vector<uint32_t>;

CString fromPoints(const Points& points)
{
    CString s;
    for (uint32_t c : points) s.appendCodePoint(c);
    return s;
}

Bytes encoded(const CString& s)
{
    CByteBuffer buf;
    s.toUTF8(buf);
    return Bytes(buf.data(), buf.data() + buf.length());
}

}  // namespace

TEST(CStringUtf8, EncodeTable)
{
    struct Case {
        Points points;
        Bytes bytes;  // with the terminating zero the length counts
    };
    const std::vector<Case> cases = {
        {{}, {0x00}},
        {{'A'}, {0x41, 0x00}},
        {{0xE9}, {0xC3, 0xA9, 0x00}},
        {{0x7F, 0x80, 0xFF}, {0x7F, 0xC2, 0x80, 0xC3, 0xBF, 0x00}},
        {{0x100}, {0xC4, 0x80, 0x00}},
        {{0x7FF, 0x800}, {0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0x00}},
        {{0x20AC}, {0xE2, 0x82, 0xAC, 0x00}},
        {{0xFFFF, 0x10000}, {0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80, 0x00}},
        {{0x10FFFF}, {0xF4, 0x8F, 0xBF, 0xBF, 0x00}},
        {{0xD800}, {0x00}},                              // surrogates are dropped
        {{'a', 0xDFFF, 'b', 0xDBFF}, {'a', 'b', 0x00}},
        {{'a', 0x110000, 'b'}, {'a', 'b', 0x00}},        // beyond Unicode: dropped
        {{'a', 0x300, 0, 'b'}, {'a', 0xCC, 0x80, 0x00}}, // stops at a zero character
    };
    for (const Case& c : cases) {
        const CString s = fromPoints(c.points);
        EXPECT_EQ(encoded(s), c.bytes) << "first point " << (c.points.empty() ? 0 : c.points[0]);
        // The same text held in 32-bit storage encodes the same way.
        CString w = s;
        w.widen(w.length());
        EXPECT_EQ(encoded(w), c.bytes);
    }
    // A long text leaves the buffer's inline storage.
    CString big;
    for (int i = 0; i < 100; ++i) big.appendChar('\xE9');
    const Bytes b = encoded(big);
    ASSERT_EQ(b.size(), 201u);
    EXPECT_EQ(b[198], 0xC3);
    EXPECT_EQ(b[199], 0xA9);
    EXPECT_EQ(b[200], 0x00);
}

TEST(CStringUtf8, DecodeTable)
{
    struct Case {
        Bytes bytes;
        Points points;
        bool wide;
    };
    const std::vector<Case> cases = {
        {{}, {}, false},
        {{0x41, 0x80, 0x42}, {'A', 'B'}, false},         // stray continuation byte skipped
        {{0xC3}, {}, false},                              // cut short by the end
        {{'x', 0xE2, 0x82}, {'x'}, false},
        {{0xC3, 0xA9}, {0xE9}, false},
        {{0xE2, 0x82, 0xAC}, {0x20AC}, true},
        {{'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}, {'a', 0x1F600, 'b'}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, {0x10FFFF}, true},
        {{0xC1, 0x81}, {'A'}, false},                     // overlong forms pass
        {{'a', 0xC0, 0x80, 'b'}, {'a'}, false},           // a decoded zero ends the text
        {{'a', 0x00, 'b'}, {'a'}, false},
        {{0xF8, 'a', 0xFF, 'b'}, {'a', 'b'}, false},      // F8-FF are skipped
        {{0xC3, 0x29}, {0xE9}, false},                    // continuation bits taken as they are
        // What writing back would drop is skipped: surrogates, values beyond Unicode.
        {{'a', 0xED, 0xA0, 0x80, 'b'}, {'a', 'b'}, false},
        {{0xF7, 0x00, 0x00, 0x00}, {}, false},
        {{0xF4, 0x90, 0x80, 0x80, 0xE2, 0x82, 0xAC}, {0x20AC}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.bytes.size() << " bytes");
        CString s("previous contents that must go away, long enough for the pool");
        s.appendCodePoint(0x5000);
        s.setUTF8(c.bytes.data(), int(c.bytes.size()));
        EXPECT_EQ(codePoints(s), c.points);
        EXPECT_EQ(s.isWide(), c.wide);

        // Zero-terminated: the terminator ends it like the byte count does.
        Bytes z = c.bytes;
        z.push_back(0);
        CString t = fromPoints({0x6000});
        t.fromUTF8(reinterpret_cast<const char*>(z.data()));
        EXPECT_EQ(codePoints(t), c.points);
        EXPECT_EQ(t.isWide(), c.wide);
        if (t.isWide()) {
            EXPECT_EQ(t.data32()[t.length()], 0u);
        } else {
            EXPECT_EQ(t.data8()[t.length()], 0u);
        }
    }
    CString n;
    n.fromUTF8(nullptr);
    EXPECT_TRUE(n.isEmpty());
}

TEST(CStringUtf8, WidensPartWayThroughALongText)
{
    Bytes bytes;
    Points expected;
    for (int i = 0; i < 300; ++i) {
        bytes.push_back(uint8_t('a' + i % 26));
        expected.push_back('a' + i % 26);
    }
    bytes.insert(bytes.end(), {0xC3, 0xA9, 0xC4, 0x80});
    expected.insert(expected.end(), {0xE9, 0x100});
    for (int i = 0; i < 50; ++i) {
        bytes.push_back('0' + i % 10);
        expected.push_back('0' + i % 10);
    }
    CString s;
    s.setUTF8(bytes.data(), int(bytes.size()));
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(codePoints(s), expected);

    bytes.push_back(0);
    CString t;
    t.fromUTF8(reinterpret_cast<const char*>(bytes.data()));
    EXPECT_EQ(codePoints(t), expected);
}

TEST(CStringUtf8, DecodesFromItsOwnStorage)
{
    CString s("caf\xC3\xA9 and more text so that the bytes sit in a pool block");
    s.fromUTF8(s.cstr());
    EXPECT_EQ(s.charAt(3), 0xE9u);
    EXPECT_EQ(s.length(), 56);
    CString t("na\xC3\xAFve");
    t.setUTF8(t.data8(), t.length());
    EXPECT_EQ(codePoints(t), (Points{'n', 'a', 0xEF, 'v', 'e'}));
}

// Every code point that UTF-8 can carry survives the trip, in texts of every length and
// either width.
TEST(CStringUtf8, RandomRoundTrip)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> length(0, 200);
    std::uniform_int_distribution<int> range(0, 3);
    auto pick = [&](int r) -> uint32_t {
        switch (r) {
        case 0: return std::uniform_int_distribution<uint32_t>(1, 0x7F)(rng);
        case 1: return std::uniform_int_distribution<uint32_t>(0x80, 0xFF)(rng);
        case 2: {
            uint32_t c = std::uniform_int_distribution<uint32_t>(0x100, 0xFFFF)(rng);
            return (c >= 0xD800 && c <= 0xDFFF) ? c - 0x800 : c;
        }
        default: return std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(rng);
        }
    };
    for (int round = 0; round < 2000; ++round) {
        const int n = length(rng);
        const int maxRange = round % 3 == 0 ? 1 : 3;  // a third stay 8-bit
        Points points;
        for (int i = 0; i < n; ++i)
            points.push_back(pick(std::uniform_int_distribution<int>(0, maxRange)(rng)));
        const CString s = fromPoints(points);
        const Bytes b = encoded(s);
        ASSERT_EQ(b.back(), 0);
        CString back;
        back.setUTF8(b.data(), int(b.size()) - 1);
        ASSERT_EQ(codePoints(back), points) << "round " << round;
        bool anyWide = false;
        for (uint32_t c : points) anyWide |= c >= 256;
        EXPECT_EQ(back.isWide(), anyWide);
        EXPECT_EQ(CString::compare(back, s), 0);
    }
}

// Names from outside (a chooser's answer, a dropped URI) are taken only when they are exactly
// the UTF-8 of what they decode to: anything else would name another file.
TEST(CStringUtf8, ExactDecodingRefusesWhatWouldEncodeToOtherBytes)
{
    const struct {
        const char* what;
        std::string bytes;
        bool exact;
    } cases[] = {
        {"ASCII", "/tmp/a.wav", true},
        {"two- and four-byte sequences", "/t\xc3\xa9/\xf0\x9f\x8e\xb5", true},
        {"empty", "", true},
        {"a NUL", std::string("/a\0b", 4), false},
        {"an overlong NUL", "/a\xc0\x80" "b", false},
        {"an overlong line feed", "/a\xc0\x8a", false},
        {"a lone continuation byte", "/a\x80", false},
        {"a cut sequence", "/a\xe2\x82", false},
        {"Latin-1", "/caf\xe9", false},
    };
    for (const auto& c : cases) {
        CString s;
        EXPECT_EQ(s.setUTF8Exactly(c.bytes.data(), int(c.bytes.size())), c.exact) << c.what;
    }
}
