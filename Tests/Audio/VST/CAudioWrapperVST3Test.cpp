// The VST3 instance as a host drives it: flush calls, side-chain silence, a layout found
// changed while processing, edits reported to the host, the program parameter, and the host
// streams a state goes through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Audio/VST/CPluginModule.h"
#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Core/CError.h"
#include "Core/CUILock.h"
#include "Platform/CMainLoopService.h"
#include "RealtimeProbe.h"
#include "VST3InstanceFixture.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vsttest::VST3Instance;

constexpr ParamID kBypassParam = 1;

// A host stream that moves at most `limit` bytes per call and says so; with a `budget`, it
// takes no more than that in all (a full disk), answering later writes with nothing taken.
class CShortStream final : public MemoryStream {
public:
    explicit CShortStream(int32 limit, int64 budget = INT64_MAX) : m_limit(limit), m_budget(budget) {}
    tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override
    {
        return MemoryStream::read(buffer, n < m_limit ? n : m_limit, got);
    }
    tresult PLUGIN_API write(void* buffer, int32 n, int32* written) override
    {
        const int64 room = m_budget - m_taken;
        int32 take = n < m_limit ? n : m_limit;
        if (take > room) take = int32(room);
        int32 done = 0;
        const tresult result = MemoryStream::write(buffer, take, &done);
        m_taken += done;
        if (written) *written = done;
        return result;
    }

private:
    int32 m_limit;
    int64 m_budget;
    int64 m_taken = 0;
};

TEST(StreamAdaptersVST, WritesGoOnUntilTakenAndShortReadsFail)
{
    char bytes[64] = {1, 2, 3};
    for (int i = 0; i < 64; ++i) bytes[i] = char(i * 7);
    CShortStream stream(16);
    qel::COutputStreamVST out(&stream);
    EXPECT_EQ(out.write(bytes, 16), nullptr) << "a whole write";
    EXPECT_EQ(out.write(bytes + 16, 40), nullptr) << "40 bytes taken 16 at a time";
    ASSERT_EQ(stream.getSize(), 56);
    EXPECT_EQ(std::memcmp(stream.getData(), bytes, 56), 0);

    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    qel::CInputStreamVST in(&stream);
    EXPECT_EQ(in.read(bytes, 16), nullptr);
    CShortStream pieces(16);
    int32 written = 0;
    pieces.MemoryStream::write(bytes, 16, &written);
    pieces.seek(0, IBStream::kIBSeekSet, nullptr);
    qel::CInputStreamVST cut(&pieces);
    qel::CError* e = cut.read(bytes, 20);
    ASSERT_NE(e, nullptr) << "the host delivered 16 of 20 bytes";
    qel::CError::release(e);
    int32_t count = 20;
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(in.readSome(bytes, &count), nullptr);
    EXPECT_EQ(count, 16) << "a short count is what readSome reports";
}

// A host stream over a file: a read cut short by the end answers kResultFalse with the count
// it read, as file streams do.
class CFileLikeStream final : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override
    {
        int32 read = 0;
        const tresult result = MemoryStream::read(buffer, n, &read);
        if (got) *got = read;
        return result == kResultOk && read == n ? kResultOk : kResultFalse;
    }
};

TEST_F(VST3Instance, AStateFromAFileLikeStreamReads)
{
    MemoryStream whole;
    ASSERT_EQ(instance->getState(&whole), kResultOk);
    CFileLikeStream file(whole.getData(), whole.getSize());
    EXPECT_EQ(instance->setState(&file), kResultOk) << "its end answered kResultFalse";
    // The same stream refuses what is cut: the short count reaches the reader, which says so.
    CFileLikeStream cut(whole.getData(), whole.getSize() - 1);
    EXPECT_EQ(instance->setState(&cut), kResultFalse);
}

// A state is saved through a host's stream however few bytes it takes per write, byte for byte
// what a whole write saves, and reads back; a stream that stops taking them has saved nothing.
TEST_F(VST3Instance, AStateIsSavedThroughAStreamThatTakesItInPieces)
{
    MemoryStream reference;
    ASSERT_EQ(instance->getState(&reference), kResultOk);
    const std::string whole(reference.getData(), size_t(reference.getSize()));
    ASSERT_GT(whole.size(), 12u);
    const struct {
        const char* what;
        int32 limit;
        int64 budget;
        tresult expected;
    } cases[] = {
        {"whole", INT32_MAX, INT64_MAX, kResultOk},
        {"1 byte per write", 1, INT64_MAX, kResultOk},
        {"3 bytes per write", 3, INT64_MAX, kResultOk},
        {"7 bytes per write", 7, INT64_MAX, kResultOk},
        {"a stream that takes nothing", 0, INT64_MAX, kResultFalse},
        {"a stream that stops taking halfway", 7, int64(whole.size() / 2), kResultFalse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CShortStream stream(c.limit, c.budget);
        EXPECT_EQ(instance->getState(&stream), c.expected);
        if (c.expected != kResultOk) continue;
        EXPECT_TRUE(std::string(stream.getData(), size_t(stream.getSize())) == whole) << "the same bytes";
        // Delivered back in the same pieces, each counted: nothing is lost, the state reads.
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ(instance->setState(&stream), kResultOk);
    }
    MemoryStream cut(reference.getData(), reference.getSize() - 1);
    EXPECT_EQ(instance->setState(&cut), kResultFalse) << "a state cut short is refused";
}

TEST_F(VST3Instance, FlushCallsApplyTheirChangesAndKeepNothing)
{
    startProcessing();
    host::ParameterChanges changes;
    int32 index = 0;
    changes.addParameterData(kBypassParam, index)->addPoint(300, 1.0, index);
    ProcessData flush{};
    flush.symbolicSampleSize = kSample32;
    flush.inputParameterChanges = &changes;
    for (int i = 0; i < 50; ++i) {
        instance->process(flush);
        EXPECT_EQ(instance->eventCount(), 0) << "nothing queued for a later block, call " << i;
    }
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(kBypassParam), 1.0);
    EXPECT_DOUBLE_EQ(instance->extParams()->at(int(kBypassParam))->normalized(), 1.0) << "applied to the framework";
    // The next real block does not see the flush call's events again.
    changes.clear();
    processStereo(64, &changes);
    EXPECT_EQ(instance->eventCount(), 0);
}

TEST_F(VST3Instance, SilentSideChainKeepsTheChannelCounts)
{
    startProcessing();
    for (uint64 flags : {uint64(0), uint64(3), uint64(0), uint64(3)}) {
        processWithSideChain(256, flags);
        EXPECT_EQ(instance->getSidechainChannelCount(), 2) << "silence flags " << flags;
        EXPECT_EQ(instance->getInputChannelCount(), 4) << "silence flags " << flags;
    }
}

// A layout the audio thread finds changed is announced at once; the routing rewrite, which
// takes locks the user interface holds, is left to the main thread's idle work.
TEST_F(VST3Instance, ALayoutFoundChangedOnTheAudioThreadIsRoutedByTheIdleWork)
{
    SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement outs[1] = {SpeakerArr::kStereo};
    ASSERT_EQ(instance->setBusArrangements(ins, 2, outs, 1), kResultTrue);
    startProcessing();
    processWithSideChain(64);
    instance->idle();
    qel::CAudioParamEntry* names = instance->collector()->getParam(qel::CString("plugin.modMain.io-params.in-channel-names"));
    auto first = [&] {
        qel::CAudioParamLock lock(names, nullptr);
        return std::string(names->getString(0, 0).cstr());
    };
    ASSERT_EQ(first(), "L");
    // A label the user typed; labels are not part of the default layout, so a rewrite restores
    // the host's.
    names->setString(0, 0, qel::CString("mine"), nullptr, nullptr, {});

    // The host drops the side-chain: the block finds the layout changed. The service thread's
    // idle tick is held off meanwhile: on a loaded machine it could do the rewrite between the
    // block and the check.
    ASSERT_NE(qel::CMainLoopService::instance(), nullptr);
    qel::CUILock::lock();
    qeltest::CRealtimeProbe::start();
    processStereo(64, nullptr);
    const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
    EXPECT_EQ(instance->getSidechainChannelCount(), 0);
    EXPECT_EQ(instance->getInputChannelCount(), 2);
    EXPECT_EQ(first(), "mine") << "not rewritten on the audio thread";
    qel::CUILock::unlock();
    instance->idle();
    EXPECT_EQ(first(), "L") << "the idle work rewrote the default routing";
    if (qeltest::CRealtimeProbe::available()) {
        EXPECT_EQ(counts.blockingLocks, 0);
    }
}

// A host that never offers arrangements plays on the buses the instance declared: their
// channels are named and routed from the start, and again after a new initialisation.
TEST_F(VST3Instance, AnInitialisedInstanceNamesTheChannelsOfItsDefaultBuses)
{
    auto strings = [&](const char* path, int n) {
        qel::CAudioParamEntry* p = instance->collector()->getParam(qel::CString(path));
        std::vector<std::string> out;
        if (!p) return out;
        qel::CAudioParamLock lock(p, nullptr);
        for (int i = 0; i < n; ++i) out.emplace_back(p->getString(0, i).cstr());
        return out;
    };
    auto routing = [&] {
        qel::CAudioParamEntry* p = instance->collector()->getParam(qel::CString("plugin.modMain.io-params.in-routing"));
        std::vector<double> out;
        if (!p) return out;
        qel::CAudioParamLock lock(p, nullptr);
        for (int i = 0; i < 4; ++i) out.push_back(p->values().value(0, i));
        return out;
    };
    for (const char* when : {"initialised", "processing", "initialised again"}) {
        SCOPED_TRACE(when);
        if (std::strcmp(when, "processing") == 0) {
            startProcessing();
            processStereo(64, nullptr);
            instance->idle();
        }
        if (std::strcmp(when, "initialised again") == 0) {
            // Switched off first: arrangements belong before activation.
            ASSERT_EQ(instance->setProcessing(false), kResultOk);
            ASSERT_EQ(instance->setActive(false), kResultOk);
            SpeakerArrangement mono = SpeakerArr::kMono;
            ASSERT_EQ(instance->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
            ASSERT_EQ(strings("plugin.modMain.io-params.group-names", 1)[0], "MONO");
            ASSERT_EQ(instance->terminate(), kResultOk);
            ASSERT_EQ(instance->initialize(&hostApp), kResultOk);
        }
        EXPECT_EQ(strings("plugin.modMain.io-params.in-channel-names", 2), (std::vector<std::string>{"L", "R"}));
        EXPECT_EQ(strings("plugin.modMain.io-params.group-names", 2), (std::vector<std::string>{"STEREO", "G-2"}));
        EXPECT_EQ(routing(), (std::vector<double>{1, 2, 0, 0}));
    }
}

TEST_F(VST3Instance, OnlyThePluginsOwnMainThreadEditsReachTheHost)
{
    startProcessing();
    // The host sets a value through the controller: no edit comes back.
    ASSERT_EQ(instance->setParamNormalized(kBypassParam, 1.0), kResultOk);
    EXPECT_DOUBLE_EQ(instance->extParams()->at(int(kBypassParam))->normalized(), 1.0);
    EXPECT_EQ(handler.performs.load(), 0);

    // Host automation on the audio thread: applied, not echoed.
    host::ParameterChanges changes;
    int32 index = 0;
    changes.addParameterData(kBypassParam, index)->addPoint(0, 0.0, index);
    processStereo(128, &changes);
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(kBypassParam), 0.0);
    EXPECT_EQ(handler.performs.load(), 0);

    // The plug-in changes the parameter itself (its editor): the collector's notice on the
    // main thread reaches the host.
    instance->onExtParamChanged(int32_t(kBypassParam), 1.0);
    EXPECT_EQ(handler.performs.load(), 1);
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(kBypassParam), 1.0);

    // A program chosen inside the plug-in: the program parameter follows, the host is told.
    instance->registry()->setCurrentProgram(2, nullptr);
    const int afterProgram = handler.performs.load();
    EXPECT_GT(afterProgram, 1);
    EXPECT_GE(handler.programListChanges.load(), 1);
    EXPECT_EQ(instance->programParameter()->programOf(instance->getParamNormalized(999)), 2);
    // The host choosing a program is not told back; only values the program moved are.
    handler.lastPerformed = -1;
    ASSERT_EQ(instance->setParamNormalized(999, instance->programParameter()->toNormalized(3)), kResultOk);
    EXPECT_EQ(instance->registry()->getCurrentProgram(), 3);
    EXPECT_NE(handler.lastPerformed.load(), 999);
    EXPECT_LE(handler.performs.load() - afterProgram, instance->extParams()->count());
}

// A host that keeps its controls by the plug-in's edits and reloads a project as Ardour 7
// does: into a new instance, the program it remembers first, then the state. The program's
// values it hears first must be followed by the restored ones, or its controls hand the
// program's values back later.
TEST_F(VST3Instance, AHostRestoringProgramThenStateHearsTheRestoredValues)
{
    constexpr ParamID kMeterin = 0;
    const ParamID program = ParamID(qel::CAudioWrapperVST3::kProgramListId);
    const double programTwo = instance->programParameter()->toNormalized(2);
    ASSERT_EQ(instance->setParamNormalized(program, programTwo), kResultOk);
    const double programsValue = instance->getParamNormalized(kMeterin);
    ASSERT_EQ(instance->setParamNormalized(kMeterin, programsValue < 0.5 ? 1.0 : 0.0), kResultOk);
    const double saved = instance->getParamNormalized(kMeterin);
    MemoryStream state;
    ASSERT_EQ(instance->getState(&state), kResultOk);

    IComponent* component2 = nullptr;
    ASSERT_EQ(host::createComponent(&hostApp, &component2), nullptr);
    auto* fresh = static_cast<qel::CAudioWrapperVST3*>(component2);
    host::ComponentHandler reloading;
    fresh->setComponentHandler(&reloading);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    fresh->setupProcessing(setup);
    fresh->setActive(true);
    fresh->setProcessing(true);

    ASSERT_EQ(fresh->setParamNormalized(program, programTwo), kResultOk);
    EXPECT_DOUBLE_EQ(reloading.lastValues[kMeterin].load(), programsValue) << "the program's value, heard first";
    state.seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(fresh->setState(&state), kResultOk);
    EXPECT_DOUBLE_EQ(reloading.lastValues[kMeterin].load(), saved);
    EXPECT_DOUBLE_EQ(fresh->getParamNormalized(kMeterin), saved);
    EXPECT_EQ(fresh->programParameter()->programOf(fresh->getParamNormalized(program)), 2);

    fresh->setProcessing(false);
    fresh->setActive(false);
    fresh->setComponentHandler(nullptr);
    component2->terminate();
    component2->release();
}

TEST_F(VST3Instance, ProgramParameterConversions)
{
    qel::CAudioWrapperVST3ProgramParameter* program = instance->programParameter();
    ASSERT_NE(program, nullptr);
    const int32_t count = program->programCount();
    ASSERT_GT(count, 1);
    EXPECT_EQ(program->getInfo().stepCount, count - 1);
    EXPECT_EQ(program->programOf(0.5), int32_t(std::round(0.5 * (count - 1))));
    EXPECT_DOUBLE_EQ(program->toNormalized(count - 1), 1.0);
    ProgramListInfo list{};
    ASSERT_EQ(instance->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.programCount, count);
    String128 name{};
    EXPECT_EQ(instance->getProgramName(998, 0, name), kResultFalse);
    ParamValue v = 0;
    TChar text[8] = {'D', 0};
    EXPECT_EQ(instance->getParamValueByString(qel::CAudioWrapperVST3::kProgramListId, text, v), kResultFalse);
}

// Each program's name as the host was shown it reads back as that program; a text that names
// no program is refused.
TEST_F(VST3Instance, ProgramNamesReadBackAsTheirPrograms)
{
    const ParamID program = qel::CAudioWrapperVST3::kProgramListId;
    ProgramListInfo list{};
    ASSERT_EQ(instance->getProgramListInfo(0, list), kResultOk);
    ASSERT_GT(list.programCount, 1);
    std::vector<std::u16string> names;
    for (int32 i = 0; i < list.programCount; ++i) {
        String128 name{};
        ASSERT_EQ(instance->getProgramName(program, i, name), kResultOk);
        names.emplace_back(reinterpret_cast<const char16_t*>(name));
    }
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t k = 0; k < i; ++k) ASSERT_NE(names[k], names[i]) << "the factory's programs have names of their own";
    for (int32 i = 0; i < list.programCount; ++i) {
        SCOPED_TRACE(i);
        String128 shown{};
        ASSERT_EQ(instance->getParamStringByValue(program, instance->programParameter()->toNormalized(i), shown), kResultOk);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(shown)), names[size_t(i)]);
        ParamValue value = -1.0;
        ASSERT_EQ(instance->getParamValueByString(program, shown, value), kResultOk);
        EXPECT_EQ(instance->programParameter()->programOf(value), i);
    }
    for (const char16_t* text : {u"", u"No such program", u"1"}) {
        ParamValue value = -1.0;
        EXPECT_EQ(instance->getParamValueByString(program, const_cast<TChar*>(reinterpret_cast<const TChar*>(text)), value),
                  kResultFalse);
        EXPECT_EQ(value, -1.0) << "left as it was";
    }
    // A name with something after it is another text.
    String128 longer{};
    instance->getProgramName(program, 1, longer);
    const size_t end = names[1].size();
    longer[end] = u'x';
    longer[end + 1] = 0;
    ParamValue value = -1.0;
    EXPECT_EQ(instance->getParamValueByString(program, longer, value), kResultFalse);
}

TEST_F(VST3Instance, ASingleProgramConvertsWithoutDividingByZero)
{
    // A program list of one program.
    IPtr<qel::CAudioWrapperVST3ProgramParameter> one =
        owned(qel::CAudioWrapperVST3ProgramParameter::buildWithCount(999, 1, instance->registry(), instance));
    EXPECT_EQ(one->getInfo().stepCount, 0);
    for (double x : {0.0, 0.5, 1.0}) {
        EXPECT_EQ(one->toPlain(x), 0.0);
        EXPECT_EQ(one->programOf(x), 0);
    }
    EXPECT_EQ(one->toNormalized(0.0), 0.0);
    EXPECT_EQ(one->toNormalized(3.0), 0.0);
}

TEST_F(VST3Instance, TerminateAndInitializeAgainRebuildsTheHostsView)
{
    const int32 params = instance->getParameterCount();
    ASSERT_EQ(instance->terminate(), kResultOk);
    EXPECT_EQ(instance->getParameterCount(), 0);
    ProgramListInfo list{};
    EXPECT_EQ(instance->getProgramListInfo(0, list), kResultFalse) << "no program list while terminated";
    // A program chosen inside the plug-in meanwhile reaches nothing that was released.
    instance->registry()->setCurrentProgram(1, nullptr);
    ASSERT_EQ(instance->initialize(&hostApp), kResultOk);
    EXPECT_EQ(instance->getParameterCount(), params);
    EXPECT_EQ(instance->getBusCount(kAudio, kInput), 2) << "main and side-chain inputs";
    EXPECT_EQ(instance->getProgramListInfo(0, list), kResultOk);
}

TEST_F(VST3Instance, UnitsAndTail)
{
    UnitInfo unit{};
    ASSERT_EQ(instance->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(unit.programListId, 999);
    EXPECT_EQ(instance->getUnitInfo(1, unit), kResultFalse);
    EXPECT_EQ(instance->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(instance->canProcessSampleSize(2), kResultFalse);
    EXPECT_EQ(instance->createView("other"), nullptr);
    IPlugView* view = instance->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    view->release();
}

}  // namespace

// The meter type is a list of 14 entries: hosts draw a list (a drop-down only for a parameter
// flagged as one) and automate whole entries. A value between two entries, from the controller
// or from automation, is the nearer entry, exactly. The bypass is a switch.
TEST_F(VST3Instance, AListParameterIsAListToTheHost)
{
    constexpr ParamID kMeterin = 0;
    ParameterInfo info{};
    ASSERT_EQ(instance->getParameterInfo(int32(kMeterin), info), kResultOk);
    EXPECT_EQ(info.stepCount, 13);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    ASSERT_EQ(instance->getParameterInfo(int32(kBypassParam), info), kResultOk);
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);

    startProcessing();
    const struct {
        double host;
        int entry;
    } cases[] = {{0.5205, 7}, {6.4 / 13, 6}, {6.6 / 13, 7}, {0.0, 0}, {1.0, 13}, {0.999, 13}, {0.03, 0}};
    qel::CAudioExtParam* meterin = instance->extParams()->at(int(kMeterin));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        ASSERT_EQ(instance->setParamNormalized(kMeterin, c.host), kResultOk);
        EXPECT_EQ(instance->getParamNormalized(kMeterin), c.entry / 13.0);
        EXPECT_EQ(meterin->normalized(), c.entry / 13.0);
        String128 text{};
        String128 want{};
        instance->getParamStringByValue(kMeterin, c.entry / 13.0, want);
        instance->getParamStringByValue(kMeterin, instance->getParamNormalized(kMeterin), text);
        EXPECT_EQ(std::memcmp(text, want, sizeof text), 0);

        // The same value as host automation, after a different entry.
        ASSERT_EQ(instance->setParamNormalized(kMeterin, c.entry == 3 ? 0.0 : 3.0 / 13), kResultOk);
        host::ParameterChanges changes;
        int32 index = 0;
        changes.addParameterData(kMeterin, index)->addPoint(0, c.host, index);
        processStereo(64, &changes);
        EXPECT_EQ(instance->getParamNormalized(kMeterin), c.entry / 13.0);
        EXPECT_EQ(meterin->normalized(), c.entry / 13.0);
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The host's changes for one block, read by the plug-in at the block's start; reading them
// runs `whileRead` once, as a host's main thread would act while that block is under way.
class CChangesReadMidBlock final : public IParameterChanges {
public:
    HOST_UNKNOWN(IParameterChanges)
    int32 PLUGIN_API getParameterCount() override
    {
        if (whileRead) {
            auto run = whileRead;
            whileRead = nullptr;
            run(user);
        }
        return changes.getParameterCount();
    }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override { return changes.getParameterData(index); }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override
    {
        return changes.addParameterData(id, index);
    }
    host::ParameterChanges changes;
    void (*whileRead)(void*) = nullptr;
    void* user = nullptr;
};
#pragma GCC diagnostic pop

// A host that moves a parameter while a block carrying its older automation is under way must
// read its own newer value back, not the block's: a host that follows the plug-in's values
// would otherwise play the old value back, and the two would chase each other from block to
// block. Automation alone still shows in the host's view.
TEST_F(VST3Instance, ABlockUnderWayDoesNotHandTheHostAnOlderValue)
{
    constexpr ParamID kMeterin = 0;
    startProcessing();
    ASSERT_EQ(instance->setParamNormalized(kMeterin, 2.0 / 13), kResultOk);
    processStereo(64, nullptr);

    CChangesReadMidBlock changes;
    int32 index = 0;
    changes.changes.addParameterData(kMeterin, index)->addPoint(0, 5.0 / 13, index);
    changes.user = instance;
    changes.whileRead = [](void* self) {
        static_cast<qel::CAudioWrapperVST3*>(self)->setParamNormalized(kMeterin, 9.0 / 13);
    };
    processStereo(64, &changes);
    EXPECT_EQ(instance->getParamNormalized(kMeterin), 9.0 / 13) << "the host's newest value";

    // The next block carries the host's value: both sides agree.
    host::ParameterChanges next;
    next.addParameterData(kMeterin, index)->addPoint(0, 9.0 / 13, index);
    processStereo(64, &next);
    EXPECT_EQ(instance->getParamNormalized(kMeterin), 9.0 / 13);
    EXPECT_EQ(instance->extParams()->at(int(kMeterin))->normalized(), 9.0 / 13);

    // Automation the host plays while it sets nothing reaches its view.
    host::ParameterChanges played;
    played.addParameterData(kMeterin, index)->addPoint(0, 11.0 / 13, index);
    processStereo(64, &played);
    EXPECT_EQ(instance->getParamNormalized(kMeterin), 11.0 / 13);
    EXPECT_EQ(handler.performs.load(), 0) << "no host change comes back as a plug-in edit";
}
