// Numbers a host hands over that no instance should keep: values in a restored state (NaN,
// infinities, out of range), states whose structure lies (negative counts, bytes after the
// preset), the host's normalised values and queued points, and processing set-ups at rates no
// analyser can run at. Every value that enters is finite and in its range afterwards; a damaged
// value is dropped with one line in the log and the rest of the state still loads; a damaged
// structure is refused and the instance keeps what it had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../../Core/CObjectTestSupport.h"
#include "../SteppedValueCases.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioEnv.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CSpinLock.h"
#include "Core/CWriteSeqBuffer.h"
#include "VST3InstanceFixture.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vsttest::VST3Instance;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const char* const kOverlap = "plugin.modMain.modVIRN.spectrum-params.overlap";
const char* const kBlockSize = "plugin.modMain.modVIRN.spectrum-params.block-size";
const char* const kInRouting = "plugin.modMain.io-params.in-routing";
const char* const kMeterType = "plugin.modMain.modVIRN.outmeter-type";
const char* const kWindowSize = "plugin.modMain.main-window-size";
const char* const kTruePeak = "plugin.modMain.modVIRN.true-peak";

class HostileHostInput : public VST3Instance {
protected:
    void SetUp() override
    {
        VST3Instance::SetUp();
        ASSERT_NE(component, nullptr);
        startProcessing();
    }

    qel::CAudioParamEntry* entry(const char* name)
    {
        qel::CAudioParamEntry* e = instance->collector()->getParam(qel::CString(name));
        EXPECT_NE(e, nullptr) << name;
        return e;
    }
    std::vector<double> values(const char* name)
    {
        qel::CAudioParamEntry* e = entry(name);
        qel::CAudioParamLock lock(e, nullptr);
        std::vector<double> out;
        const qel::CAudioParamStorage& v = e->values();
        for (int32_t g = 0; g < v.groupCount; ++g)
            for (int64_t i = 0; i < int64_t(v.elementCount(g)) * v.elementSize; ++i) out.push_back(v.groupData(g)[i]);
        return out;
    }

    qel::CByteBuffer state()
    {
        MemoryStream stream;
        EXPECT_EQ(instance->getState(&stream), kResultOk);
        qel::CByteBuffer bytes;
        bytes.assignBytes(stream.getData(), int32_t(stream.getSize()));
        return bytes;
    }
    std::string stateText() { return text(state()); }
    static std::string text(const qel::CByteBuffer& b)
    {
        return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.length()));
    }
    tresult setState(const qel::CByteBuffer& bytes)
    {
        MemoryStream stream;
        int32 written = 0;
        stream.write(const_cast<uint8_t*>(bytes.data()), bytes.length(), &written);
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        return instance->setState(&stream);
    }
    // The instance's state as its preset, and a preset back as a state.
    void preset(qel::CAudioPreset& p)
    {
        const qel::CByteBuffer bytes = state();
        qel::CMemoryReader reader(bytes.data(), bytes.length());
        qel::CByteBuffer block;
        EXPECT_EQ(reader.readCompressedData(block, qel::CAudioPreset::kBlockId), nullptr);
        EXPECT_EQ(qel::CAudioStreamIO::fromBytes(p, block), nullptr);
    }
    static qel::CByteBuffer asState(const qel::CByteBuffer& presetBytes)
    {
        qel::CWriteSeqBuffer out;
        EXPECT_EQ(out.writeCompressedData(presetBytes, qel::CAudioPreset::kBlockId), nullptr);
        qel::CByteBuffer bytes;
        EXPECT_EQ(out.moveTo(bytes), nullptr);
        return bytes;
    }
    static qel::CByteBuffer asState(const qel::CAudioPreset& p)
    {
        qel::CByteBuffer bytes;
        EXPECT_EQ(qel::CAudioStreamIO::toBytes(p, bytes), nullptr);
        return asState(bytes);
    }
    // The preset's key of a parameter (its name below the registry's hierarchy).
    qel::CString key(const char* name)
    {
        const qel::CString& hierarchy = instance->registry()->getHierarchy();
        const qel::CString full(name);
        return qel::CString::substring(full, hierarchy.length());
    }
    // The parameter's block in the preset replaced by one group of these numbers.
    void setBlock(qel::CAudioPreset& p, const char* name, const std::vector<double>& numbers)
    {
        const qel::CByteBuffer* old = p.findValue(key(name));
        ASSERT_NE(old, nullptr) << name;
        qel::CAudioParamEntry* e = entry(name);
        qel::CAudioParamLock lock(e, nullptr);
        qel::CAudioParamStorage storage;
        storage.resetLayout(e->info()->layout());
        qel::CString declared;
        ASSERT_EQ(qel::CAudioPreset::readValueBlock(*old, declared, storage), nullptr);
        qel::CAudioParamStorage fresh;
        fresh.resetLayout(e->info()->layout());
        qel::CAudioParamChange c;
        c.group = 0;
        c.elementCount = int32_t(numbers.size());
        c.isReplacing = true;
        c.setLayout(fresh.layout());
        c.values = numbers.data();
        c.data = &fresh.data;
        fresh.applyChange(c);
        qel::CByteBuffer block;
        ASSERT_EQ(qel::CAudioPreset::makeValueBlock(declared, fresh, block), nullptr);
        p.setValue(key(name), block);
    }
    // The instance's own state with the meter type set to this step.
    qel::CByteBuffer stateWithMeterType(double type)
    {
        qel::CAudioPreset p;
        preset(p);
        setBlock(p, kMeterType, {type});
        return asState(p);
    }

    // Every number of every stored parameter is finite and inside its declared range, and
    // every host parameter's normalised value lies in 0..1.
    void expectEveryValueSound()
    {
        qel::CAudioPreset p;
        preset(p);
        for (const auto& node : p.values) {
            qel::CString full = instance->registry()->getHierarchy();
            full.append(node.key);
            qel::CAudioParamEntry* e = instance->collector()->getParam(full);
            ASSERT_NE(e, nullptr);
            qel::CAudioParamLock lock(e, nullptr);
            const qel::CAudioParamInfo* info = e->info();
            if (!info || info->dataType != qel::CAudioParamLayout::kDouble) continue;
            const qel::CAudioParamStorage& v = e->values();
            for (int32_t g = 0; g < v.groupCount; ++g)
                for (int32_t i = 0; i < v.elementCount(g); ++i)
                    for (int32_t k = 0; k < v.elementSize; ++k) {
                        const double x = v.value(g, i, k);
                        ASSERT_TRUE(std::isfinite(x)) << full.cstr();
                        if (k < info->minValues.count() && k < info->maxValues.count()) {
                            EXPECT_GE(x, std::fmin(info->minValues[k], info->maxValues[k])) << full.cstr();
                            EXPECT_LE(x, std::fmax(info->minValues[k], info->maxValues[k])) << full.cstr();
                        }
                    }
        }
        for (int32 i = 0; i < instance->getParameterCount(); ++i) {
            ParameterInfo info{};
            ASSERT_EQ(instance->getParameterInfo(i, info), kResultOk);
            const ParamValue n = instance->getParamNormalized(info.id);
            EXPECT_TRUE(n >= 0.0 && n <= 1.0) << "host parameter " << info.id << ": " << n;
        }
    }
};

// A state made by a host project that lost or damaged numbers: each damaged value is dropped
// (its parameter takes its default, as one the state does not name) with one line naming it,
// numbers out of range are held to the range, and everything else of the same state loads.
TEST_F(HostileHostInput, DamagedNumbersInAStateAreDroppedAndTheRestLoads)
{
    struct Case {
        const char* param;
        std::vector<double> stored;
        std::vector<double> expected;  // empty: the parameter's defaults
        const char* logged;            // the line's words; null: nothing logged
    };
    const Case cases[] = {
        {kOverlap, {kNaN}, {}, "value 0 of group 0 is NaN, not a finite number"},
        {kOverlap, {kInf}, {}, "value 0 of group 0 is +Inf, not a finite number"},
        {kOverlap, {-kInf}, {}, "value 0 of group 0 is -Inf, not a finite number"},
        {kOverlap, {1e9}, {0.95}, nullptr},  // a fraction, 50 % to 95 %
        {kBlockSize, {kNaN}, {}, "is NaN"},
        {kBlockSize, {-3.0}, {0.0}, nullptr},
        {kMeterType, {kNaN}, {}, "is NaN"},
        {kInRouting, {1.0, kNaN, 0.0}, {}, "value 1 of group 0 is NaN"},
        {kInRouting, {1e9, 3.0}, {16.0, 3.0}, nullptr},
        {kWindowSize, {kNaN, kNaN}, {}, "is NaN"},
        {kWindowSize, {1e9, -5.0}, {8192.0, 100.0}, nullptr},
    };
    const std::vector<double> trueDefault = values(kTruePeak);
    ASSERT_EQ(trueDefault.size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.param) + " = " + std::to_string(c.stored[0]));
        // Back to the defaults, then a state that also turns the true peak over.
        instance->registry()->activateDefaultPreset();
        const std::vector<double> defaults = values(c.param);
        qel::CAudioPreset p;
        preset(p);
        setBlock(p, kTruePeak, {1.0 - trueDefault[0]});
        setBlock(p, c.param, c.stored);

        qeltest::CCaptureConsole log;
        ASSERT_EQ(setState(asState(p)), kResultOk);
        const std::vector<double> got = values(c.param), wanted = c.expected.empty() ? defaults : c.expected;
        ASSERT_EQ(got.size(), wanted.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], wanted[i]) << "value " << i;
        EXPECT_EQ(values(kTruePeak), std::vector<double>{1.0 - trueDefault[0]}) << "the rest of the state loaded";
        std::string lines;
        for (const std::string& line : log.lines) lines += line + "\n";
        if (c.logged) {
            EXPECT_NE(lines.find(std::string("Parameter '") + c.param + "': "), std::string::npos) << lines;
            EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
        } else {
            EXPECT_EQ(lines, "");
        }
        expectEveryValueSound();
        processStereo(512, nullptr);
    }
}

// A preset file ("cpf") a user was handed: the editor reads the file and activates its preset
// through the interface (the registry's activation from the preset's bytes), where the same
// checks apply.
TEST_F(HostileHostInput, APresetFileWithDamagedNumbersLoadsTheRest)
{
    const std::vector<double> trueDefault = values(kTruePeak);
    instance->registry()->activateDefaultPreset();
    const std::vector<double> defaults = values(kOverlap);
    qel::CAudioPreset p;
    preset(p);
    setBlock(p, kTruePeak, {1.0 - trueDefault[0]});
    setBlock(p, kOverlap, {kNaN});
    setBlock(p, kBlockSize, {-kInf});
    setBlock(p, kWindowSize, {1e9, 300.0});
    char folder[] = "/tmp/qel_hostile_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/damaged.cpf";
    ASSERT_EQ(p.saveFile(qel::CString(path.c_str())), nullptr);

    qel::CAudioPreset read;
    ASSERT_EQ(read.loadFile(qel::CString(path.c_str())), nullptr);
    qel::CByteBuffer bytes;
    ASSERT_EQ(qel::CAudioStreamIO::toBytes(read, bytes), nullptr);
    qel::CMemoryReader reader(bytes.data(), bytes.length());
    qeltest::CCaptureConsole log;
    ASSERT_EQ(instance->registry()->activatePreset(reader, false, -1), nullptr);
    EXPECT_EQ(values(kOverlap), defaults);
    EXPECT_EQ(values(kTruePeak), std::vector<double>{1.0 - trueDefault[0]});
    EXPECT_EQ(values(kWindowSize), (std::vector<double>{8192.0, 300.0}));
    int named = 0;
    for (const std::string& line : log.lines)
        named += line.find("not a finite number") != std::string::npos ? 1 : 0;
    EXPECT_EQ(named, 2) << "one line for the overlap, one for the block size";
    expectEveryValueSound();
    std::remove(path.c_str());
    rmdir(folder);
}

// A state whose counts or length lie is refused whole, and the instance keeps its state: a
// negative count read as "no entries" would bring every default back and call it a success.
TEST_F(HostileHostInput, StatesWhoseStructureLiesAreRefused)
{
    // The settings the refused states must not take away.
    const std::vector<double> trueDefault = values(kTruePeak);
    qel::CAudioPreset own;
    preset(own);
    setBlock(own, kTruePeak, {1.0 - trueDefault[0]});
    setBlock(own, kMeterType, {3.0});
    ASSERT_EQ(setState(asState(own)), kResultOk);
    const std::string before = stateText();

    qel::CByteBuffer presetBytes;
    ASSERT_EQ(qel::CAudioStreamIO::toBytes(own, presetBytes), nullptr);
    // The entry count follows the name: u32 length and the name's bytes.
    const int32_t countAt = 4 + int32_t(presetBytes.data()[0] | presetBytes.data()[1] << 8);
    auto withCount = [&](int32_t count) {
        qel::CByteBuffer b = presetBytes;
        for (int i = 0; i < 4; ++i) b.data()[countAt + i] = uint8_t(uint32_t(count) >> (8 * i));
        return b;
    };
    auto withTail = [&](const char* tail) {
        qel::CByteBuffer b = presetBytes;
        b.appendBytes(tail, int32_t(std::strlen(tail)));
        return b;
    };
    struct Case {
        const char* what;
        qel::CByteBuffer preset;
    };
    const Case cases[] = {
        {"negative entry count", withCount(-1)},
        {"most negative entry count", withCount(INT32_MIN)},
        {"a count short of the entries that follow", withCount(1)},
        {"bytes after the preset", withTail("trailing")},
        {"one byte after the preset", withTail("\x01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(setState(asState(c.preset)), kResultFalse);
        EXPECT_EQ(stateText(), before) << "the instance keeps its state";
    }
    EXPECT_EQ(values(kMeterType), std::vector<double>{3.0});

    // The same in a bank, as a host's program state carries it, and in a bank's presets.
    qel::CByteBuffer bank;
    ASSERT_EQ(instance->getStateBankOrPreset(bank, false, false), nullptr);
    qel::CMemoryReader reader(bank.data(), bank.length());
    qel::CByteBuffer bankBytes;
    ASSERT_EQ(reader.readCompressedData(bankBytes, qel::CAudioPresetBank::kBlockId), nullptr);
    for (const char* tail : {"", "x"}) {
        qel::CByteBuffer damaged = bankBytes;
        if (*tail) {
            damaged.appendBytes(tail, 1);
        } else {
            const int32_t at = 4 + int32_t(damaged.data()[0] | damaged.data()[1] << 8);
            for (int i = 0; i < 4; ++i) damaged.data()[at + i] = 0xFF;  // count -1
        }
        qel::CWriteSeqBuffer out;
        ASSERT_EQ(out.writeCompressedData(damaged, qel::CAudioPresetBank::kBlockId), nullptr);
        qel::CByteBuffer block;
        ASSERT_EQ(out.moveTo(block), nullptr);
        qel::CError* e = instance->setStateBankOrPreset(block.data(), block.length(), false, false);
        EXPECT_NE(e, nullptr) << (*tail ? "bytes after the bank" : "negative preset count");
        qel::CError::release(e);
        EXPECT_EQ(stateText(), before);
    }
}

// A stepped parameter (the output meter's type, which the host sees as "Meterin") takes its
// step from every way a number enters: the host's normalised value, a state, a preset. A
// negative zero or a denormal would be saved with the project as it came.
TEST_F(HostileHostInput, SteppedParametersTakeTheirStepsFromEveryEntry)
{
    ParameterInfo meterin{};
    ASSERT_EQ(instance->getParameterInfo(0, meterin), kResultOk);
    ASSERT_EQ(meterin.stepCount, int32(qeltest::kSteppedMax));
    auto kept = [&] { return values(kMeterType).at(0); };
    for (const qeltest::CSteppedValueCase& c : qeltest::kSteppedValueCases) {
        SCOPED_TRACE(c.sent);
        // The host's normalised value, read back by the host as the step's own.
        ASSERT_EQ(instance->setParamNormalized(meterin.id, 0.5), kResultOk);
        ASSERT_EQ(instance->setParamNormalized(meterin.id, c.sent / qeltest::kSteppedMax), kResultOk);
        EXPECT_TRUE(qeltest::isKeptAs(kept(), c.kept)) << "from the host: " << kept();
        const ParamValue n = instance->getParamNormalized(meterin.id);
        EXPECT_TRUE(qeltest::isKeptAs(n, c.kept / qeltest::kSteppedMax)) << "the host reads " << n;

        // A state, and a preset as the editor activates one from its file.
        qel::CAudioPreset p;
        preset(p);
        setBlock(p, kMeterType, {c.sent});
        ASSERT_EQ(setState(asState(p)), kResultOk);
        EXPECT_TRUE(qeltest::isKeptAs(kept(), c.kept)) << "from a state: " << kept();
        instance->registry()->activateDefaultPreset();
        qel::CByteBuffer bytes;
        ASSERT_EQ(qel::CAudioStreamIO::toBytes(p, bytes), nullptr);
        qel::CMemoryReader reader(bytes.data(), bytes.length());
        ASSERT_EQ(instance->registry()->activatePreset(reader, false, -1), nullptr);
        EXPECT_TRUE(qeltest::isKeptAs(kept(), c.kept)) << "from a preset: " << kept();
    }
}

// A host's stream may run on past the state it hands over (a chunk inside a larger file, a
// buffer it reuses): what follows the state's compressed block is not the state's, and the
// state loads whatever it is.
TEST_F(HostileHostInput, BytesAfterAStatesCompressedBlockAreNotTheStates)
{
    const qel::CByteBuffer ownState = stateWithMeterType(3.0);
    const qel::CByteBuffer otherState = stateWithMeterType(5.0);
    auto followedBy = [&](const qel::CByteBuffer& tail) {
        qel::CByteBuffer b = otherState;
        b.appendBytes(tail.data(), tail.length());
        return b;
    };
    auto filled = [](int32_t n, uint8_t byte) {
        qel::CByteBuffer b;
        const std::string bytes(size_t(n), static_cast<char>(byte));
        b.assignBytes(bytes.data(), n);
        return b;
    };
    const struct {
        const char* what;
        qel::CByteBuffer state;
    } cases[] = {
        {"its own bytes again", followedBy(otherState)},
        {"another state", followedBy(ownState)},
        {"1 MB of zeros", followedBy(filled(1 << 20, 0))},
        {"one byte", followedBy(filled(1, 0x5A))},
        {"70000 bytes, past the reader's chunk", followedBy(filled(70000, 0x5A))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(setState(ownState), kResultOk);
        ASSERT_EQ(values(kMeterType), std::vector<double>{3.0});
        qeltest::CCaptureConsole log;
        MemoryStream stream;
        int32 written = 0;
        stream.write(const_cast<uint8_t*>(c.state.data()), c.state.length(), &written);
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ(instance->setState(&stream), kResultOk);
        EXPECT_EQ(values(kMeterType), std::vector<double>{5.0}) << "the state before the bytes is the one loaded";
        int64 at = -1;
        stream.tell(&at);
        EXPECT_EQ(at, int64(otherState.length())) << "what follows the state is left in the stream";
        std::string lines;
        for (const std::string& line : log.lines) lines += line + "\n";
        EXPECT_EQ(lines.find("could not be read"), std::string::npos) << lines;
    }
    qel::CStringArray told;
    instance->takeStateNotices(told);
    EXPECT_EQ(told.count(), 0) << "nothing refused, nothing to tell";
}

// A host stream that cannot seek, as one over a pipe or a socket: it only reads on.
class CForwardOnlyStream final : public MemoryStream {
public:
    explicit CForwardOnlyStream(const qel::CByteBuffer& bytes)
    {
        int32 written = 0;
        MemoryStream::write(const_cast<uint8_t*>(bytes.data()), bytes.length(), &written);
        MemoryStream::seek(0, IBStream::kIBSeekSet, nullptr);
    }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult PLUGIN_API tell(int64*) override { return kNotImplemented; }
};

// From a stream that cannot step back, the state is read no further than its block: what the
// host keeps after it is still there for the host, and nothing is said of it.
TEST_F(HostileHostInput, AStreamThatCannotSeekKeepsWhatFollowsTheState)
{
    const qel::CByteBuffer three = stateWithMeterType(3.0);
    const qel::CByteBuffer five = stateWithMeterType(5.0);
    for (const int32_t tailBytes : {1, 40, 70000}) {
        SCOPED_TRACE(tailBytes);
        ASSERT_EQ(setState(three), kResultOk);
        std::string tail;
        for (int32_t i = 0; i < tailBytes; ++i) tail += char('a' + i % 26);
        qel::CByteBuffer bytes = five;
        bytes.appendBytes(tail.data(), int32_t(tail.size()));
        CForwardOnlyStream stream(bytes);
        qeltest::CCaptureConsole log;
        EXPECT_EQ(instance->setState(&stream), kResultOk);
        EXPECT_EQ(values(kMeterType), std::vector<double>{5.0});
        std::string rest(tail.size() + 1, '\0');
        int32 got = 0;
        stream.read(rest.data(), int32(rest.size()), &got);
        rest.resize(size_t(got > 0 ? got : 0));
        EXPECT_EQ(rest.size(), tail.size()) << "what follows the state is the host's";
        EXPECT_TRUE(rest == tail);
        std::string lines;
        for (const std::string& line : log.lines) lines += line + "\n";
        EXPECT_EQ(lines, "");
    }
}

// A host that keeps giving refused states while no editor is open: the latest few refusals wait
// to be told, each once, however many there were.
TEST_F(HostileHostInput, RefusalsWaitingForAnEditorAreTheLatestFew)
{
    qel::CAudioPreset own;
    preset(own);
    // Each state tagged with another block identifier: each refusal names the one it read.
    auto tagged = [](int32_t k) { return uint32_t(k) | uint32_t('p') << 8 | uint32_t('r') << 16 | uint32_t('s') << 24; };
    for (int32_t k = 1; k <= 10; ++k) {
        qel::CByteBuffer damaged = asState(own);
        damaged.data()[0] = uint8_t(k);
        ASSERT_EQ(setState(damaged), kResultFalse);
        ASSERT_EQ(setState(damaged), kResultFalse) << "the same refusal again";
    }
    qel::CStringArray told;
    instance->takeStateNotices(told);
    ASSERT_EQ(told.count(), 4);
    for (int32_t i = 0; i < told.count(); ++i)
        EXPECT_NE(std::string(told[i].cstr()).find("read " + std::to_string(tagged(7 + i)) + ")"), std::string::npos)
            << told[i].cstr();
    qel::CStringArray again;
    instance->takeStateNotices(again);
    EXPECT_EQ(again.count(), 0) << "told once";
}

// A host may hand the state it has just given the component to the controller as well, already
// read to its end; in one object both reach the one setState. Nothing left to read is nothing to
// restore: no change and no word of it. A stream that ends inside a state is refused and told
// once, as before.
TEST_F(HostileHostInput, AStreamWithNothingLeftRestoresNothingAndSaysNothing)
{
    const qel::CByteBuffer three = stateWithMeterType(3.0);
    const qel::CByteBuffer five = stateWithMeterType(5.0);
    FUnknownPtr<IEditController> controller(component);
    ASSERT_TRUE(controller);

    qeltest::CCaptureConsole log;
    MemoryStream stream;
    int32 written = 0;
    stream.write(const_cast<uint8_t*>(three.data()), three.length(), &written);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(component->setState(&stream), kResultOk);
    const std::string restored = stateText();
    EXPECT_EQ(controller->setState(&stream), kResultOk) << "the same stream, read to its end";
    MemoryStream empty;
    EXPECT_EQ(controller->setState(&empty), kResultOk) << "a stream that holds nothing";
    EXPECT_EQ(stateText(), restored);
    EXPECT_EQ(values(kMeterType), std::vector<double>{3.0});
    qel::CStringArray told;
    instance->takeStateNotices(told);
    EXPECT_EQ(told.count(), 0) << (told.count() ? told[0].cstr() : "");
    std::string lines;
    for (const std::string& line : log.lines) lines += line + "\n";
    EXPECT_EQ(lines, "");

    for (const int32_t cut : {1, 4, 12, five.length() / 2, five.length() - 1}) {
        SCOPED_TRACE(cut);
        qel::CByteBuffer part;
        part.assignBytes(five.data(), cut);
        log.lines.clear();
        EXPECT_EQ(setState(part), kResultFalse);
        EXPECT_EQ(stateText(), restored);
        instance->takeStateNotices(told);
        ASSERT_EQ(told.count(), 1);
        EXPECT_NE(std::string(told[0].cstr()).find("could not be read"), std::string::npos) << told[0].cstr();
        told.clear();
        EXPECT_FALSE(log.lines.empty()) << "the log has the refusal";
    }
}

// A host stream that delivers at most `piece` bytes per read (0: all that is asked), as hosts
// reading from files or pipes may; with `fileLike`, a read its end cuts short answers
// kResultFalse, as file streams do.
class CPieceStream final : public MemoryStream {
public:
    CPieceStream(const qel::CByteBuffer& bytes, int32 piece, bool fileLike) : m_piece(piece), m_fileLike(fileLike)
    {
        int32 written = 0;
        MemoryStream::write(const_cast<uint8_t*>(bytes.data()), bytes.length(), &written);
        seek(0, IBStream::kIBSeekSet, nullptr);
    }
    tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override
    {
        const int32 asked = m_piece > 0 && n > m_piece ? m_piece : n;
        int32 read = 0;
        const tresult result = MemoryStream::read(buffer, asked, &read);
        if (got) *got = read;
        return m_fileLike && read < asked ? kResultFalse : result;
    }

private:
    int32 m_piece;
    bool m_fileLike;
};

// A state delivered in pieces of any size restores whole; only a stream that ends inside the
// state is refused, and the user is told once; a stream read to its end restores nothing and
// says nothing.
TEST_F(HostileHostInput, AStateReadInPiecesRestoresAndOnlyACutOneIsRefused)
{
    const qel::CByteBuffer three = stateWithMeterType(3.0);
    const qel::CByteBuffer five = stateWithMeterType(5.0);
    ASSERT_EQ(setState(three), kResultOk);
    const std::string before = stateText();
    ASSERT_EQ(setState(five), kResultOk);
    const std::string restored = stateText();
    ASSERT_NE(before, restored);

    qel::CByteBuffer cut;
    cut.assignBytes(five.data(), five.length() / 2);
    enum Outcome { kRestored, kRefused, kNothing };
    const struct {
        const char* what;
        const qel::CByteBuffer* bytes;
        int32 piece;
        bool fileLike;
        int32 spentFirst;  // bytes read off the stream before the instance is given it
        Outcome outcome;
    } cases[] = {
        {"whole", &five, 0, false, 0, kRestored},
        {"1 byte per read", &five, 1, false, 0, kRestored},
        {"3 bytes per read", &five, 3, false, 0, kRestored},
        {"7 bytes per read", &five, 7, false, 0, kRestored},
        {"7 bytes per read from a file", &five, 7, true, 0, kRestored},
        {"cut inside", &cut, 0, false, 0, kRefused},
        {"cut inside, 3 bytes per read", &cut, 3, false, 0, kRefused},
        {"cut inside, 7 bytes per read from a file", &cut, 7, true, 0, kRefused},
        {"spent", &five, 0, false, five.length(), kNothing},
        {"spent, from a file", &five, 7, true, five.length(), kNothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(setState(three), kResultOk);
        ASSERT_EQ(stateText(), before);
        CPieceStream stream(*c.bytes, c.piece, c.fileLike);
        for (int32 left = c.spentFirst; left > 0;) {
            char scratch[64];
            int32 got = 0;
            stream.read(scratch, left < 64 ? left : 64, &got);
            ASSERT_GT(got, 0);
            left -= got;
        }
        const tresult result = instance->setState(&stream);
        qel::CStringArray told;
        instance->takeStateNotices(told);
        switch (c.outcome) {
            case kRestored:
                EXPECT_EQ(result, kResultOk);
                EXPECT_EQ(stateText(), restored);
                EXPECT_EQ(told.count(), 0) << (told.count() ? told[0].cstr() : "");
                break;
            case kRefused:
                EXPECT_EQ(result, kResultFalse);
                EXPECT_EQ(stateText(), before) << "the instance keeps what it had";
                ASSERT_EQ(told.count(), 1);
                EXPECT_NE(std::string(told[0].cstr()).find("could not be read"), std::string::npos) << told[0].cstr();
                break;
            case kNothing:
                EXPECT_EQ(result, kResultOk);
                EXPECT_EQ(stateText(), before);
                EXPECT_EQ(told.count(), 0) << (told.count() ? told[0].cstr() : "");
                break;
        }
        qel::CStringArray again;
        instance->takeStateNotices(again);
        EXPECT_EQ(again.count(), 0) << "told once";
    }
}

// The host's normalised values: numbers outside 0..1 are held to it, a NaN or an infinity is
// refused before any parameter object keeps it (it would be saved with the project).
TEST_F(HostileHostInput, HostValuesAreHeldToTheUnitRangeAndNonNumbersRefused)
{
    ParameterInfo info{};
    ASSERT_EQ(instance->getParameterInfo(0, info), kResultOk);
    ASSERT_EQ(instance->setParamNormalized(info.id, 0.25), kResultOk);
    const ParamValue kept = instance->getParamNormalized(info.id);
    struct Case {
        ParamValue sent;
        tresult result;
        ParamValue expected;  // NaN: unchanged
    };
    for (const Case& c : {Case{kNaN, kInvalidArgument, kNaN}, Case{kInf, kInvalidArgument, kNaN},
                          Case{-kInf, kInvalidArgument, kNaN}, Case{1.5, kResultOk, 1.0}, Case{-0.5, kResultOk, 0.0}}) {
        SCOPED_TRACE(c.sent);
        ASSERT_EQ(instance->setParamNormalized(info.id, 0.25), kResultOk);
        EXPECT_EQ(instance->setParamNormalized(info.id, c.sent), c.result);
        EXPECT_EQ(instance->getParamNormalized(info.id), std::isnan(c.expected) ? kept : c.expected);
        expectEveryValueSound();
    }
    // The program parameter too: a NaN would be an index.
    for (int32 i = 0; i < instance->getParameterCount(); ++i) {
        ParameterInfo p{};
        instance->getParameterInfo(i, p);
        if (!(p.flags & ParameterInfo::kIsProgramChange)) continue;
        EXPECT_EQ(instance->setParamNormalized(p.id, kNaN), kInvalidArgument);
        EXPECT_TRUE(std::isfinite(instance->getParamNormalized(p.id)));
    }
}

TEST_F(HostileHostInput, QueuedPointsThatAreNoNumbersArePassedOver)
{
    ParameterInfo info{};
    ASSERT_EQ(instance->getParameterInfo(0, info), kResultOk);
    host::ParameterChanges changes;
    int32 index = 0, point = 0;
    for (const ParamValue sent : {kNaN, kInf, -kInf, 2.0}) {
        SCOPED_TRACE(sent);
        ASSERT_EQ(instance->setParamNormalized(info.id, 0.25), kResultOk);
        const ParamValue kept = instance->getParamNormalized(info.id);
        changes.clear();
        IParamValueQueue* queue = changes.addParameterData(info.id, index);
        ASSERT_NE(queue, nullptr);
        queue->addPoint(0, sent, point);
        processStereo(256, &changes);
        processStereo(256, nullptr);
        const ParamValue now = instance->getParamNormalized(info.id);
        EXPECT_EQ(now, std::isfinite(sent) ? 1.0 : kept);
        expectEveryValueSound();
    }
}

// A set-up at a rate the analysers cannot run at is refused whole: the instance keeps its rate
// and processes on.
TEST_F(HostileHostInput, SetUpsAtRatesNoAnalyserRunsAtAreRefused)
{
    auto rate = [&] {
        qel::CSpinLock::CGuard guard(instance->env()->lock);
        return instance->env()->sampleRate;
    };
    for (const double r : {kNaN, kInf, -kInf, 0.0, -48000.0, 1.0, 7999.0, 768001.0, 4294967295.0, 1e300}) {
        SCOPED_TRACE(r);
        startProcessing(48000.0);
        ProcessSetup setup{kRealtime, kSample32, 512, r};
        EXPECT_EQ(instance->setupProcessing(setup), kResultFalse);
        EXPECT_EQ(rate(), 48000.0);
        processStereo(512, nullptr);
    }
    for (const double r : {8000.0, 44100.0, 768000.0}) {
        ProcessSetup setup{kRealtime, kSample32, 512, r};
        EXPECT_EQ(instance->setupProcessing(setup), kResultOk) << r;
        EXPECT_EQ(rate(), r);
    }
    // A longest block of no samples names no block: refused whole too. The longest one the
    // type holds is taken (what it sizes is held to the sub-block's length).
    for (const int32 block : {0, -1, INT32_MIN}) {
        ProcessSetup setup{kRealtime, kSample32, block, 44100.0};
        EXPECT_EQ(instance->setupProcessing(setup), kInvalidArgument) << block;
        EXPECT_EQ(rate(), 768000.0);
        processStereo(512, nullptr);
    }
    ProcessSetup longest{kRealtime, kSample32, INT32_MAX, 48000.0};
    EXPECT_EQ(instance->setupProcessing(longest), kResultOk);
    processStereo(512, nullptr);
}

}  // namespace
