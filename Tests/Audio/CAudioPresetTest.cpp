#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "AudioParamTestSupport.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CResourceReader.h"

using namespace qel;
using namespace qeltest;

namespace {

// The value block the parameter entry writes: declaration full name, then storage set.
CByteBuffer numberBlock(const char* fullName, std::initializer_list<double> values)
{
    CAudioParamStorage s;
    s.resetLayout(layoutOf(1));
    const std::vector<double> v(values);
    s.applyChange(changeOf(0, 0, v, layoutOf(1)));
    CByteBuffer block;
    EXPECT_EQ(takeMessage(CAudioPreset::makeValueBlock(fullName, s, block)), "");
    return block;
}

Bytes numberBlockBytes(const std::string& fullName, double value)
{
    return cat({strField(fullName), i32(1), i32(1), i32(0), i32(1), i32(1), f64(value)});
}

CAudioPreset* fill(CAudioPreset* p, const char* name, std::initializer_list<std::pair<const char*, double>> values)
{
    p->name = name;
    for (const auto& [key, v] : values)
        p->setValue(key, numberBlock((std::string("shared::main.") + key).c_str(), {v}));
    return p;
}

std::vector<std::string> names(const CAudioPresetBank& bank)
{
    std::vector<std::string> out;
    for (int i = 0; i < bank.count(); ++i) out.push_back(text(bank.preset(i)->name));
    return out;
}

TEST(CAudioPreset, StreamMatchesHandBuiltBytesWithKeysInOrder)
{
    CAudioPreset p;
    p.name = "main:Init";
    p.setValue("b-raw", bufferOf({7, 8, 9}));
    p.setValue("a-gain", numberBlock("shared::main.gain", {0.5}));
    const Bytes block = numberBlockBytes("shared::main.gain", 0.5);
    const Bytes expected = cat({strField("main:Init"), i32(2),                                       //
                                strField("a-gain"), i32(int32_t(block.size())), block,                //
                                strField("b-raw"), i32(3), raw({7, 8, 9})});
    EXPECT_EQ(saved(p), expected);

    CAudioPreset back;
    ASSERT_EQ(loadFrom(back, expected), "");
    EXPECT_EQ(text(back.name), "main:Init");
    EXPECT_EQ(saved(back), expected);

    // The value block reads back into a store of the parameter's layout.
    CAudioParamStorage s;
    s.resetLayout(layoutOf(1));
    CString fullName;
    ASSERT_EQ(takeMessage(CAudioPreset::readValueBlock(*back.findValue("a-gain"), fullName, s)), "");
    EXPECT_EQ(text(fullName), "shared::main.gain");
    EXPECT_EQ(dump(s), "0.5");
}

TEST(CAudioPreset, EmptyPresetIsItsNameAndACountOfZero)
{
    CAudioPreset p;
    p.name = "x";
    EXPECT_EQ(saved(p), cat({strField("x"), i32(0)}));
    CAudioPreset back;
    back.setValue("old", bufferOf({1}));
    ASSERT_EQ(loadFrom(back, cat({strField("x"), i32(0)})), "");
    EXPECT_EQ(back.values.count(), 0);
}

TEST(CAudioPreset, UnsortedAndRepeatedKeysLoadSortedWithTheLastBlock)
{
    const Bytes stream = cat({strField("p"), i32(3), strField("zeta"), i32(1), raw({1}), strField("alpha"), i32(1), raw({2}),
                              strField("zeta"), i32(2), raw({3, 4})});
    CAudioPreset p;
    ASSERT_EQ(loadFrom(p, stream), "");
    EXPECT_EQ(p.values.count(), 2);
    EXPECT_EQ(saved(p), cat({strField("p"), i32(2), strField("alpha"), i32(1), raw({2}), strField("zeta"), i32(2), raw({3, 4})}));
}

// A preset that fails to load keeps its previous name and values.
TEST(CAudioPreset, DamagedStreamsFailAndKeepThePreviousPreset)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"cut in the second entry", cat({strField("new"), i32(2), strField("a"), i32(1), raw({1}), strField("b"), i32(4), raw({1})}),
         ""},
        {"count beyond the data", cat({strField("new"), i32(1 << 30), strField("a"), i32(0)}),
         "Entry count 1073741824 is negative or exceeds the data that remains."},
        // Read as "no entries", a negative count brought every default back as a success.
        {"negative count", cat({strField("new"), i32(-1), strField("a"), i32(0)}),
         "Entry count -1 is negative or exceeds the data that remains."},
        {"negative block length", cat({strField("new"), i32(1), strField("a"), i32(-5)}), "Invalid block length -5."},
        {"string too long", cat({i32(61441)}), "String length 61441 too long in readString()."},
        {"cut in the name", cat({i32(10), raw({'a'})}), ""},
    };
    for (const Case& c : cases) {
        CAudioPreset p;
        fill(&p, "old", {{"k", 1.0}});
        const Bytes before = saved(p);
        const std::string message = loadFrom(p, c.bytes);
        EXPECT_NE(message, "") << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message) << c.what;
        }
        EXPECT_EQ(saved(p), before) << c.what;
    }
}

TEST(CAudioPresetBank, BankAndBankListMatchHandBuiltBytes)
{
    CAudioPresetBank bank;
    bank.name = "User";
    fill(bank.addPreset(), "main:One", {{"gain", 1.0}});
    bank.addPreset()->name = "main:Two";
    const Bytes block = numberBlockBytes("shared::main.gain", 1.0);
    const Bytes bankBytes = cat({strField("User"), i32(2),                                                     //
                                 strField("main:One"), i32(1), strField("gain"), i32(int32_t(block.size())), block,  //
                                 strField("main:Two"), i32(0)});
    EXPECT_EQ(saved(bank), bankBytes);

    CAudioPresetBankList list;
    list.addBank()->name = "Empty";
    list.addBank()->assign(bank);
    list.bank(1)->name = "User";
    const Bytes listBytes = cat({i32(2), strField("Empty"), i32(0), bankBytes});
    EXPECT_EQ(saved(list), listBytes);

    CAudioPresetBankList back;
    ASSERT_EQ(loadFrom(back, listBytes), "");
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(names(*back.bank(1)), (std::vector<std::string>{"main:One", "main:Two"}));
    EXPECT_EQ(saved(back), listBytes);
}

// A bank of mixed value blocks (numbers, strings, several groups, raw blocks) reproduces
// its stream exactly after a load.
TEST(CAudioPresetBank, HandBuiltBankSavesLoadsAndSavesIdentically)
{
    CAudioPresetBank bank;
    bank.name = "Factory ROM";
    for (int i = 0; i < 9; ++i) {
        CAudioPreset* p = fill(bank.addPreset(), ("master:Preset " + std::to_string(i)).c_str(),
                               {{"bypass-enable", double(i % 2)}, {"main-window-size", double(640 + i)}, {"groupsel", double(i)}});
        CAudioParamStorage names;
        NumberParser parser;
        const std::string text = "In " + std::to_string(i) + ",Out;Side";
        ASSERT_EQ(takeMessage(names.parseDefValues(text.c_str(), layoutOf(1, CAudioParamLayout::kString), &parser)), "");
        CByteBuffer block;
        ASSERT_EQ(takeMessage(CAudioPreset::makeValueBlock("shared::main.io-params.names", names, block)), "");
        p->setValue("io-params.names", block);
        p->setValue("preset-name", bufferOf({uint8_t('A' + i)}));
    }
    const Bytes first = saved(bank);
    CAudioPresetBank back;
    ASSERT_EQ(loadFrom(back, first), "");
    const Bytes second = saved(back);
    EXPECT_EQ(second, first);

    // The strings survive the trip inside their value blocks.
    CAudioParamStorage s;
    s.resetLayout(layoutOf(1, CAudioParamLayout::kString));
    CString fullName;
    ASSERT_EQ(takeMessage(CAudioPreset::readValueBlock(*back.preset(4)->findValue("io-params.names"), fullName, s)), "");
    EXPECT_EQ(dump(s), "'In 4','Out';'Side'");
}

TEST(CAudioPresetBank, ReloadKeepsThePresetsItAlreadyHad)
{
    CAudioPresetBank three;
    three.name = "three";
    for (const char* n : {"a", "b", "c"}) three.addPreset()->name = n;
    const Bytes bytes = saved(three);

    CAudioPresetBank five;
    five.setPresetCount(5);
    CAudioPreset* firstOfFive = five.preset(0);
    ASSERT_EQ(loadFrom(five, bytes), "");
    EXPECT_EQ(five.preset(0), firstOfFive);
    EXPECT_EQ(names(five), (std::vector<std::string>{"a", "b", "c"}));

    CAudioPresetBank one;
    CAudioPreset* only = one.addPreset();
    only->setValue("stale", bufferOf({1}));
    ASSERT_EQ(loadFrom(one, bytes), "");
    EXPECT_EQ(one.preset(0), only);
    EXPECT_EQ(only->values.count(), 0);
    EXPECT_EQ(names(one), (std::vector<std::string>{"a", "b", "c"}));

    ASSERT_EQ(loadFrom(one, cat({strField("none"), i32(0)})), "");
    EXPECT_EQ(one.count(), 0);
    EXPECT_EQ(text(one.name), "none");
}

// A bank that fails to load is left as it was: same name, same preset objects, same values.
TEST(CAudioPresetBank, DamagedStreamsFailAndKeepTheBank)
{
    CAudioPreset good;
    good.name = "fine";
    const Bytes goodBytes = saved(good);
    struct Case {
        const char* what;
        Bytes bytes;
        bool plain;  // through a stream that cannot tell its size
        std::string message;
    } cases[] = {
        {"count beyond the data", cat({strField("new"), i32(0x7fffffff), goodBytes}), false,
         "Preset count 2147483647 is negative or exceeds the data that remains."},
        {"negative count", cat({strField("new"), i32(-2), goodBytes}), false,
         "Preset count -2 is negative or exceeds the data that remains."},
        {"count beyond the data, plain stream", cat({strField("new"), i32(0x7fffffff), goodBytes}), true,
         "Test input exhausted."},
        {"second preset cut", cat({strField("new"), i32(2), goodBytes, strField("half"), i32(1), strField("k")}), false, ""},
        {"bad value block in the first preset", cat({strField("new"), i32(1), strField("p"), i32(1), strField("k"), i32(-1)}), false,
         "Invalid block length -1."},
    };
    for (const Case& c : cases) {
        CAudioPresetBank bank;
        bank.name = "old";
        fill(bank.addPreset(), "x", {{"k", 2.0}});
        fill(bank.addPreset(), "y", {{"k", 3.0}});
        CAudioPreset* first = bank.preset(0);
        const Bytes before = saved(bank);
        const std::string message = c.plain ? loadFromPlain(bank, c.bytes) : loadFrom(bank, c.bytes);
        EXPECT_NE(message, "") << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message) << c.what;
        }
        EXPECT_EQ(saved(bank), before) << c.what;
        EXPECT_EQ(bank.preset(0), first) << c.what;
    }

    CAudioPresetBankList list;
    list.addBank()->name = "kept";
    EXPECT_EQ(loadFrom(list, cat({i32(1 << 28), strField("b"), i32(0)})),
              "Bank count 268435456 is negative or exceeds the data that remains.");
    EXPECT_EQ(loadFrom(list, cat({i32(-1)})), "Bank count -1 is negative or exceeds the data that remains.");
    EXPECT_NE(loadFrom(list, cat({i32(2), strField("b"), i32(0), strField("c")})), "");
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(text(list.bank(0)->name), "kept");
}

TEST(CAudioPresetBank, SortsByNameWithoutCaseIntoAnotherBank)
{
    CAudioPresetBank bank;
    bank.name = "mine";
    for (const char* n : {"Charlie", "bravo", "Alpha", "alpha2", "", "\xe9t\xe9"}) fill(bank.addPreset(), n, {{"v", 1}});
    CAudioPresetBank sorted;
    sorted.addPreset()->name = "stale";
    bank.sortByName(sorted);
    EXPECT_EQ(text(sorted.name), "mine");
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"", "Alpha", "alpha2", "bravo", "Charlie", "\xc3\xa9t\xc3\xa9"}));
    EXPECT_NE(sorted.preset(1), bank.preset(2));  // copies, not the same presets
    EXPECT_EQ(saved(*sorted.preset(1)), saved(*bank.preset(2)));
    EXPECT_EQ(names(bank)[0], "Charlie");  // the source keeps its order

    CAudioPresetBank none, target;
    none.name = "empty";
    target.addPreset();
    none.sortByName(target);
    EXPECT_EQ(target.count(), 0);
    EXPECT_EQ(text(target.name), "empty");
}

class PresetFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qel_presets_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        for (const std::string& f : files) std::remove(f.c_str());
        rmdir(dir.c_str());
    }
    CString path(const char* name)
    {
        files.push_back(dir + "/" + name);
        return CString(files.back().c_str());
    }
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(PresetFiles, ContainersRoundTripAndRefuseTheOtherKind)
{
    CAudioPreset preset;
    fill(&preset, "main:File", {{"gain", 0.25}});
    CAudioPresetBank bank;
    bank.name = "Bank";
    bank.appendPresetCopy(preset);
    CAudioPresetBankList list;
    list.addBank()->assign(bank);

    const CString cpf = path("one.cpf"), cbf = path("bank.cbf"), lst = path("banks.lst");
    ASSERT_EQ(takeMessage(preset.saveFile(cpf)), "");
    ASSERT_EQ(takeMessage(bank.saveFile(cbf)), "");
    ASSERT_EQ(takeMessage(list.saveFile(lst)), "");

    CAudioPreset p;
    ASSERT_EQ(takeMessage(p.loadFile(cpf)), "");
    EXPECT_EQ(saved(p), saved(preset));
    CAudioPresetBank b;
    ASSERT_EQ(takeMessage(b.loadFile(cbf)), "");
    EXPECT_EQ(saved(b), saved(bank));
    CAudioPresetBankList l;
    ASSERT_EQ(takeMessage(l.loadFile(lst)), "");
    EXPECT_EQ(saved(l), saved(list));

    const std::string aprs = std::to_string(qelFourCC("aprs")), abnk = std::to_string(qelFourCC("abnk"));
    EXPECT_EQ(takeMessage(p.loadFile(cbf)),
              "Invalid ID encountered when reading compressed data (expected " + aprs + ", read " + abnk + ").");
    EXPECT_EQ(takeMessage(b.loadFile(cpf)),
              "Invalid ID encountered when reading compressed data (expected " + abnk + ", read " + aprs + ").");
    EXPECT_EQ(saved(p), saved(preset));  // a refused file changes nothing
    EXPECT_NE(takeMessage(p.loadFile(path("missing.cpf"))), "");

    // A file whose block holds more than its preset, bank or list: the rest would be lost
    // unseen, or be what a damaged count left behind.
    const CString tail = path("tail.cpf"), bankTail = path("tail.cbf"), listTail = path("tail.lst");
    CByteBuffer bytes;
    ASSERT_EQ(takeMessage(CAudioStreamIO::toBytes(preset, bytes)), "");
    bytes.appendBytes("xyz", 3);
    ASSERT_EQ(takeMessage(CAudioStreamIO::writeContainer(tail, CAudioPreset::kBlockId, bytes)), "");
    EXPECT_EQ(takeMessage(p.loadFile(tail)), "Trailing data after the block's contents (3 bytes).");
    ASSERT_EQ(takeMessage(CAudioStreamIO::toBytes(bank, bytes)), "");
    bytes.appendBytes("x", 1);
    ASSERT_EQ(takeMessage(CAudioStreamIO::writeContainer(bankTail, CAudioPresetBank::kBlockId, bytes)), "");
    EXPECT_EQ(takeMessage(b.loadFile(bankTail)), "Trailing data after the block's contents (1 bytes).");
    ASSERT_EQ(takeMessage(CAudioStreamIO::toBytes(list, bytes)), "");
    bytes.appendBytes("xy", 2);
    ASSERT_EQ(takeMessage(CAudioStreamIO::writeContainer(listTail, CAudioPresetBankList::kBlockId, bytes)), "");
    EXPECT_EQ(takeMessage(l.loadFile(listTail)), "Trailing data after the block's contents (2 bytes).");
    EXPECT_EQ(saved(p), saved(preset)) << "a refused file leaves the preset as it was";
    EXPECT_EQ(saved(b), saved(bank));
    EXPECT_EQ(saved(l), saved(list));
}

// The factory bank comes from the embedded resource table before any file of that name.
TEST(CAudioPresetBank, LoadsAnEmbeddedBankByName)
{
    CAudioPresetBank factory;
    factory.name = "Factory ROM";
    fill(factory.addPreset(), "master:Flat", {{"bypass-enable", 0.0}, {"preset-name", 1.0}});
    VectorOutput out;
    ASSERT_EQ(takeMessage(factory.saveCompressed(out)), "");
    // The map keeps pointing into the blob and stays for the rest of the process, which also
    // holds the real embedded resources: the blob lives as long, under a name of its own.
    static Bytes blob;
    blob = cat({i32(int32_t(out.bytes.size())), out.bytes});
    const CResourceEntry table[] = {{blob.data(), "test/EmbeddedBank.cbf"}, {nullptr, nullptr}};
    CResourceReader::registerTable(table);
    CAudioPresetBank bank;
    const std::string message = takeMessage(bank.loadFile("test/EmbeddedBank.cbf"));
    ASSERT_EQ(message, "");
    EXPECT_EQ(saved(bank), saved(factory));
}

TEST(CAudioPreset, HostStateIsOneCompressedPresetBlock)
{
    CAudioPreset preset;
    fill(&preset, "master:Current", {{"gain", 2.0}, {"bypass-enable", 0}});
    VectorOutput out;
    ASSERT_EQ(takeMessage(preset.saveCompressed(out)), "");
    ASSERT_GE(out.bytes.size(), 12u);
    EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + 4), (Bytes{'a', 'p', 'r', 's'}));
    CMemoryReader reader(out.bytes.data(), int32_t(out.bytes.size()));
    CByteBuffer payload;
    ASSERT_EQ(takeMessage(reader.readCompressedData(payload, CAudioPreset::kBlockId)), "");
    EXPECT_EQ(bytesOf(payload), saved(preset));

    CAudioPreset back;
    CMemoryReader again(out.bytes.data(), int32_t(out.bytes.size()));
    ASSERT_EQ(takeMessage(back.loadCompressed(again)), "");
    EXPECT_EQ(saved(back), saved(preset));
}

}  // namespace
