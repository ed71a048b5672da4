/*
 * Checks how an audio module gets its parameter stores from its host, reads a value at its own
 * group and position, and keeps its fixed tables of inputs and outputs. FakeTerminal plays the
 * host and answers from a map, while GainModule registers two parameters and does no audio work.
 * The host process and the slot count have to be set before registerParams runs. Stores, channels
 * and pointers belong to the tests and are merely referred to.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../Core/CObjectTestSupport.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioModuleHost.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBase.h"
#include "AudioParamTestSupport.h"

using qel::CAudioModule;
using qel::CAudioParamStorage;

namespace {

// A host with a table of module parameters by allocation index.
class FakeTerminal : public qel::CAudioProcessBase, public qel::CAudioModuleHost {
public:
    // On an unknown index the output pointer is left alone, so a module keeps whatever it held
    // before.
    bool findModuleParam(int32_t index, const CAudioParamStorage** values) const override
    {
        auto it = params.find(index);
        if (it == params.end()) return false;
        *values = it->second;
        return true;
    }
    std::map<int32_t, const CAudioParamStorage*> params;
};

class GainModule : public CAudioModule {
public:
    void registerParams() override
    {
        // Bounded by the slot count as well as by the array, so setSlotCount must come first or no
        // flag is linked.
        for (int32_t i = 0; i < slotCount && i < 2; ++i) changedFlags[i] = &changed[i];
        registerParam(hostProcess, 0, &gain);
        registerParam(hostProcess, 1, &mode);
    }
    void process() override {}
    const CAudioParamStorage* gain = nullptr;
    // A non-null marker that is compared and not read through. It shows that a failed registration
    // does not even reset the pointer to null.
    const CAudioParamStorage* mode = reinterpret_cast<const CAudioParamStorage*>(this);  // stays when unknown
    uint8_t changed[2] = {};
};

TEST(AudioModule, RegisterParamTakesTheHostsStoreOrLogsTheMissingIndex)
{
    CAudioParamStorage store;
    FakeTerminal host;
    // Index 0 is known and index 1 is not, so one registration succeeds and the other logs an
    // error with its index.
    host.params[0] = &store;
    const qel::CString name("plugin.modMain.meter");
    host.name = &name;
    GainModule m;
    m.hostProcess = &host;
    ASSERT_TRUE(m.setSlotCount(2));
    qeltest::CCaptureConsole log;
    m.registerParams();
    EXPECT_EQ(m.gain, &store);
    EXPECT_EQ(m.mode, reinterpret_cast<const CAudioParamStorage*>(&m));
    EXPECT_EQ(m.changedFlags[1], &m.changed[1]);
    EXPECT_EQ(log.lines, std::vector<std::string>({"regModuleParam error 1 // plugin.modMain.meter"}));

    // Without a name, and on a process that hosts no modules.
    log.lines.clear();
    qel::CAudioProcessBase plain;
    m.hostProcess = &plain;
    const CAudioParamStorage* untouched = nullptr;
    // A plain process has no table of module parameters to ask. It has no name either, so the log
    // line ends after the index.
    CAudioModule::registerParam(&plain, 4, &untouched);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(log.lines, std::vector<std::string>({"regModuleParam error 4"}));
}

TEST(AudioModule, ParametersAreReadAtTheModulesGroupAndPosition)
{
    using qeltest::changeOf;
    using qeltest::layoutOf;
    // Fills each store alike: group 0 holds 10 and 11, group 1 holds 20, 21 and 22, and the
    // template holds 1 to 4. Every value is different, so a result tells where it came from.
    auto fill = [](CAudioParamStorage& s, bool singleGroup, bool singleElement) {
        qel::CAudioParamLayout l = layoutOf(1);
        l.isSingleGroup = singleGroup;
        l.isSingleElement = singleElement;
        s.resetLayout(l);
        s.setGroupCount(2);
        const std::vector<double> g0 = {10, 11};
        const std::vector<double> g1 = {20, 21, 22};
        s.applyChange(changeOf(0, 0, g0, l));
        s.applyChange(changeOf(1, 0, g1, l));
        const double tmpl[] = {1, 2, 3, 4};
        s.setGroupTemplate(tmpl, 4, nullptr);
    };
    CAudioParamStorage plain, singleGroup, singleElement;
    fill(plain, false, false);
    fill(singleGroup, true, false);
    fill(singleElement, false, true);
    // A single-group store is read at group 0, so group 1, position 1 gives 11. A single-element
    // store is read at position 0, so group 1, position 2 gives 20.
    struct Row {
        const CAudioParamStorage* store;
        int32_t group;
        int32_t position;
        double value;
    } rows[] = {
        {&plain, 0, 1, 11},         {&plain, 1, 2, 22},
        {&plain, 0, 2, 3},          // no such element in group 0: the template's
        {&plain, 5, 0, 1},          // no such group
        {&plain, 1, 7, 0},          // beyond the template too
        {&singleGroup, 1, 1, 11},   {&singleElement, 1, 2, 20},
        {qel::CAudioProcessBase::emptyValues(), 1, 1, 99},  // a store without values: the module's own default
        {nullptr, 0, 0, 99},
    };
    GainModule m;
    for (const Row& r : rows) {
        m.group = r.group;
        m.position = r.position;
        // The 99 may appear just for a null store or one without values. A position beyond group
        // and template gives 0 instead.
        EXPECT_EQ(m.readParam(r.store, 99.0), r.value) << r.group << "/" << r.position;
    }
}

TEST(AudioModule, FixedTablesStopAtTheirSize)
{
    GainModule m;
    qel::CAudioChannel slot;
    qel::CAudioChannel* pointer = &slot;
    for (int i = 0; i < CAudioModule::kMaxInputs; ++i) ASSERT_TRUE(m.addInput(&pointer));
    // A refused entry leaves the count as it was, here at 16 inputs and below at 32 outputs.
    EXPECT_FALSE(m.addInput(&pointer));
    EXPECT_EQ(m.inputCount, 16);
    for (int i = 0; i < CAudioModule::kMaxOutputs; ++i) ASSERT_TRUE(m.addOutput(i, 0, 0));
    EXPECT_FALSE(m.addOutput(0, 0, 0));
    EXPECT_EQ(m.outputCount, 32);
    // Makes room again, so the two refusals that follow must come from the channel index, which
    // has to lie between 0 and 31.
    m.outputCount = 0;
    EXPECT_FALSE(m.addOutput(32, 0, 0));
    EXPECT_FALSE(m.addOutput(-1, 0, 0));
    EXPECT_EQ(m.outputCount, 0);

    // Inputs follow the port's channel pointer, so a rebuild can re-point it.
    double a[4] = {1}, b[4] = {2};
    qel::CAudioChannel other;
    slot.buffer = a;
    other.buffer = b;
    EXPECT_EQ(m.inputBuffer(0), a);
    // The module was given the address of this variable, not the channel itself. Changing the
    // variable redirects the input without adding it again, so it has to live as long as the
    // module uses it.
    pointer = &other;
    EXPECT_EQ(m.inputBuffer(0), b);
}

}  // namespace
