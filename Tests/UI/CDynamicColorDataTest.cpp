// Colour records: the hex text form, how tones spread over the entries, the tolerant
// "nothing changed" test, and the record form the palette cache stores.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../Core/CObjectTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CDynamicColorData.h"
#include "ColorTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace colordatatest {

// Returns the stored form as a string, which may hold zero bytes. Comparing two such strings
// therefore compares the whole records, settings and entries alike.
std::string recordBytes(const CDynamicColorData& record)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(errorText(record.write(out)), "");
    // The string gets its full size first, because copyTo writes straight into its storage.
    std::string bytes(size_t(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

}  // namespace colordatatest

using namespace colordatatest;

TEST(CDynamicColorData, HexTextFormOfColourValues)
{
    // Bare hex digits in either case are accepted. A prefix, sign, blank or foreign letter gives
    // -1, the value for no tone. Nine digits are not refused: the value keeps the last eight, so
    // the leading 1 drops out.
    const struct {
        const char* text;
        int32_t value;
    } parsed[] = {{"3f3e2b", 0x3f3e2b}, {"3F3E2B", 0x3f3e2b}, {"ff", 0xff},          {"#3f3e2b", -1},
                  {"0x3f3e2b", -1},     {"", -1},            {"-12", -1},           {" 12", -1},
                  {"12g", -1},          {"123456789", 0x23456789}};
    for (const auto& row : parsed) EXPECT_EQ(parseHexColor(row.text), row.value) << row.text;
    EXPECT_EQ(str(formatHexColor(0x3f3e2b)), "3f3e2b");
    // Short values are padded to six digits, so 0x123 keeps its leading zeros.
    EXPECT_EQ(str(formatHexColor(0x000123)), "000123");
    EXPECT_EQ(str(formatHexColor(-1)), "");
}

TEST(CDynamicColorData, TonesSpreadOverTheEntries)
{
    // Two tones over 16 entries: 254,85,85 down to black, each channel rounded half away from zero.
    CDynamicColorData alarm(16, false);
    // The arguments are three tones, brightness, contrast, opacity and hover brightness. A tone of
    // -1 is unset, so the 16 entries run from the first tone to the second.
    ASSERT_TRUE(alarm.update(0xfe5555, 0x000000, -1, 0, 0.5, 1.0, 6));
    EXPECT_TRUE(sameColor(alarm.color(0), toneGradient(0xfe5555)));
    EXPECT_TRUE(sameColor(alarm.color(8), toneGradient(0x772828))) << "254·7/15 → 119, 85·7/15 → 40";
    EXPECT_TRUE(sameColor(alarm.color(15), toneGradient(0x000000)));
    // The record was made without a hover colour, so the hover brightness of 6 passed above
    // creates none.
    EXPECT_EQ(alarm.hoverColor(), nullptr);

    // Three tones: the second is an entry only in the middle of an odd count.
    CDynamicColorData two(2, false), three(3, false);
    ASSERT_TRUE(two.update(0x102030, 0x808080, 0xf0e0d0, 0, 0.5, 1.0, 0));
    ASSERT_TRUE(three.update(0x102030, 0x808080, 0xf0e0d0, 0, 0.5, 1.0, 0));
    EXPECT_TRUE(sameColor(two.color(0), toneGradient(0x102030)));
    EXPECT_TRUE(sameColor(two.color(1), toneGradient(0xf0e0d0)));
    // Entry 1 of 3 lies exactly halfway and takes the second tone. With two entries there is no
    // middle, so 808080 shows up nowhere.
    EXPECT_TRUE(sameColor(three.color(1), toneGradient(0x808080)));

    // One entry ignores the other tones; the hover colour adds its brightness; no tone is white.
    CDynamicColorData one(1, true), none(1, false);
    ASSERT_TRUE(one.update(0x3f3e2b, 0x123456, 0x654321, 4, 0.7, 0.8, 6));
    EXPECT_TRUE(sameColor(one.color(0), toneGradient(0x3f3e2b, 4, 0.7, 0.8)));
    // The hover colour is the same tone at brightness 4 + 6 = 10, with contrast and opacity
    // unchanged.
    EXPECT_TRUE(sameColor(one.hoverColor(), toneGradient(0x3f3e2b, 10, 0.7, 0.8)));
    ASSERT_TRUE(none.update(-1, -1, -1, 0, 0.5, 1.0, 0));
    EXPECT_TRUE(sameColor(none.color(0), toneGradient(0xffffff)));
}

TEST(CDynamicColorData, OnlyARealChangeRebuilds)
{
    CDynamicColorData record(1, true);
    ASSERT_TRUE(record.update(0x454545, -1, -1, 0, 0.5, 0.7, 6)) << "a fresh record always builds";
    // The entry's change counter shows whether it was built again, even if the result would look
    // the same.
    const int32_t built = record.color(0)->changeCount();
    EXPECT_FALSE(record.update(0x454545, -1, -1, 0, 0.5, 0.7000000000000001, 6)) << "one unit in the last place";
    EXPECT_FALSE(record.update(0x454545, -1, -1, 0.0, 0.5, 0.7, 6.0));
    EXPECT_EQ(record.color(0)->changeCount(), built);
    // Every row keeps the changes of the rows before it and alters one more setting, so the order
    // matters: each update differs from the last in a single value. The tolerance is narrow, as a
    // brightness of 1e-9 after 0 already counts as a change.
    const struct {
        int32_t tone, tone2;
        double brightness, contrast, opacity, hover;
    } changes[] = {{0x454546, -1, 0, 0.5, 0.7, 6}, {0x454546, 0x000000, 0, 0.5, 0.7, 6},
                   {0x454546, 0x000000, 1e-9, 0.5, 0.7, 6}, {0x454546, 0x000000, 1e-9, 0.51, 0.7, 6},
                   {0x454546, 0x000000, 1e-9, 0.51, 0.71, 6}, {0x454546, 0x000000, 1e-9, 0.51, 0.71, 7}};
    for (const auto& c : changes)
        EXPECT_TRUE(record.update(c.tone, c.tone2, -1, c.brightness, c.contrast, c.opacity, c.hover))
            << std::hex << c.tone << " " << c.tone2 << std::dec << " " << c.brightness << " " << c.contrast << " "
            << c.opacity << " " << c.hover;
}

TEST(CDynamicColorData, RecordFormRoundTripsAndRefusesDamage)
{
    CDynamicColorData record(2, true);
    ASSERT_TRUE(record.update(0x3f3e2b, 0x101010, -1, 3, 0.6, 0.9, 6));
    const std::string bytes = recordBytes(record);
    // The settings and the entry count take 48 bytes, then come two entries of 776 each, one flag
    // byte and the hover colour: 48 + 1552 + 1 + 776 = 2377.
    ASSERT_EQ(bytes.size(), 48u + 2 * 776 + 1 + 776);
    int32_t n = 0;
    // The count is the last four bytes of the 48.
    std::memcpy(&n, bytes.data() + 44, 4);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(uint8_t(bytes[48 + 2 * 776]), 1) << "hover flag";

    // Starts with no entries and no hover colour, so everything compared below must have come from
    // the read.
    CDynamicColorData back(0, false);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(errorText(back.read(reader)), "");
    EXPECT_EQ(recordBytes(back), bytes);
    EXPECT_EQ(back.count(), 2);
    ASSERT_NE(back.hoverColor(), nullptr);
    EXPECT_FALSE(back.update(0x3f3e2b, 0x101010, -1, 3, 0.6, 0.9, 6)) << "the stored settings come back";

    // Any non-zero hover flag reads a hover colour; a zero one drops the one there was.
    std::string two = bytes;
    // The flag sits right behind the two entries, at offset 1600.
    two[48 + 2 * 776] = 2;
    CMemoryReader twoReader(two.data(), int32_t(two.size()));
    ASSERT_EQ(errorText(back.read(twoReader)), "");
    EXPECT_NE(back.hoverColor(), nullptr);
    // Ends with the flag byte. Once that is zero, the reader must not ask for the 776 bytes of a
    // hover colour.
    std::string without = bytes.substr(0, 48 + 2 * 776 + 1);
    without.back() = 0;
    CMemoryReader withoutReader(without.data(), int32_t(without.size()));
    ASSERT_EQ(errorText(back.read(withoutReader)), "");
    EXPECT_EQ(back.hoverColor(), nullptr);

    // A negative count is damage; a cut record fails and keeps what was read.
    std::string negative = bytes;
    const int32_t minus = -3;
    std::memcpy(negative.data() + 44, &minus, 4);
    CMemoryReader negativeReader(negative.data(), int32_t(negative.size()));
    EXPECT_NE(errorText(back.read(negativeReader)), "");
    CDynamicColorData cut(0, false);
    // Room for the 48 bytes, the first entry and 100 of the second entry's 776 bytes. The read
    // fails there, after the tone and the count of 2 have been taken over.
    CMemoryReader cutReader(bytes.data(), 48 + 776 + 100);
    EXPECT_NE(errorText(cut.read(cutReader)), "");
    EXPECT_EQ(cut.tone, 0x3f3e2b);
    EXPECT_EQ(cut.count(), 2);
}
