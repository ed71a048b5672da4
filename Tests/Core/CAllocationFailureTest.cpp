// The strings, arrays, byte buffers, maps and the line reader when the memory pool gives no
// block: every operation that needs one reports it (false, null or an error record) and leaves
// its object valid, as it was or empty; nothing is written through a missing block and nothing
// leaks (the sanitizer tree runs these with leak detection).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/CTextReaderLine.h"

using namespace qel;

namespace {

// No allocation of this thread gets a block while the guard lives.
class CNoMemory {
public:
    // While the setting is 1, every allocation fails; the destructor puts back 0, not the earlier
    // setting. Guards therefore do not nest: the end of an inner one would let blocks through
    // again under the outer one.
    CNoMemory() { CMemPool::failEveryNthAllocation(1); }
    ~CNoMemory() { CMemPool::failEveryNthAllocation(0); }
    // A copy's destructor would switch the failures off while the first guard is still alive.
    CNoMemory(const CNoMemory&) = delete;
    CNoMemory& operator=(const CNoMemory&) = delete;
};

// Code points, whatever the width, and whether the terminator is in place.
std::u32string text(const CString& s)
{
    // Widening each character to char32_t lets one expected text serve for narrow and wide strings
    // alike, so a string that changed its width but not its text still compares equal.
    std::u32string r;
    for (int i = 0; i < s.length(); ++i) r += char32_t(s.charAt(i));
    return r;
}
// Reads the element just past the last character, in the width the string has now; reading a wide
// string through the narrow pointer would look at the wrong place.
bool terminated(const CString& s) { return s.isWide() ? s.data32()[s.length()] == 0 : s.data8()[s.length()] == 0; }

const std::string kLong(60, 'a');        // beyond the inline buffer
const std::string kLonger(200, 'b');     // beyond any block the strings below hold
// Turns each byte into one code point, which holds for ASCII only; the texts given to it here are
// plain letters.
std::u32string u(const std::string& s) { return std::u32string(s.begin(), s.end()); }

// One row of the table below: the operation runs on a string built from start while no block can
// be had, and emptied says which of the two permitted outcomes to expect.
struct CStringCase {
    const char* name;
    std::string start;  // the string before the operation
    // The operation; false when it reported running out of memory.
    std::function<bool(CString&)> op;
    bool emptied;  // the string is empty afterwards (else as it was)
};

}  // namespace

// Runs each operation on a fresh string under the guard, then checks the reported failure, the
// text, the terminator and that the string can still grow.
TEST(CAllocationFailure, AStringStaysAsItWasOrEmptyAndSaysSo)
{
    const CString longer(kLonger.c_str());
    CString wideLonger;
    // U+20AC does not fit in 8 bits, so this text is wide, and appending it to a narrow string
    // asks for a change of width as well as for room.
    for (int i = 0; i < 60; ++i) wideLonger.appendCodePoint(0x20AC);
    // Operations that change part of a text must leave it untouched on failure, while those that
    // replace all of it leave it empty. Each start is chosen so that the operation needs a block:
    // with 26 characters held, one more has to ask the pool. A start with room to spare would let
    // the operation succeed and the case fail.
    const CStringCase cases[] = {
        {"resize keeping", kLong, [](CString& s) { return s.resize(500, true); }, false},
        {"resize without keeping", kLong, [](CString& s) { return s.resize(500, false); }, false},
        {"resize out of the inline buffer", "short", [](CString& s) { return s.resize(40, true); }, false},
        {"widen", kLong, [](CString& s) { return s.widen(s.length()); }, false},
        {"append", kLong, [&](CString& s) { return s.append(longer); }, false},
        {"append a wide text", kLong, [&](CString& s) { return s.append(wideLonger); }, false},
        {"append itself", kLong, [](CString& s) { return s.append(s); }, false},
        {"append C text", "short", [](CString& s) { return s.appendCStr(kLonger.c_str()); }, false},
        {"append a code point that widens", kLong, [](CString& s) { return s.appendCodePoint(0x20AC); }, false},
        {"append a character", std::string(26, 'c'), [](CString& s) { return s.appendChar('d'); }, false},
        {"append a range", kLong, [&](CString& s) { return s.appendRange(longer, 10, -1); }, false},
        {"set a wide character", kLong, [](CString& s) { return s.setCharAt(3, 0x20AC); }, false},
        {"replace", kLong, [&](CString& s) { return s.replace(5, 2, longer); }, false},
        {"replace all in place", kLong, [](CString& s) { return s.replaceAllInPlace("a", "xyz"); }, false},
        {"assign", "short", [&](CString& s) { return s.assign(longer); }, true},
        {"assign C text", kLong, [](CString& s) { return s.assignCStr(kLonger.c_str()); }, true},
        {"to narrow", "short", [&](CString& s) { return s.toNarrow(wideLonger); }, true},
        {"UTF-8 decoding", kLong, [](CString& s) { return s.setUTF8(kLonger.data(), int(kLonger.size())); }, true},
        {"zero-terminated UTF-8 decoding", kLong, [](CString& s) { return s.fromUTF8(kLonger.c_str()); }, true},
        {"exact UTF-8 decoding", kLong, [](CString& s) { return s.setUTF8Exactly(kLonger.data(), int(kLonger.size())); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CString s(c.start.c_str());
        // The start is built while the pool still works; had it come out short, the comparison
        // with c.start below would say nothing about the operation.
        ASSERT_EQ(s.length(), int(c.start.size()));
        bool ok = true;
        {
            // The guard ends with this block, because the append further down must get its memory.
            CNoMemory none;
            ok = c.op(s);
        }
        EXPECT_FALSE(ok) << "the failure is reported";
        EXPECT_EQ(text(s), c.emptied ? std::u32string() : u(c.start));
        EXPECT_TRUE(terminated(s));
        // And the string works on once blocks can be had.
        EXPECT_TRUE(s.append(longer));
        // For a case that keeps its 60 characters this expects 60 + 200 = 260; for an emptied one,
        // the 200 appended alone.
        EXPECT_EQ(text(s), (c.emptied ? std::u32string() : u(c.start)) + u(kLonger));
    }
}

// These functions return a string and have no flag to report with, so an empty result is the only
// sign of failure. The sources are long enough that no result fits without a block.
TEST(CAllocationFailure, StringResultsComeOutEmpty)
{
    const CString source(kLonger.c_str());
    const struct {
        const char* name;
        std::function<CString()> make;
    } cases[] = {
        {"copy", [&] { return CString(source); }},
        {"from C text", [] { return CString(kLonger.c_str()); }},
        {"substring", [&] { return CString::substring(source, 1, 100); }},
        {"concat", [&] { return CString::concat(source, "tail"); }},
        {"concat C text first", [&] { return CString::concatCStrFirst("head", source); }},
        {"replace all", [&] { return CString::replaceAll(source, CString("b"), CString("cd")); }},
        {"replace a character", [&] { return CString::replaceChar(source, 'b', 'c'); }},
        {"trim", [&] { return CString::trim(CString::concat(source, " ")); }},
        {"lower case", [&] { return CString::toLower(source); }},
        {"a wide number", [] { return CString::fromInt(int64_t(-5), 100, 10); }},
        {"a fixed-point number", [] { return CString::formatFixed(12345, 100); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CString r;
        {
            CNoMemory none;
            // r exists before the guard and outlives it, so the checks read the very result that
            // was made without memory.
            r = c.make();
        }
        EXPECT_TRUE(r.isEmpty());
        EXPECT_TRUE(terminated(r));
    }
    // Short results need no block.
    CNoMemory none;
    // The second argument is the whole width, sign included: -5 in width 3 gives "-05". The same
    // call with width 100 in the table above needs a block and comes out empty.
    EXPECT_EQ(text(CString::fromInt(-5, 3, 10)), U"-05");
}

TEST(CAllocationFailure, StringToUTF8AndSplitSayWhatTheyCouldNotDo)
{
    CString wide;
    // Each U+20AC takes three bytes in UTF-8, so the 40 of them need 120 bytes, more than the
    // buffer's inline storage holds.
    for (int i = 0; i < 40; ++i) wide.appendCodePoint(0x20AC);
    CByteBuffer utf8;
    CStringArray parts;
    parts.addCStr("kept");
    // Two parts of 60 characters need blocks and the last, "c", is short. None of the three may be
    // added, so a split that fails leaves no partial list behind.
    CString list((kLong + "," + kLong + ",c").c_str());
    {
        CNoMemory none;
        EXPECT_FALSE(wide.toUTF8(utf8));
        EXPECT_FALSE(list.split(',', parts, false, false));
    }
    ASSERT_EQ(utf8.length(), 1) << "the empty text: its terminator alone";
    EXPECT_EQ(utf8.data()[0], 0);
    ASSERT_EQ(parts.count(), 1) << "no part was added";
    EXPECT_EQ(text(parts[0]), U"kept");
}

// Unlike a string, a byte buffer keeps its old bytes even when an assignment of wholly new content
// fails.
TEST(CAllocationFailure, AByteBufferStaysAsItWas)
{
    const std::vector<uint8_t> big(300, 7);
    const struct {
        const char* name;
        // 10 bytes lie in the inline storage and 100 in a pool block, so failures are tried from
        // both kinds of storage.
        int start;  // bytes before the operation
        std::function<bool(CByteBuffer&)> op;
    } cases[] = {
        {"resize out of the inline storage", 10, [](CByteBuffer& b) { return b.resize(100); }},
        {"resize a pool block", 100, [](CByteBuffer& b) { return b.resize(5000); }},
        {"append", 60, [&](CByteBuffer& b) { return b.appendBytes(big.data(), int(big.size())); }},
        {"append its own bytes", 100, [](CByteBuffer& b) { return b.appendBytes(b.data(), b.length()); }},
        {"assign", 10, [&](CByteBuffer& b) { return b.assignBytes(big.data(), int(big.size())); }},
        {"assign another", 10, [&](CByteBuffer& b) {
             CByteBuffer other;
             // The source needs its own 300-byte block, so failures are lifted while it is filled
             // and set again before the assignment under test. Without the second switch b.assign
             // would succeed.
             CMemPool::failEveryNthAllocation(0);
             other.assignBytes(big.data(), int(big.size()));
             CMemPool::failEveryNthAllocation(1);
             return b.assign(other);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CByteBuffer b;
        std::vector<uint8_t> start;
        for (int i = 0; i < c.start; ++i) start.push_back(uint8_t(i));
        ASSERT_TRUE(b.assignBytes(start.data(), c.start));
        bool ok = true;
        {
            CNoMemory none;
            ok = c.op(b);
        }
        EXPECT_FALSE(ok);
        // Compares length and content at once, so a buffer that kept its bytes but changed its
        // length fails too.
        EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + b.length()), start);
    }
    CByteBuffer source;
    ASSERT_TRUE(source.assignBytes(big.data(), int(big.size())));
    // Declared after source has its bytes, so that only the copy goes without a block.
    CNoMemory none;
    const CByteBuffer copy(source);
    EXPECT_TRUE(copy.isEmpty()) << "a copy that could not be made is empty";
}

TEST(CAllocationFailure, AnArrayStaysAsItWas)
{
    const struct {
        const char* name;
        // addNew hands back a pointer, so those cases turn it into a bool: null means failure.
        std::function<bool(CIntArray&)> op;
    } cases[] = {
        {"append", [](CIntArray& a) { return a.append(99); }},
        {"insert", [](CIntArray& a) { return a.insert(0, 99); }},
        {"add new", [](CIntArray& a) { return a.addNew() != nullptr; }},
        {"add several", [](CIntArray& a) { return a.addNew(40) != nullptr; }},
        {"resize", [](CIntArray& a) { return a.resize(100); }},
        {"reserve", [](CIntArray& a) { return a.reserve(100); }},
        {"grow", [](CIntArray& a) { return a.grow(21); }},
        {"set capacity", [](CIntArray& a) { return a.setCapacity(100); }},
        {"assign", [](CIntArray& a) {
             // As in the byte buffer test, the source of 50 elements is built with failures
             // lifted; only the assignment runs without memory.
             CIntArray other;
             CMemPool::failEveryNthAllocation(0);
             other.resize(50);
             CMemPool::failEveryNthAllocation(1);
             return a.assign(other);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CIntArray a;
        // Full to its capacity: a pool block of 20 after the inline 16.
        for (int i = 0; i < 16 || a.count() < a.capacity(); ++i) a.append(i);
        const int n = a.count();
        // The array has to be full: with one free place, append, insert and a single addNew would
        // succeed without asking the pool. The values equal their indexes, so an element that
        // moved shows up in the loop below.
        ASSERT_EQ(n, 20);
        bool ok = true;
        {
            CNoMemory none;
            ok = c.op(a);
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(a.count(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(a[i], i);
    }
}

// add and addNew return a reference even when nothing could be added, so callers need no null
// check; what is written through it does not reach the array.
TEST(CAllocationFailure, AStringArrayAddsNothingAndHandsOutAStandInNobodyKeeps)
{
    CStringArray a;
    a.addCStr("one");
    a.addCStr(kLong.c_str());
    const CString longer(kLonger.c_str());
    {
        CNoMemory none;
        CString& added = a.add(CString("two"));
        EXPECT_EQ(a.count(), 2) << "nothing added";
        EXPECT_FALSE(added.append(longer)) << "the stand-in takes no block";
        added.assignCStr("written");
        CString& fresh = a.addNew();
        EXPECT_TRUE(fresh.isEmpty()) << "each stand-in is handed out empty";
        a.addCStr("three");
        EXPECT_EQ(a.count(), 2);
        EXPECT_FALSE(a.resize(12));
        EXPECT_EQ(a.count(), 2);
        CString joined("kept");
        // The joined text would be 3 + 2 + 60 = 65 characters and needs a block. A failed join
        // empties its target instead of leaving "kept" there.
        EXPECT_FALSE(joinStrings(joined, a, ", "));
        EXPECT_TRUE(joined.isEmpty());
    }
    ASSERT_EQ(a.count(), 2);
    EXPECT_EQ(text(a[0]), U"one");
    EXPECT_EQ(text(a[1]), u(kLong));

    CStringArray copy;
    copy.addCStr("old");
    {
        CNoMemory none;
        const CStringArray made(a);
        EXPECT_EQ(made.count(), 0) << "a copy that could not be made is empty";
        EXPECT_FALSE(copy.assign(a));
    }
    // A failed assign drops the old element, so the array is empty; the map's assign in the next
    // test keeps its old content instead.
    EXPECT_EQ(copy.count(), 0);
}

TEST(CAllocationFailure, AMapInsertsNothingAndCopiesWholeOrNotAtAll)
{
    CMap<CString, CString> map;
    // Keys of 61 or 62 characters and values of 60 all lie beyond the inline buffer, so a copy
    // needs blocks for the texts as well as for the nodes.
    for (int i = 0; i < 20; ++i) map.findOrInsert(CString((kLong + std::to_string(i)).c_str()))->value = CString(kLong.c_str());
    CMap<CString, CString> target;
    target.findOrInsert(CString("mine"))->value = CString("kept");
    const CString longKey(kLonger.c_str());
    {
        CNoMemory none;
        EXPECT_EQ(map.findOrInsert(longKey), nullptr) << "a node or its key not had: nothing inserted";
        EXPECT_EQ(map.count(), 20);
        CString& standIn = map[CString("a new key")];
        EXPECT_EQ(map.count(), 20);
        EXPECT_FALSE(standIn.append(longKey)) << "the stand-in takes no block";
        const CMap<CString, CString> copy(map);
        EXPECT_EQ(copy.count(), 0);
        EXPECT_EQ(copy.root(), nullptr);
        EXPECT_FALSE(target.assign(map));
    }
    EXPECT_EQ(target.count(), 1) << "the map kept what it held";
    ASSERT_NE(target.find(CString("mine")), nullptr);
    EXPECT_EQ(text(target.find(CString("mine"))->value), U"kept");
    EXPECT_EQ(map.find(longKey), nullptr);
    for (int i = 0; i < 20; ++i) EXPECT_NE(map.find(CString((kLong + std::to_string(i)).c_str())), nullptr);

    // Blocks that run out part of the way: nodes come first, their keys' and values' texts
    // after them, so some copies fail late; each is whole or empty.
    for (uint64_t n = 2; n < 60; ++n) {
        SCOPED_TRACE(n);
        CMemPool::failEveryNthAllocation(n);
        CMap<CString, CString> copy(map);
        // Switched by hand, not with the guard, because copy must outlive the failures to be
        // checked with the pool working again.
        CMemPool::failEveryNthAllocation(0);
        EXPECT_TRUE(copy.count() == 0 || copy.count() == map.count());
        int walked = 0;
        for (const auto& node : copy) {
            ++walked;
            EXPECT_EQ(text(node.value), u(kLong));
        }
        // Counts the nodes reached by walking, so a tree that lost nodes but still reports the
        // full count is caught.
        EXPECT_EQ(walked, copy.count());
    }
}

TEST(CAllocationFailure, TheLineReaderSaysALineDidNotFit)
{
    // The process id keeps test processes that run at the same time from sharing the file.
    const std::string path = ::testing::TempDir() + "qel_nomemory_" + std::to_string(getpid()) + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string line(500, 'l');
    std::fputs(("first\n" + line + "\n").c_str(), f);
    std::fclose(f);
    CTextReaderLine reader;
    ASSERT_EQ(reader.open(CString(path.c_str()), CTextReaderLine::kEncoding8, 16384), nullptr);
    CString read;
    int32_t terminator = 0;
    ASSERT_EQ(reader.readLine(read, terminator), nullptr);
    ASSERT_EQ(text(read), U"first");
    // The line's first 80 characters have room; growing it finds none.
    CError* e = nullptr;
    {
        // With 1, even the room for the first 80 characters would be refused. With 2 some requests
        // are served, so the reader gets into the 500-character line before growing it fails.
        CMemPool::failEveryNthAllocation(2);
        e = reader.readLine(read, terminator);
        CMemPool::failEveryNthAllocation(0);
    }
    ASSERT_NE(e, nullptr);
    CString message;
    // Done after failures are lifted, so that taking the text out cannot itself run out of memory.
    CError::takeText(e, message, false);
    // The record itself may have found no room for its words, and said so in two.
    const std::string said = message.cstr();
    EXPECT_TRUE(said == "Out of memory for a line of 80 characters.\n" || said == "Out of memory.\n") << said;
    EXPECT_EQ(text(read), u(line.substr(0, 80))) << "the line holds what was read before";
    std::remove(path.c_str());
}
