// Parameter description: the description data set (golden bytes, round trips, damaged and
// foreign input), converter resolution, range parsing, state names (lists and bank-list
// sources) and switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "../Core/StreamTestSupport.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioPresetBankList.h"
#include "ParamConverterFixture.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qel;
using namespace qeltest;

namespace {

// Little-endian builder of expected streams.
struct InfoBytes {
    std::vector<uint8_t> v;
    // Shifting the unsigned form gives the same bytes on every host; -1 becomes four 0xFF bytes.
    // Each builder method returns the object so that calls chain in stream order.
    InfoBytes& i32(int32_t x)
    {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
        return *this;
    }
    InfoBytes& f64(double x)
    {
        // Copies the bit pattern of the double, so expected values are compared exactly and not by
        // rounding.
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        for (int i = 0; i < 8; ++i) v.push_back(uint8_t(bits >> (8 * i)));
        return *this;
    }
    // Length in bytes first, then the text without a terminator: "Vol" takes 4 + 3 = 7 bytes.
    InfoBytes& s(const std::string& text)
    {
        i32(int32_t(text.size()));
        v.insert(v.end(), text.begin(), text.end());
        return *this;
    }
};

std::vector<uint8_t> saveBytes(const CAudioParamInfo& info)
{
    VectorOutput out;
    CError* e = info.save(out);
    EXPECT_EQ(e, nullptr) << takeMessage(e);
    return out.bytes;
}

// The caller owns the returned error and has to release it or consume it through a message helper.
CError* loadBytes(CAudioParamInfo& info, const std::vector<uint8_t>& bytes)
{
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return info.load(reader);
}

std::vector<std::string> strings(const CStringArray& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.count(); ++i) out.push_back(utf8Of(a[i]));
    return out;
}

// Keeps one description in two forms, as fields in fillGolden and as bytes in goldenBytes. The two
// must change together, and several tests below patch the bytes at fixed offsets, so those offsets
// depend on the lengths of the names as well.
class CAudioParamInfoTest : public ParamConverterFixture {
protected:
    // The golden description: every field set, one numeric component.
    void fillGolden(CAudioParamInfo& info)
    {
        describe(info, "real", -1, 1);
        info.isGlobal = true;
        info.isStorable = true;
        info.visualName = "Vol";
        info.fullName = "proc.vol";
        info.isSingleGroup = true;
        info.stateNames.add("A");
        info.stateShortNames.add("A");
        info.switchValues.add(0);
        info.switchNames.add("Off");
        CError* e = info.parseDefaultValues("0.5");
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    static std::vector<uint8_t> goldenBytes()
    {
        InfoBytes b;
        // Version, then the global, storable and persistent flags, each a full 32-bit integer,
        // then three strings of which the last is empty.
        b.i32(1).i32(1).i32(1).i32(0).s("Vol").s("proc.vol").s("");
        // Element size, data type, single-group flag, single-element flag.
        b.i32(1).i32(0).i32(1).i32(0);
        // The converter is stored by its path and followed by the minimum and maximum of the
        // component.
        b.s("shared::audio.paramcvt.real").f64(-1).f64(1);
        // A count, then a long and a short name for the state. The switch list below has the same
        // shape, with a value and a name.
        b.i32(1).s("A").s("A");
        b.i32(1).f64(0).s("Off");
        // Storage set: version, element size, data type, group count, then the group.
        b.i32(1).i32(1).i32(0).i32(1).i32(1).f64(0.5);
        return b.v;
    }
};

TEST_F(CAudioParamInfoTest, DataSetMatchesTheGoldenBytes)
{
    CAudioParamInfo info;
    fillGolden(info);
    // Saving and loading are each held against the fixed bytes, so a mistake made the same way in
    // both directions still shows.
    EXPECT_EQ(saveBytes(info), goldenBytes());

    CAudioParamInfo back;
    ASSERT_EQ(loadBytes(back, goldenBytes()), nullptr);
    EXPECT_TRUE(back.isGlobal);
    EXPECT_TRUE(back.isStorable);
    EXPECT_FALSE(back.isPersistent);
    EXPECT_TRUE(back.isSingleGroup);
    EXPECT_FALSE(back.isSingleElement);
    EXPECT_EQ(utf8Of(back.visualName), "Vol");
    EXPECT_EQ(utf8Of(back.fullName), "proc.vol");
    ASSERT_EQ(back.converters.count(), 1);
    // Compares pointers: loading turns the stored path back into the shared converter object.
    EXPECT_EQ(back.converters[0], cvt("real"));
    EXPECT_EQ(back.minValues[0], -1);
    EXPECT_EQ(back.maxValues[0], 1);
    EXPECT_EQ(strings(back.switchNames), (std::vector<std::string>{"Off"}));
    EXPECT_EQ(back.defaultValues.groupCount, 1);
    EXPECT_EQ(back.defaultValues.value(0, 0), 0.5);
    // The template is rebuilt from group 0.
    ASSERT_EQ(back.defaultValues.groupTemplate.count(), 1);
    EXPECT_EQ(back.defaultValues.groupTemplate[0], 0.5);
}

TEST_F(CAudioParamInfoTest, DeclaredDescriptionsRoundTripByteForByte)
{
    // One declaration for each data type. In "pair" the defaults have unequal groups: "0 440,-6
    // 1k" is two elements of two components, "3 100" is a single element, so element counts have
    // to survive per group.
    struct Decl {
        const char* name;
        AttrList attrs;
    } decls[] = {
        {"pair",
         {{"element-size", "2"},
          {"converter", "shared::audio.paramcvt.gain"},
          {"converter2", "shared::audio.paramcvt.freq"},
          {"min-values", "-24 20"},
          {"max-values", "30 20000"},
          {"state-names", "Off;Normalize|Norm;Center"},
          {"switch-values", "0,1"},
          {"switch-names", "Off"},
          {"is-storable", "true"},
          {"visual-name", "Pair"},
          {"param-registry", "^^presets"},
          {"def-values", "0 440,-6 1k;3 100"}}},
        {"label",
         {{"element-size", "1"},
          {"data-type", "string"},
          {"converter", "shared::audio.paramcvt.text"},
          {"is-persistent", "true"},
          {"def-values", "a b,c; x,d"}}},
        {"blob", {{"element-size", "1"}, {"data-type", "raw"}, {"converter", "shared::audio.paramcvt.text"}, {"def-values", "x;y"}}},
    };
    for (const Decl& d : decls) {
        auto* def = build<CAudioParamDef>(root, "audio:param", d.name, d.attrs);
        ASSERT_NE(def, nullptr) << d.name;
        const std::vector<uint8_t> first = saveBytes(def->info());

        COwnedPtr<CAudioParamInfo> holder;
        CMemoryReader reader(first.data(), int32_t(first.size()));
        CError* e = CAudioParamInfo::loadNew(holder, reader);
        ASSERT_EQ(e, nullptr) << takeMessage(e);
        ASSERT_TRUE(holder);
        // The load must stop exactly at the end of its own data, since a following data set would
        // start there.
        EXPECT_EQ(reader.position(), int32_t(first.size())) << d.name;
        EXPECT_EQ(saveBytes(*holder), first) << d.name;

        // Equal bytes alone would not reveal a field that is left out of both save and load, so
        // the fields are compared with the declared description too.
        const CAudioParamInfo& a = def->info();
        const CAudioParamInfo& b = *holder;
        EXPECT_EQ(b.elementSize, a.elementSize);
        EXPECT_EQ(b.dataType, a.dataType);
        EXPECT_EQ(b.isPersistent, a.isPersistent);
        EXPECT_EQ(utf8Of(b.registryPath), utf8Of(a.registryPath));
        EXPECT_EQ(strings(b.stateShortNames), strings(a.stateShortNames));
        EXPECT_EQ(b.defaultValues.groupCount, a.defaultValues.groupCount);
        for (int g = 0; g < a.defaultValues.groupCount; ++g) {
            ASSERT_EQ(b.defaultValues.elementCount(g), a.defaultValues.elementCount(g));
            for (int el = 0; el < a.defaultValues.elementCount(g); ++el) {
                if (a.isNumeric()) {
                    for (int c = 0; c < a.elementSize; ++c)
                        EXPECT_EQ(b.defaultValues.value(g, el, c), a.defaultValues.value(g, el, c));
                } else {
                    EXPECT_EQ(utf8Of(b.defaultValues.getString(g, el)), utf8Of(a.defaultValues.getString(g, el)));
                }
            }
        }
        // Loading again into the held description overwrites it field by field.
        CMemoryReader again(first.data(), int32_t(first.size()));
        // The holder is already filled this time. Lists that were appended to and not replaced
        // would make the next save longer than the first.
        ASSERT_EQ(CAudioParamInfo::loadNew(holder, again), nullptr);
        EXPECT_EQ(saveBytes(*holder), first) << d.name;
    }
}

TEST_F(CAudioParamInfoTest, FlagsReadAsNonZeroAndSaveAsOne)
{
    std::vector<uint8_t> bytes = goldenBytes();
    // The offsets follow the 4-byte version. Setting the low byte of a little-endian integer to 7
    // makes the whole flag 7.
    for (int offset : {4, 8, 12}) bytes[size_t(offset)] = 7;  // the three flags
    CAudioParamInfo info;
    ASSERT_EQ(loadBytes(info, bytes), nullptr);
    EXPECT_TRUE(info.isGlobal && info.isStorable && info.isPersistent);
    const std::vector<uint8_t> saved = saveBytes(info);
    EXPECT_EQ(saved[4], 1);
    EXPECT_EQ(saved[8], 1);
    EXPECT_EQ(saved[12], 1);
}

TEST_F(CAudioParamInfoTest, ForeignVersionsAndLayoutsAreRefused)
{
    CAudioParamInfo info;
    fillGolden(info);
    const std::vector<uint8_t> before = saveBytes(info);

    std::vector<uint8_t> v2 = goldenBytes();
    // The low byte of the version, which turns 1 into 2.
    v2[0] = 2;
    EXPECT_EQ(takeMessage(loadBytes(info, v2)), "Unsupported data set version 2.");
    // The version has to be checked before any field is assigned; otherwise a refused stream would
    // leave a half-overwritten description behind.
    EXPECT_EQ(saveBytes(info), before) << "nothing changed";

    // Element size and data type sit after the three names.
    const size_t esizeAt = 16 + 4 + 3 + 4 + 8 + 4;
    // The offset adds version and flags (16), "Vol" (4 + 3), "proc.vol" (4 + 8) and the empty
    // string (4), which gives 39; the data type follows at 43. Negative sizes and types on either
    // side of the accepted range must be refused.
    for (auto [esize, dtype, message] : {std::tuple{-1, 0, "Unsupported parameter layout (esize=-1, dtype=0)."},
                                         std::tuple{1, 3, "Unsupported parameter layout (esize=1, dtype=3)."},
                                         std::tuple{1, -1, "Unsupported parameter layout (esize=1, dtype=-1)."}}) {
        std::vector<uint8_t> bad = goldenBytes();
        std::memcpy(&bad[esizeAt], &esize, 4);
        std::memcpy(&bad[esizeAt + 4], &dtype, 4);
        CAudioParamInfo target;
        EXPECT_EQ(takeMessage(loadBytes(target, bad)), message);
    }
}

TEST_F(CAudioParamInfoTest, ElementSizeZeroReadsNoComponents)
{
    InfoBytes b;
    b.i32(1).i32(0).i32(0).i32(0).s("").s("").s("");
    b.i32(0).i32(0).i32(0).i32(0);
    // With no components there are no converter entries, so the state and switch counts come
    // directly after the four layout integers.
    b.i32(0).i32(0);
    b.i32(1).i32(0).i32(0).i32(0);  // storage set without groups
    CAudioParamInfo info;
    CError* e = loadBytes(info, b.v);
    ASSERT_EQ(e, nullptr) << takeMessage(e);
    EXPECT_EQ(info.elementSize, 0);
    EXPECT_EQ(info.converters.count(), 0);
    EXPECT_EQ(info.defaultValues.groupCount, 0);
    EXPECT_EQ(saveBytes(info), b.v);
}

TEST_F(CAudioParamInfoTest, UnknownConverterFailsTheLoadAndLoadNewDropsTheDescription)
{
    // The last letter is replaced by another, so the string length stays right and the load fails
    // on the converter lookup, not on a shifted stream.
    std::vector<uint8_t> bytes = goldenBytes();
    const std::string known = "shared::audio.paramcvt.real";
    auto at = std::search(bytes.begin(), bytes.end(), known.begin(), known.end());
    ASSERT_NE(at, bytes.end());
    *(at + long(known.size()) - 1) = 'x';  // "...reax"

    // Starts with a description in the holder, to show that a failed load drops an existing object
    // and not just a new one.
    COwnedPtr<CAudioParamInfo> holder(new CAudioParamInfo());
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CError* e = CAudioParamInfo::loadNew(holder, reader);
    // With true the text carries the trace after the message; the first line is the message itself
    // and the later ones name the source location.
    const std::string all = errorText(e, true);
    EXPECT_EQ(all.substr(0, all.find('\n')), "Audio parameter converter 'shared::audio.paramcvt.reax' not found.");
    EXPECT_NE(all.find("Sources/Audio/CAudioParamInfo("), std::string::npos) << all;
    EXPECT_FALSE(holder) << "a failed load leaves the holder empty";

    // A name that resolves to an object of another class is no converter either.
    CAudioParamInfo info;
    info.elementSize = 1;
    // This path stops one level above the converters, so it finds an object, but of the wrong
    // class.
    info.converterNames.add("shared::audio.paramcvt");
    EXPECT_EQ(errorText(info.parseConverterNames()), "Audio parameter converter 'shared::audio.paramcvt' not found.");
    // Paths without the prefix start at the shared root as well.
    CAudioParamInfo plain;
    plain.elementSize = 2;
    plain.converterNames.add("audio.paramcvt.gain");
    // The shortage is reported after the names that are there have been resolved, which is why
    // converters[0] is set despite the error.
    EXPECT_EQ(errorText(plain.parseConverterNames()), "Not enough converters defined 1 (should be 2).");
    EXPECT_EQ(plain.converters[0], cvt("gain"));
}

TEST_F(CAudioParamInfoTest, EveryTruncationFailsCleanly)
{
    const std::vector<uint8_t> full = goldenBytes();
    // The golden stream has 163 bytes, so this cuts it at each length from 0 to 162. Each cut must
    // give an error and leave the holder empty, whichever field it falls in.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> part(full.begin(), full.begin() + long(n));
        COwnedPtr<CAudioParamInfo> holder;
        CMemoryReader reader(part.data(), int32_t(part.size()));
        CError* e = CAudioParamInfo::loadNew(holder, reader);
        EXPECT_NE(e, nullptr) << "prefix " << n;
        CError::release(e);
        EXPECT_FALSE(holder) << "prefix " << n;
    }
    // Huge counts in the state and switch lists run into the end of the data.
    for (size_t countAt : {size_t(16 + 4 + 3 + 4 + 8 + 4 + 16 + 4 + 27 + 16)}) {
        // The offset continues from 39 over the layout integers (16), the converter path (4 + 27)
        // and the range (16) to 102, the count of the state list. Only 57 bytes follow it, far
        // fewer than the count announces.
        std::vector<uint8_t> bad = full;
        const int32_t huge = 0x7FFFFFFF;
        std::memcpy(&bad[countAt], &huge, 4);
        CAudioParamInfo info;
        CError* e = loadBytes(info, bad);
        EXPECT_NE(e, nullptr);
        CError::release(e);
    }
}

// ---- Ranges --------------------------------------------------------------------------------

TEST_F(CAudioParamInfoTest, MinMaxParsing)
{
    CAudioParamInfo info;
    info.elementSize = 2;
    info.converterNames.add("shared::audio.paramcvt.real");
    info.converterNames.add("shared::audio.paramcvt.gain");
    ASSERT_EQ(info.parseConverterNames(), nullptr);

    // Repeated blanks count as one separator, and the third piece, 7, is ignored because there are
    // two components.
    EXPECT_EQ(info.parseMinMaxValues("-96  -1 7", "0 6"), nullptr);
    ASSERT_EQ(info.minValues.count(), 2);
    EXPECT_EQ(info.minValues[0], -96);
    // The gain converter turns the text into a linear factor: -1 dB is stored as about 0.891, and
    // the 6 dB maximum as about 1.995.
    EXPECT_NEAR(info.minValues[1], std::pow(10.0, -1.0 / 20), 1e-15);  // display units: dB
    EXPECT_NEAR(info.maxValues[1], std::pow(10.0, 6.0 / 20), 1e-15);

    // Too few pieces are an error while too many are not. The number in the message is how many
    // were found.
    EXPECT_EQ(errorText(info.parseMinMaxValues("-96", "0 6")), "Not enough minimum values defined 1 (should be 2).");
    EXPECT_EQ(errorText(info.parseMinMaxValues("-96 0", "")), "Not enough maximum values defined 0 (should be 2).");
    // The element in the message is the index of the component whose two limits are equal, counted
    // from 0.
    EXPECT_EQ(errorText(info.parseMinMaxValues("1 0", "1 6")), "Zero default min-max values difference detected in element 0.");
    EXPECT_EQ(errorText(info.parseMinMaxValues("1 0", "2 0")), "Zero default min-max values difference detected in element 1.");
    // A reversed range is a range; an unreadable piece gives the converter's fallback.
    EXPECT_EQ(info.parseMinMaxValues("10 x", "0 6"), nullptr);
    EXPECT_EQ(info.minValues[0], 10);
    // "x" cannot be read, and the gain converter answers with 1.0, the factor for 0 dB. The
    // maximum is 6 dB, so the limits still differ.
    EXPECT_EQ(info.minValues[1], 1.0);

    CAudioParamInfo text;
    text.elementSize = 1;
    text.dataType = CAudioParamInfo::kDataString;
    // For string data the given limits are not used: "5" and "5" would fail as a zero difference
    // in a numeric parameter, but here the range is fixed and no converter is needed.
    EXPECT_EQ(text.parseMinMaxValues("5", "5"), nullptr);
    EXPECT_EQ(text.minValues[0], 0);
    EXPECT_EQ(text.maxValues[0], 8388608);
}

// ---- State names ---------------------------------------------------------------------------

TEST_F(CAudioParamInfoTest, StateNameLists)
{
    // A semicolon separates states and a bar separates the long from the short name, with a run of
    // bars acting as one. Without a short name the long one is cut to seven characters, "Very long
    // name" to "Very lo". Blanks and tabs around names are trimmed first, and empty pieces add no
    // state. A piece made of bars alone stays a name with an empty short form.
    struct Case {
        const char* text;
        std::vector<std::string> names, shorts;
    } cases[] = {
        {"Off;Normalize|Norm;Center", {"Off", "Normalize", "Center"}, {"Off", "Norm", "Center"}},
        {"Off;Peaking;Lo-shelf|Lo-shlf", {"Off", "Peaking", "Lo-shelf"}, {"Off", "Peaking", "Lo-shlf"}},
        {"A||B", {"A"}, {"B"}},
        {"Off;;On", {"Off", "On"}, {"Off", "On"}},
        {"Very long name", {"Very long name"}, {"Very lo"}},
        {" Padded | Short name ;\tTab\t", {"Padded", "Tab"}, {"Short n", "Tab"}},
        {"||;x", {"||", "x"}, {"", "x"}},
        {";;", {}, {}},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        // Old entries are put in first so that the comparison also shows the lists being replaced.
        // Even ";;" clears them.
        info.stateNames.add("old");
        info.stateShortNames.add("old");
        ASSERT_EQ(info.parseStateNames(c.text), nullptr) << c.text;
        EXPECT_EQ(strings(info.stateNames), c.names) << c.text;
        EXPECT_EQ(strings(info.stateShortNames), c.shorts) << c.text;
    }
    CAudioParamInfo keep;
    keep.stateNames.add("old");
    // Empty text, unlike ";;", leaves the existing names alone.
    ASSERT_EQ(keep.parseStateNames(""), nullptr);
    EXPECT_EQ(strings(keep.stateNames), (std::vector<std::string>{"old"}));
}

// The bytes are what the test wants delivered; the other fields record what the loader was asked
// for.
struct LoaderState {
    std::vector<uint8_t> bytes;
    bool global = false;
    std::string item;
    int calls = 0;
};
// Global because the loader's signature has no context argument through which a test could pass
// its own state.
LoaderState g_loader;

// Stands in for the application's data store. Empty bytes play the part of a missing item.
void testBankListLoader(bool globalStore, const CString& itemName, CByteBuffer& out)
{
    ++g_loader.calls;
    g_loader.global = globalStore;
    g_loader.item = utf8Of(itemName);
    out.assignBytes(g_loader.bytes.data(), int(g_loader.bytes.size()));
}

class CAudioParamInfoBankList : public CAudioParamInfoTest {
protected:
    void SetUp() override
    {
        CAudioParamInfoTest::SetUp();
        // Clears bytes and records left by the previous test, since the state outlives each
        // fixture object.
        g_loader = LoaderState();
        m_previousLoader = CAudioParamInfo::setBankListLoader(testBankListLoader);
    }
    // The process's own loader (start-up installs one) is put back for the other tests.
    void TearDown() override
    {
        CAudioParamInfo::setBankListLoader(m_previousLoader);
        CAudioParamInfoTest::TearDown();
    }
    CAudioParamInfo::CBankListLoader m_previousLoader = nullptr;
    // Builds the data through the real list's save, so the tests follow its stream format without
    // spelling it out. Each inner list becomes one bank, each string one preset name.
    static std::vector<uint8_t> bankList(std::vector<std::vector<std::string>> banks)
    {
        CAudioPresetBankList list;
        for (const auto& names : banks) {
            CAudioPresetBank* bank = list.addBank();
            for (const std::string& n : names) bank->addPreset()->name = n.c_str();
        }
        VectorOutput out;
        CError* e = list.save(out);
        EXPECT_EQ(e, nullptr) << takeMessage(e);
        return out.bytes;
    }
};

TEST_F(CAudioParamInfoBankList, StatesComeFromTheFirstBankOfTheList)
{
    // Text up to the first colon is dropped, so "m:a:b" gives "a:b". Semicolons then divide long
    // from short name, a run acting as one: "m:x;;y" gives "x" and "y". Unlike in plain text
    // lists, an empty name such as "main:;;" still adds a state, so state numbers keep matching
    // preset positions.
    g_loader.bytes = bankList({{"main:Alpha;Al", "main:  Beta  ", "NoColon;Short name here", "main:;;", "m:a:b", "m:x;;y"},
                               {"second bank:ignored"}});
    CAudioParamInfo info;
    ASSERT_EQ(info.parseStateNames("@outmeter-presets"), nullptr);
    EXPECT_FALSE(g_loader.global);
    EXPECT_EQ(g_loader.item, "outmeter-presets");
    EXPECT_EQ(strings(info.stateNames), (std::vector<std::string>{"Alpha", "Beta", "NoColon", "", "a:b", "x"}));
    EXPECT_EQ(strings(info.stateShortNames), (std::vector<std::string>{"Al", "Beta", "Short n", "", "a:b", "y"}));

    CAudioParamInfo global;
    // The slash after the @ selects the global store and is not part of the item name.
    ASSERT_EQ(global.parseStateNames("@/shared-list"), nullptr);
    EXPECT_TRUE(g_loader.global);
    EXPECT_EQ(g_loader.item, "shared-list");
}

TEST_F(CAudioParamInfoBankList, EmptyListsMissingItemsAndDamagedData)
{
    // A valid list without banks is not an error; it gives no states. Missing data, tested next,
    // is one.
    g_loader.bytes = bankList({});
    CAudioParamInfo info;
    EXPECT_EQ(info.parseStateNames("@empty"), nullptr);
    EXPECT_EQ(info.stateNames.count(), 0);

    g_loader.bytes.clear();
    // The full name reappears in the error's trace, which tells the reader which parameter was
    // being parsed.
    info.fullName = "proc.mode";
    CError* e = info.parseStateNames("@missing");
    const std::string all = errorText(e, true);
    EXPECT_EQ(all.substr(0, all.find('\n')), "No state names data available in '@missing'.");
    EXPECT_NE(all.find("// proc.mode"), std::string::npos) << all;

    // A truncated list fails with the stream's error rather than inventing states.
    std::vector<uint8_t> full = bankList({{"a:One", "a:Two"}});
    // Cuts into the last preset, after the first one is complete. The count checked further down
    // shows that no state from the readable part is kept.
    g_loader.bytes.assign(full.begin(), full.end() - 3);
    CAudioParamInfo damaged;
    CError* de = damaged.parseStateNames("@damaged");
    EXPECT_NE(de, nullptr);
    CError::release(de);
    g_loader.bytes = {1, 0};  // not even a count
    de = damaged.parseStateNames("@short");
    EXPECT_NE(de, nullptr);
    CError::release(de);
    EXPECT_EQ(damaged.stateNames.count(), 0);

    // Without a loader (application data not set up) there is no data.
    CAudioParamInfo::setBankListLoader(nullptr);
    // Gives the same error as a missing item, so callers need not tell the two cases apart.
    EXPECT_EQ(errorText(info.parseStateNames("@outmeter-presets")), "No state names data available in '@outmeter-presets'.");
}

// ---- Switches ------------------------------------------------------------------------------

TEST_F(CAudioParamInfoTest, OnlyTheFirstSwitchIsConsulted)
{
    CAudioParamInfo info;
    CString name;
    double value = -1;
    // With no switches defined both lookups answer false.
    EXPECT_FALSE(info.findSwitchName(0, &name));
    EXPECT_FALSE(info.findSwitchValue("Off", &value));

    info.switchValues.add(0);
    info.switchNames.add("Off");
    info.switchValues.add(5);
    info.switchNames.add("Five");
    // Names must match exactly: the lower-case form and the one with a leading blank are both
    // refused.
    EXPECT_TRUE(info.findSwitchValue("Off", &value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(info.findSwitchValue("off", &value));
    EXPECT_FALSE(info.findSwitchValue(" Off", &value));
    // "Five" is in the list but second, so it is not found; the value 5.0 below is refused for the
    // same reason.
    EXPECT_FALSE(info.findSwitchValue("Five", &value));
    // Values match within a tolerance. Around 0 it is an absolute 0.005, with the limit itself
    // outside.
    for (double v : {0.0, 0.0049, -0.0049}) EXPECT_TRUE(info.findSwitchName(v, &name)) << v;
    for (double v : {0.005, -0.006, 5.0}) EXPECT_FALSE(info.findSwitchName(v, &name)) << v;

    CAudioParamInfo thousand;
    thousand.switchValues.add(1000);
    thousand.switchNames.add("Max");
    // The tolerance grows with the switch value: at 1000 it is about 0.005 × 1000 = 5, so 995.1
    // matches and 994.9 does not.
    for (double v : {1000.0, 995.1, 1004.9}) EXPECT_TRUE(thousand.findSwitchName(v, &name)) << v;
    for (double v : {994.9, 1005.1}) EXPECT_FALSE(thousand.findSwitchName(v, &name)) << v;
    // The two lookups before this failed, and the name from the last match is still there: a miss
    // does not touch the output.
    EXPECT_EQ(utf8Of(name), "Max");
}

}  // namespace
