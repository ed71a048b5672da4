// Every call a host makes of the plug-in's interfaces answers: an index or id that names nothing
// is an error, a null where the host must give a place to write is refused, no C++ exception
// leaves the plug-in whatever its libraries throw (one that reaches the host ends its process),
// and list parameters convert to and from their whole entries as hosts draw them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "NewFaults.h"
#include "VST3InstanceFixture.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstparameters.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vsttest::VST3Instance;

constexpr int32 kProgramList = 999;

// What a host written in C can hand for a reference the interface declares.
template <typename T>
T& nullRef()
{
    T* p = nullptr;
    __asm__ volatile("" : "+r"(p));
    return *p;
}

// The module's factory as hosts ask for it, with the class it makes.
struct CFactory {
    CFactory()
    {
        IPtr<IPluginFactory> plain = owned(qel::CPluginModule::getFactory());
        IPluginFactory3* third = nullptr;
        if (plain) plain->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&third));
        factory = owned(third);
        if (factory) factory->getClassInfo(0, &info);
    }
    // A new instance, not initialised; null when none was made.
    IComponent* make()
    {
        IComponent* component = nullptr;
        if (factory) factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component));
        return component;
    }
    IPtr<IPluginFactory3> factory;
    PClassInfo info{};
};

std::string bytesOf(MemoryStream& stream) { return std::string(stream.getData(), size_t(stream.getSize())); }

class HostInterface : public VST3Instance {
protected:
    std::string state()
    {
        MemoryStream stream;
        EXPECT_EQ(instance->getState(&stream), kResultOk);
        return bytesOf(stream);
    }
    int32 programCount()
    {
        ProgramListInfo list{};
        EXPECT_EQ(instance->getProgramListInfo(0, list), kResultOk);
        return list.programCount;
    }
    std::u16string text(ParamID id, ParamValue value)
    {
        String128 s{};
        EXPECT_EQ(instance->getParamStringByValue(id, value, s), kResultOk);
        return std::u16string(reinterpret_cast<const char16_t*>(s));
    }
};

// Indices past either end and ids no parameter, list or unit has, on every call that takes one:
// an error, no exception, and nothing changes. A host that asks for the parameter after the
// last one must not end its own process (the SDK's container throws there).
TEST_F(HostInterface, IndicesAndIdsThatNameNothingAreErrors)
{
    const std::string before = state();
    const int32 params = instance->getParameterCount();
    const int32 programs = programCount();
    CFactory made;
    IPluginFactory3* factory = made.factory;
    ASSERT_NE(factory, nullptr);

    String128 s{};
    ParameterInfo param{};
    BusInfo bus{};
    SpeakerArrangement arr = 0;
    UnitInfo unit{};
    ProgramListInfo list{};
    ParamValue value = 0;
    UnitID unitId = 0;
    RoutingInfo in{}, out{};
    TChar number[] = {'1', 0};
    MemoryStream stream;
    PClassInfo info{};
    PClassInfo2 info2{};
    PClassInfoW infoW{};

    struct CCall {
        std::string what;
        int32 count;  // the first index past the end, or the number of ids
        std::function<tresult(int32)> call;
    };
    std::vector<CCall> calls = {
        {"getParameterInfo", params, [&](int32 i) { return instance->getParameterInfo(i, param); }},
        {"getParamStringByValue", params, [&](int32 id) { return instance->getParamStringByValue(ParamID(id), 0.5, s); }},
        {"getParamValueByString", params,
         [&](int32 id) { return instance->getParamValueByString(ParamID(id), number, value); }},
        {"setParamNormalized", params, [&](int32 id) { return instance->setParamNormalized(ParamID(id), 0.5); }},
        {"getUnitInfo", instance->getUnitCount(), [&](int32 i) { return instance->getUnitInfo(i, unit); }},
        {"selectUnit", instance->getUnitCount(), [&](int32 id) { return instance->selectUnit(id); }},
        {"getProgramListInfo", instance->getProgramListCount(),
         [&](int32 i) { return instance->getProgramListInfo(i, list); }},
        {"getProgramName of a list", instance->getProgramListCount(),
         [&](int32 id) { return instance->getProgramName(id, 0, s); }},
        {"getProgramName", programs, [&](int32 i) { return instance->getProgramName(kProgramList, i, s); }},
        {"getProgramInfo", programs,
         [&](int32 i) { return instance->getProgramInfo(kProgramList, i, "Name", s); }},
        {"hasProgramPitchNames", programs, [&](int32 i) { return instance->hasProgramPitchNames(kProgramList, i); }},
        {"getProgramPitchName", programs,
         [&](int32 i) { return instance->getProgramPitchName(kProgramList, i, 60, s); }},
        {"setUnitProgramData", programs,
         [&](int32 i) { return instance->setUnitProgramData(kProgramList, i, &stream); }},
        {"getClassInfo", factory->countClasses(), [&](int32 i) { return factory->getClassInfo(i, &info); }},
        {"getClassInfo2", factory->countClasses(), [&](int32 i) { return factory->getClassInfo2(i, &info2); }},
        {"getClassInfoUnicode", factory->countClasses(),
         [&](int32 i) { return factory->getClassInfoUnicode(i, &infoW); }},
    };
    for (const MediaType type : {kAudio, kEvent}) {
        for (const BusDirection dir : {kInput, kOutput}) {
            const std::string where = std::string(type == kAudio ? " audio" : " event") + (dir == kInput ? " in" : " out");
            const int32 count = instance->getBusCount(type, dir);
            calls.push_back({"getBusInfo" + where, count, [&, type, dir](int32 i) {
                                 return instance->getBusInfo(type, dir, i, bus);
                             }});
            calls.push_back({"activateBus" + where, count, [&, type, dir](int32 i) {
                                 return instance->activateBus(type, dir, i, true);
                             }});
            calls.push_back({"getUnitByBus" + where, count, [&, type, dir](int32 i) {
                                 return instance->getUnitByBus(type, dir, i, 0, unitId);
                             }});
            if (type == kAudio)
                calls.push_back({"getBusArrangement" + where, count,
                                 [&, dir](int32 i) { return instance->getBusArrangement(dir, i, arr); }});
            if (type == kAudio && dir == kInput)
                calls.push_back({"getRoutingInfo" + where, count, [&](int32 i) {
                                     in = RoutingInfo{kAudio, i, 0};
                                     return instance->getRoutingInfo(in, out);
                                 }});
        }
    }
    // Media types and directions that do not exist, in the place of the index.
    calls.push_back({"getBusInfo of a media type", 2, [&](int32 t) { return instance->getBusInfo(t, kInput, 0, bus); }});
    calls.push_back({"getBusInfo of a direction", 2, [&](int32 d) { return instance->getBusInfo(kAudio, d, 0, bus); }});
    calls.push_back({"activateBus of a direction", 2, [&](int32 d) { return instance->activateBus(kAudio, d, 0, true); }});
    calls.push_back({"getBusArrangement of a direction", 2, [&](int32 d) { return instance->getBusArrangement(d, 0, arr); }});
    calls.push_back({"setKnobMode", 3, [&](int32 m) { return instance->setKnobMode(m); }});

    for (const CCall& c : calls) {
        for (const int32 bad : {-1, c.count, 998, INT32_MAX}) {
            SCOPED_TRACE(c.what + "(" + std::to_string(bad) + ")");
            tresult result = kResultOk;
            EXPECT_NO_THROW(result = c.call(bad));
            EXPECT_NE(result, kResultOk);
        }
    }

    // The calls that answer with a value: none of the host's own number comes back as if it
    // had been converted.
    for (const int32 bad : {-1, params, 998, INT32_MAX}) {
        SCOPED_TRACE(bad);
        ParamValue got = 1;
        EXPECT_NO_THROW(got = instance->getParamNormalized(ParamID(bad)));
        EXPECT_EQ(got, 0.0);
        EXPECT_NO_THROW(got = instance->normalizedParamToPlain(ParamID(bad), 0.5));
        EXPECT_EQ(got, 0.0);
        EXPECT_NO_THROW(got = instance->plainParamToNormalized(ParamID(bad), 3.0));
        EXPECT_EQ(got, 0.0);
    }
    EXPECT_EQ(state(), before) << "nothing changed";
    EXPECT_EQ(instance->getParameterInfo(params - 1, param), kResultOk) << "the last one still answers";
}

// Nulls where the host must give the place to write to (or the thing to read) are refused, never
// written through.
TEST_F(HostInterface, NullsForWhatTheCallWritesAreRefused)
{
    CFactory made;
    IPluginFactory3* factory = made.factory;
    ASSERT_NE(factory, nullptr);
    const PClassInfo& info = made.info;
    FUnknownPtr<IConnectionPoint> connection(component);
    ASSERT_TRUE(connection);

    ParamValue value = 0;
    TChar number[] = {'1', 0};
    RoutingInfo routing{};
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    void* obj = nullptr;
    const struct {
        const char* what;
        std::function<tresult()> call;
    } calls[] = {
        {"getParameterInfo", [&] { return instance->getParameterInfo(0, nullRef<ParameterInfo>()); }},
        {"getParamStringByValue", [&] { return instance->getParamStringByValue(0, 0.5, nullptr); }},
        {"getParamValueByString text", [&] { return instance->getParamValueByString(0, nullptr, value); }},
        {"getParamValueByString value", [&] { return instance->getParamValueByString(0, number, nullRef<ParamValue>()); }},
        {"getBusInfo", [&] { return instance->getBusInfo(kAudio, kInput, 0, nullRef<BusInfo>()); }},
        {"getBusArrangement", [&] { return instance->getBusArrangement(kInput, 0, nullRef<SpeakerArrangement>()); }},
        {"getRoutingInfo in", [&] { return instance->getRoutingInfo(nullRef<RoutingInfo>(), routing); }},
        {"getRoutingInfo out", [&] { return instance->getRoutingInfo(routing, nullRef<RoutingInfo>()); }},
        {"setBusArrangements inputs", [&] { return instance->setBusArrangements(nullptr, 1, &stereo, 1); }},
        {"setBusArrangements outputs", [&] { return instance->setBusArrangements(&stereo, 1, nullptr, 1); }},
        {"getUnitInfo", [&] { return instance->getUnitInfo(0, nullRef<UnitInfo>()); }},
        {"getProgramListInfo", [&] { return instance->getProgramListInfo(0, nullRef<ProgramListInfo>()); }},
        {"getProgramName", [&] { return instance->getProgramName(kProgramList, 0, nullptr); }},
        {"setState", [&] { return instance->setState(nullptr); }},
        {"getState", [&] { return instance->getState(nullptr); }},
        {"queryInterface object", [&] { return component->queryInterface(IUnitInfo::iid, nullptr); }},
        {"queryInterface iid", [&] { return component->queryInterface(nullptr, &obj); }},
        {"notify", [&] { return connection->notify(nullptr); }},
        {"getFactoryInfo", [&] { return factory->getFactoryInfo(nullptr); }},
        {"getClassInfo", [&] { return factory->getClassInfo(0, nullptr); }},
        {"createInstance class", [&] { return factory->createInstance(nullptr, IComponent::iid, &obj); }},
        {"createInstance object", [&] { return factory->createInstance(info.cid, IComponent::iid, nullptr); }},
        {"factory queryInterface object", [&] { return factory->queryInterface(IPluginFactory::iid, nullptr); }},
        {"factory queryInterface iid", [&] { return factory->queryInterface(nullptr, &obj); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        tresult result = kResultOk;
        EXPECT_NO_THROW(result = c.call());
        EXPECT_EQ(result, kInvalidArgument);
    }
    EXPECT_EQ(obj, nullptr);
}

// One allocation of the C++ library made to fail at each place a call reaches in turn, until the
// call runs through: the SDK's containers and buses then throw std::bad_alloc, which must end
// in an error answer, never leave the call, and leave the instance working.
class HostInterfaceFaults : public HostInterface {
protected:
    static constexpr int64_t kMaxFaults = 2000;

    // `recover` runs after each failed call, unarmed.
    void sweep(const char* what, const std::function<tresult()>& call, const std::function<void()>& recover = {})
    {
        for (int64_t k = 0; k < kMaxFaults; ++k) {
            tresult result = kResultOk;
            bool escaped = false;
            qeltest::CNewFaults::failAt(k);
            try {
                result = call();
            } catch (...) {
                escaped = true;
            }
            const bool struck = qeltest::CNewFaults::struck();
            qeltest::CNewFaults::disarm();
            EXPECT_FALSE(escaped) << what << ": an exception left the call when allocation " << k << " failed";
            if (!struck) {
                EXPECT_EQ(result, kResultOk) << what << " with every allocation served";
                return;
            }
            if (!escaped) {
                EXPECT_NE(result, kResultOk) << what << " answered success though allocation " << k << " failed";
            }
            if (recover) recover();
        }
        ADD_FAILURE() << what << " never ran through";
    }
};

TEST_F(HostInterfaceFaults, NoExceptionLeavesAnInstancesCallsWhenAnAllocationFails)
{
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    SpeakerArrangement withSide[] = {stereo, stereo};
    // The arrangement the sweep offers, taken once first, before activation as hosts offer it:
    // it names the host's channels.
    ASSERT_EQ(instance->setBusArrangements(withSide, 2, &stereo, 1), kResultOk);
    startProcessing();
    const std::string saved = state();
    const int32 params = instance->getParameterCount();
    String128 s{};
    ParameterInfo param{};
    ProgramListInfo list{};
    BusInfo bus{};
    ParamValue value = 0;
    TChar number[] = {'3', 0};
    sweep("getParameterInfo", [&] { return instance->getParameterInfo(0, param); });
    sweep("getParamStringByValue", [&] { return instance->getParamStringByValue(0, 0.5, s); });
    sweep("getParamValueByString", [&] { return instance->getParamValueByString(0, number, value); });
    sweep("setParamNormalized", [&] { return instance->setParamNormalized(1, 1.0); });
    sweep("getProgramName", [&] { return instance->getProgramName(kProgramList, 1, s); });
    sweep("getProgramListInfo", [&] { return instance->getProgramListInfo(0, list); });
    sweep("getBusInfo", [&] { return instance->getBusInfo(kAudio, kInput, 0, bus); });
    // Arrangements are offered while switched off.
    ASSERT_EQ(instance->setProcessing(false), kResultOk);
    ASSERT_EQ(instance->setActive(false), kResultOk);
    sweep("setBusArrangements", [&] { return instance->setBusArrangements(withSide, 2, &stereo, 1); });
    EXPECT_EQ(instance->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(instance->getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(instance->setActive(true), kResultOk);
    ASSERT_EQ(instance->setProcessing(true), kResultOk);
    sweep("getState", [&] {
        MemoryStream stream;
        return instance->getState(&stream);
    });
    sweep("setState", [&] {
        MemoryStream stream(const_cast<char*>(saved.data()), TSize(saved.size()));
        return instance->setState(&stream);
    });
    sweep("createView", [&] {
        IPlugView* view = instance->createView(ViewType::kEditor);
        if (!view) return kResultFalse;
        view->release();
        return kResultOk;
    });
    sweep("terminate and initialize", [&] {
        const tresult r = instance->terminate();
        return r == kResultOk ? instance->initialize(&hostApp) : r;
    });
    // Still the same instance, and working. A new initialisation starts from the default buses
    // and names their channels: the host offers its arrangement again, as it would.
    EXPECT_EQ(instance->getParameterCount(), params);
    EXPECT_EQ(instance->setParamNormalized(1, 0.0), kResultOk);
    ASSERT_EQ(instance->setBusArrangements(withSide, 2, &stereo, 1), kResultOk);
    EXPECT_EQ(state(), saved);
    processStereo(512, nullptr);
}

// A new instance whose initialisation met a failed allocation answers an error and can be
// initialised again, as if the failed call had not been made.
TEST_F(HostInterfaceFaults, AnInitialisationThatMetAFailedAllocationCanBeMadeAgain)
{
    CFactory made;
    IComponent* fresh = nullptr;
    auto make = [&] {
        fresh = made.make();
        ASSERT_NE(fresh, nullptr);
    };
    auto finish = [&] {
        fresh->terminate();
        fresh->release();
        fresh = nullptr;
    };
    make();
    sweep(
        "initialize", [&] { return fresh->initialize(&hostApp); },
        [&] {
            EXPECT_EQ(fresh->initialize(&hostApp), kResultOk) << "once more";
            EXPECT_EQ(fresh->getBusCount(kAudio, kInput), 2);
            EXPECT_EQ(FUnknownPtr<IEditController>(fresh)->getParameterCount(), 3);
            finish();
            make();
        });
    finish();
    sweep("createInstance", [&] {
        FUnknown* instance = nullptr;
        const tresult r = made.factory->createInstance(made.info.cid, IComponent::iid, reinterpret_cast<void**>(&instance));
        if (instance) instance->release();
        return r;
    });
}

// Before initialize the instance has nothing built: a host that asks anyway gets errors and
// neutral answers, not a crash, and the instance initialises as a new one does after.
TEST(HostInterfaceBeforeInitialize, EveryCallAnswersAndTheInstanceInitialisesAfter)
{
    IComponent* component = CFactory().make();
    ASSERT_NE(component, nullptr);
    auto* instance = static_cast<qel::CAudioWrapperVST3*>(component);

    String128 s{};
    ParameterInfo param{};
    UnitInfo unit{};
    ProgramListInfo list{};
    BusInfo bus{};
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    MemoryStream saved;
    const char* const bytes = "aprs and more";
    MemoryStream state(const_cast<char*>(bytes), TSize(std::strlen(bytes)));
    const struct {
        const char* what;
        std::function<tresult()> call;
    } errors[] = {
        {"getParameterInfo", [&] { return instance->getParameterInfo(0, param); }},
        {"getParamStringByValue", [&] { return instance->getParamStringByValue(0, 0.5, s); }},
        {"setParamNormalized", [&] { return instance->setParamNormalized(0, 0.5); }},
        {"getUnitInfo", [&] { return instance->getUnitInfo(0, unit); }},
        {"getProgramListInfo", [&] { return instance->getProgramListInfo(0, list); }},
        {"getProgramName", [&] { return instance->getProgramName(kProgramList, 0, s); }},
        {"getBusInfo", [&] { return instance->getBusInfo(kAudio, kInput, 0, bus); }},
        {"setBusArrangements", [&] { return instance->setBusArrangements(&stereo, 1, &stereo, 1); }},
        {"getState", [&] { return instance->getState(&saved); }},
        {"setState", [&] { return instance->setState(&state); }},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(c.what);
        tresult result = kResultOk;
        EXPECT_NO_THROW(result = c.call());
        EXPECT_NE(result, kResultOk);
    }
    EXPECT_EQ(instance->getParameterCount(), 0);
    EXPECT_EQ(instance->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(instance->getLatencySamples(), 0u);
    EXPECT_EQ(instance->getTailSamples(), 0u);
    EXPECT_EQ(instance->createView(ViewType::kEditor), nullptr);
    EXPECT_EQ(instance->setChannelContextInfos(nullptr), kResultOk);

    HostApplication hostApp;
    ASSERT_EQ(component->initialize(&hostApp), kResultOk);
    EXPECT_EQ(instance->getParameterCount(), 3);
    EXPECT_EQ(instance->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(instance->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(instance->getState(&saved), kResultOk);
    component->terminate();
    component->release();
}

// A list parameter's plain value is its entry's index, as the SDK's list parameter gives it, so
// that hosts draw whole steps (0 to 13 for the meter type): the index of the entry the value
// selects and shows, and back to that entry's value.
TEST_F(HostInterface, ListParametersConvertToTheirWholeEntries)
{
    int32 lists = 0;
    for (int32 i = 0; i < instance->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(instance->getParameterInfo(i, info), kResultOk);
        if (info.stepCount <= 0) continue;
        ++lists;
        const ParamID id = info.id;
        const int32 steps = info.stepCount;
        SCOPED_TRACE(std::to_string(id) + " of " + std::to_string(steps) + " steps");
        // The SDK's list of as many entries.
        StringListParameter reference(info.title, id);
        for (int32 k = 0; k <= steps; ++k) reference.appendString(info.title);
        ASSERT_EQ(reference.getInfo().stepCount, steps);

        for (int32 k = 0; k <= steps; ++k) {
            const ParamValue n = reference.toNormalized(k);
            EXPECT_EQ(instance->normalizedParamToPlain(id, n), reference.toPlain(n)) << k;
            EXPECT_EQ(instance->normalizedParamToPlain(id, n), ParamValue(k));
            EXPECT_EQ(instance->plainParamToNormalized(id, k), n) << k;
        }
        // Between entries: the entry the value stands for, whole, and back.
        for (int j = 0; j <= 1000; ++j) {
            const ParamValue n = j / 1000.0;
            const ParamValue plain = instance->normalizedParamToPlain(id, n);
            ASSERT_EQ(plain, std::floor(plain)) << n;
            ASSERT_GE(plain, 0.0);
            ASSERT_LE(plain, steps);
            ASSERT_EQ(text(id, n), text(id, instance->plainParamToNormalized(id, plain))) << n;
            ASSERT_EQ(instance->normalizedParamToPlain(id, instance->plainParamToNormalized(id, plain)), plain);
        }
        // Numbers outside the ranges are held to the ends.
        EXPECT_EQ(instance->normalizedParamToPlain(id, -0.5), 0.0);
        EXPECT_EQ(instance->normalizedParamToPlain(id, 1.5), ParamValue(steps));
        EXPECT_EQ(instance->plainParamToNormalized(id, -3.0), 0.0);
        EXPECT_EQ(instance->plainParamToNormalized(id, steps + 5.0), 1.0);
    }
    EXPECT_EQ(lists, 3) << "the meter type, the bypass and the program";
}

}  // namespace

