// Clipboard text on Core's side: decoding of the offered flavours and the installed
// implementation the clipboard functions go through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CClipboard.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::codePoints;

namespace {

std::vector<uint8_t> units16(std::initializer_list<uint16_t> units)
{
    std::vector<uint8_t> bytes;
    for (uint16_t u : units) {
        bytes.push_back(uint8_t(u & 0xFF));  // the machine's (little-endian) order
        bytes.push_back(uint8_t(u >> 8));
    }
    return bytes;
}

// Records what is written and hands back a fixed text.
class CFakeClipboard : public CClipboard {
public:
    void readText(CString& target) override { target = stored; }
    void writeText(const CByteBuffer& utf8) override
    {
        written.assign(utf8.data(), utf8.data() + utf8.length());
        ++writes;
    }
    CString stored;
    std::vector<uint8_t> written;
    int writes = 0;
};

}  // namespace

TEST(CClipboardTest, DecodesTextFlavours)
{
    struct Case {
        int32_t flavour;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> expected;
        bool wide;
    } cases[] = {
        {CClipboard::kUTF16, units16({0x0041, 0x0142}), {0x41, 0x142}, true},
        {CClipboard::kUTF16, units16({0xD83D, 0xDE00, 0x0041}), {0x1F600, 0x41}, true},        // pair combined
        {CClipboard::kUTF16, units16({0xD83D, 0x0041, 0xDE00}), {0xD83D, 0x41, 0xDE00}, true},  // lone halves kept
        {CClipboard::kUTF16, units16({0xFEFF, 0x0041, 0x00E9}), {0x41, 0xE9}, false},           // mark dropped
        {CClipboard::kUTF16, {0xFE, 0xFF, 0x01, 0x42, 0x00}, {0x142}, true},                   // swapped, odd byte
        {CClipboard::kUTF8, {0x61, 0xC3, 0xA9, 0xC5, 0x81}, {0x61, 0xE9, 0x141}, true},
        {CClipboard::kPlain, {0x61, 0xE9}, {0x61, 0xE9}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flavour);
        CString out("old");
        EXPECT_TRUE(CClipboard::decodeFlavour(c.flavour, c.bytes.data(), int32_t(c.bytes.size()), out));
        EXPECT_EQ(codePoints(out), c.expected);
        EXPECT_EQ(out.isWide(), c.wide);
    }
    CString out("old");
    EXPECT_FALSE(CClipboard::decodeFlavour(CClipboard::kNotText, reinterpret_cast<const uint8_t*>("x"), 1, out));
    EXPECT_TRUE(out.isEmpty());
}

TEST(CClipboardTest, FunctionsGoThroughTheInstalledClipboard)
{
    CClipboard* previous = CClipboard::installed();
    CClipboard::install(nullptr);
    CString text("stale");
    getClipboardText(text);  // nothing installed: empty, no crash
    EXPECT_TRUE(text.isEmpty());
    setClipboardText("ignored");

    CFakeClipboard fake;
    fake.stored = "from system";
    CClipboard::install(&fake);
    getClipboardText(text);
    EXPECT_EQ(std::string(text.cstr()), "from system");

    CString e;
    e.appendCodePoint(0xE9);
    setClipboardText(e);
    EXPECT_EQ(fake.written, (std::vector<uint8_t>{0xC3, 0xA9}));  // UTF-8, no terminator
    setClipboardText(CString());
    EXPECT_EQ(fake.writes, 2);
    EXPECT_TRUE(fake.written.empty());  // an empty text is still put
    CClipboard::install(previous);
}
