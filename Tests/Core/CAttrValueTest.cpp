// Attribute values: type narrowing of text, the conversion table, cached forms, copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"

using namespace qel;

namespace {

// Checks how an attribute value stores one typed setting and converts it on demand, then how a map
// finds such values by name. The conversion test runs a table of setters and compares all four
// getters through a shared helper, twice per value, so that cached forms are checked against the
// first answers. The other value tests cover which texts become typed values, which state a store
// clears, and what assignment keeps compared with copy construction. The map test mixes plain and
// wide keys to show that both kinds of lookup agree on one order.
struct Reads {
    bool b;
    // Each Ok field is the success flag its getter must report. The value beside it is compared
    // even on failure, so a failed read must still give false, 0, 0.0 or an empty text.
    bool bOk;
    double d;
    bool dOk;
    int32_t i;
    bool iOk;
    const char* s;
    bool sOk;
};

// The same ok variable serves all four getters, so each one must write it on success and on
// failure. For "bool true" it goes from true after getBool to false after getDouble and back to
// true after getInt. The text is read last, so a first pass takes the numbers before getString has
// been called.
void expectReads(const CAttrValue& v, const Reads& r, const std::string& what)
{
    bool ok = false;
    EXPECT_EQ(v.getBool(&ok), r.b) << what;
    EXPECT_EQ(ok, r.bOk) << what << " bool";
    EXPECT_DOUBLE_EQ(v.getDouble(&ok), r.d) << what;
    EXPECT_EQ(ok, r.dOk) << what << " double";
    EXPECT_EQ(v.getInt(&ok), r.i) << what;
    EXPECT_EQ(ok, r.iOk) << what << " int";
    EXPECT_STREQ(v.getString(&ok).cstr(), r.s) << what;
    EXPECT_EQ(ok, r.sOk) << what << " text";
}

TEST(CAttrValue, ConversionTable)
{
    struct Case {
        const char* what;
        std::function<void(CAttrValue&)> set;
        // The text rows use setText, which keeps kText even for "1"; narrowing is left to
        // setString.
        CAttrValue::Type type;
        Reads reads;
    } cases[] = {
        {"bool true", [](CAttrValue& v) { v.setBool(true); }, CAttrValue::kBool, {true, true, 0.0, false, 1, true, "true", true}},
        {"bool false", [](CAttrValue& v) { v.setBool(false); }, CAttrValue::kBool, {false, true, 0.0, false, 0, true, "false", true}},
        {"double 0.5", [](CAttrValue& v) { v.setDouble(0.5); }, CAttrValue::kDouble, {false, false, 0.5, true, 1, true, "0.5000", true}},
        {"double -0.5", [](CAttrValue& v) { v.setDouble(-0.5); }, CAttrValue::kDouble, {false, false, -0.5, true, -1, true, "-0.5000", true}},
        {"double -2", [](CAttrValue& v) { v.setDouble(-2.0); }, CAttrValue::kDouble, {false, false, -2.0, true, -2, true, "-2.0000", true}},
        {"double 2.49996", [](CAttrValue& v) { v.setDouble(2.49996); }, CAttrValue::kDouble,
         {false, false, 2.49996, true, 2, true, "2.5000", true}},
        {"double 1e10", [](CAttrValue& v) { v.setDouble(1e10); }, CAttrValue::kDouble,
         {false, false, 1e10, true, INT32_MAX, true, "10000000000.0000", true}},
        {"int 1", [](CAttrValue& v) { v.setInt(1); }, CAttrValue::kInt, {true, true, 1.0, true, 1, true, "1", true}},
        {"int 0", [](CAttrValue& v) { v.setInt(0); }, CAttrValue::kInt, {false, true, 0.0, true, 0, true, "0", true}},
        {"int -7", [](CAttrValue& v) { v.setInt(-7); }, CAttrValue::kInt, {true, true, -7.0, true, -7, true, "-7", true}},
        {"text abc", [](CAttrValue& v) { v.setText("abc"); }, CAttrValue::kText, {false, false, 0.0, false, 0, false, "abc", true}},
        {"text 0x1F", [](CAttrValue& v) { v.setText("0x1F"); }, CAttrValue::kText, {false, false, 0.0, false, 31, true, "0x1F", true}},
        {"text 1,5", [](CAttrValue& v) { v.setText("1,5"); }, CAttrValue::kText, {false, false, 1.5, true, 0, false, "1,5", true}},
        {"text 1", [](CAttrValue& v) { v.setText("1"); }, CAttrValue::kText, {true, true, 1.0, true, 1, true, "1", true}},
        {"text false", [](CAttrValue& v) { v.setText("false"); }, CAttrValue::kText, {false, true, 0.0, false, 0, false, "false", true}},
        {"text 1.", [](CAttrValue& v) { v.setText("1."); }, CAttrValue::kText, {false, false, 0.0, false, 0, false, "1.", true}},
        {"pointer", [](CAttrValue& v) { v.setPtr(&v); }, CAttrValue::kPointer, {false, false, 0.0, false, 0, false, "", false}},
        {"empty", [](CAttrValue& v) { v.setEmpty(); }, CAttrValue::kEmpty, {false, true, 0.0, true, 0, true, "", true}},
        {"new", [](CAttrValue&) {}, CAttrValue::kEmpty, {false, true, 0.0, true, 0, true, "", true}},
    };
    // Doubles round to the nearest int with halves away from zero, so 0.5 gives 1 and -0.5 gives
    // -1, and 1e10 clamps to INT32_MAX while still reporting success. The 2.49996 row guards the
    // second pass: its int must stay 2, although its text "2.5000" would round to 3.
    for (const Case& c : cases) {
        // A new value for every row keeps cached forms from leaking between rows, and lets the
        // "new" row, whose setter does nothing, test the default state.
        CAttrValue v;
        c.set(v);
        EXPECT_EQ(v.type(), c.type) << c.what;
        expectReads(v, c.reads, c.what);
        // Reading twice gives the cached form; conversions never change the type.
        expectReads(v, c.reads, std::string(c.what) + " (cached)");
        EXPECT_EQ(v.type(), c.type) << c.what;
    }
}

// A text turns into an int only if printing that int gives the same text back. "012" reads as 12
// but would print as "12", so it stays text, and so does "-0". 2147483648 is one past the int
// range: it stays text and reads as 0, not clamped as a large double is.
TEST(CAttrValue, SetStringNarrowsOnlyExactForms)
{
    struct Case {
        const char* text;
        CAttrValue::Type type;
        int32_t asInt;
    } cases[] = {
        {"12", CAttrValue::kInt, 12},       {"-3", CAttrValue::kInt, -3},         {"0", CAttrValue::kInt, 0},
        {"012", CAttrValue::kText, 12},     {"0x10", CAttrValue::kText, 16},      {"+1", CAttrValue::kText, 0},
        {" 1", CAttrValue::kText, 0},       {"-0", CAttrValue::kText, 0},         {"True", CAttrValue::kText, 0},
        {"true", CAttrValue::kBool, 1},     {"false", CAttrValue::kBool, 0},      {"", CAttrValue::kEmpty, 0},
        {"2147483647", CAttrValue::kInt, INT32_MAX}, {"2147483648", CAttrValue::kText, 0},
    };
    for (const Case& c : cases) {
        CAttrValue v;
        v.setString(c.text);
        EXPECT_EQ(v.type(), c.type) << c.text;
        EXPECT_EQ(v.getInt(), c.asInt) << c.text;
        EXPECT_STREQ(v.getString().cstr(), c.text) << "text reads back unchanged: " << c.text;
    }
    CAttrValue v;
    v.setString("abc");
    // Starts as true so that the check below proves getInt wrote the failure.
    bool ok = true;
    EXPECT_EQ(v.getInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(v.flags() & CAttrValue::kHasInt) << "a failed conversion leaves its form invalid";
}

TEST(CAttrValue, StoresClearOtherFormsAndCopiesKeepHandlerState)
{
    CAttrValue v;
    v.setInt(5);
    v.getString();
    v.getDouble();
    // Compares the whole masked set, so an unexpected extra form fails too: the int was stored,
    // text and double were read, and bool was never asked for.
    EXPECT_EQ(v.flags() & 0x1f, CAttrValue::kHasInt | CAttrValue::kHasText | CAttrValue::kHasDouble);
    v.setText("7.25");
    EXPECT_EQ(v.flags() & 0x1f, CAttrValue::kHasText) << "a store clears the other forms";
    EXPECT_DOUBLE_EQ(v.getDouble(), 7.25);

    auto handler = [](CObject*, CAttrValue&) -> CError* { return nullptr; };
    v.setHandler(handler);
    v.setQueued(true);
    CAttrValue other;
    // This value has no handler and is not queued, so an assignment that copied those as well
    // would show as a loss in v.
    other.setInt(9);
    v = other;  // assignment: type and forms, but the handler and queue state stay
    EXPECT_EQ(v.type(), CAttrValue::kInt);
    EXPECT_EQ(v.getInt(), 9);
    EXPECT_TRUE(v.isResolved());
    EXPECT_TRUE(v.isQueued());
    // The unary plus turns the captureless lambda into a plain function pointer that can be
    // compared.
    EXPECT_EQ(v.handler(), +handler);
    v.setDouble(1.0);
    EXPECT_TRUE(v.isResolved() && v.isQueued()) << "stores keep them too";

    CAttrValue fresh(v);  // a new value starts without handler or queue
    EXPECT_FALSE(fresh.isResolved());
    EXPECT_FALSE(fresh.isQueued());
    EXPECT_EQ(fresh.type(), CAttrValue::kDouble);
    EXPECT_EQ(fresh.getString(), CString("1.0000"));
}

TEST(CAttrMap, LookupByCStringMatchesCStringOrder)
{
    CAttrMap m;
    // The last name has bytes above 0x7F, which would sort before ASCII if compared as signed
    // chars.
    const char* names[] = {"width", "a", "min-width", "zz", "full-name", "b", "\xe9t\xe9"};
    for (int i = 0; i < 7; ++i) m.getOrAdd(names[i]).setInt(i);
    CString wide("wid");
    // After the shared "wid", 0x141 is compared with 't' (0x74), so this key belongs after
    // "width". Cut to one byte it would be 0x41 and land before it.
    wide.appendCodePoint(0x141);  // a wide key sorts among the others by code point
    m.getOrAddStr(wide).setInt(99);
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(m.findValue(names[i]), nullptr) << names[i];
        EXPECT_EQ(m.findValue(names[i])->getInt(), i);
        // Comparing addresses shows that both lookups reach the same entry.
        EXPECT_EQ(&m.getOrAdd(names[i]), m.findValue(CString(names[i]))) << "no second entry";
    }
    EXPECT_EQ(m.count(), 8);
    // "wi" is a prefix of stored keys and "widths" extends one, so a comparison that stops at the
    // shorter length would wrongly match.
    EXPECT_EQ(m.findValue("wi"), nullptr);
    EXPECT_EQ(m.findValue("widths"), nullptr);
    EXPECT_EQ(m.findValue(wide)->getInt(), 99);
    EXPECT_EQ(m.getInt("absent", -4), -4);
    EXPECT_EQ(m.getInt("a"), 1);
    EXPECT_STREQ(m.getString("absent").cstr(), "");

    CAttrMap copy(m);
    copy.setInt("a", 50);
    EXPECT_EQ(m.getInt("a"), 1) << "copies are independent";
    EXPECT_EQ(copy.getInt("width"), 0);
}

}  // namespace
