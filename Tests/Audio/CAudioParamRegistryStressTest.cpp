// Registries under concurrent use: program, preset and shadow operations on the host's main
// thread, preset-name edits and default resets from the user interface, enumerated selection
// from automation and the per-block hand-over on the audio thread. The name listeners run
// inside entry locks and must never wait for a registry mutex held by a thread that then
// waits for those entries.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ParamRegistryFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

class CAudioParamRegistryStress : public ParamRegistryFixture {};

TEST_F(CAudioParamRegistryStress, NameListenersDoNotDeadlockWithRegistryOperations)
{
    {
        CAudioPresetBankList list;
        CAudioPresetBank* bank = list.addBank();
        for (int i = 0; i < 14; ++i) {
            CAudioPreset* p = bank->addPreset();
            p->name = ("Kvom:M" + std::to_string(i)).c_str();
            p->setValue("rms", numBlock({100.0 + i}));
            p->setValue("name", textBlock("M" + std::to_string(i)));
        }
        const std::vector<uint8_t> bytes = streamBytes([&](COutputStream& s) { return list.save(s); });
        CByteBuffer data;
        data.assignBytes(bytes.data(), int(bytes.size()));
        ASSERT_EQ(CAppData::local()->save("outmeter-presets", data, nullptr, CAudioPresetBankList::kBlockId), nullptr);
    }
    buildInstance({{"file", factoryResource(4, "test/factory4.cbf")}});
    env->setActive(true);

    constexpr int kRounds = 300;
    std::atomic<bool> stop{false};

    // Host main thread: programs, state, shadow, renames.
    std::thread host([&] {
        for (int i = 0; i < kRounds; ++i) {
            master->setCurrentProgram(i % 4, nullptr);
            CWriteSeqBuffer state;
            EXPECT_EQ(master->acquirePreset(false, -1, -1, state), nullptr);
            std::vector<uint8_t> bytes(size_t(state.getSize()));
            state.copyTo(bytes.data());
            CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
            EXPECT_EQ(master->activatePreset(reader, true, -1), nullptr);
            if (i % 3 == 0) master->exchangeShadowPreset();
            if (i % 5 == 0) master->renamePreset((i / 5) % 4, CString::fromInt(i), nullptr);
        }
    });
    // User interface: preset-name edits (the master's name listener), default resets and
    // undo moves.
    std::thread ui([&] {
        for (int i = 0; i < kRounds; ++i) {
            setText("preset-name", "Typed " + std::to_string(i));
            setText("modVIRN.outmeter-params.name", "Meter " + std::to_string(i));
            if (i % 4 == 0) master->activateDefaultPreset();
            if (i % 7 == 0) undo->setHistoryPos(i % 3, true);
            std::vector<double> v{double(i % 5)};
            CAudioParamChange c = changeOf(0, 0, v, layoutOf(1), true);
            auto* record = new CAudioParamUndoData("Mix", true, 1);
            param("mix")->setValue(c, nullptr, {record, nullptr, false});
            undo->addUndoData(record);
        }
    });
    // Audio thread: automation of the enumerated selector, then the sub-block hand-over.
    std::thread audio([&] {
        int i = 0;
        while (!stop.load()) {
            setNum("outmeter-type", double(i++ % 15));
            runSubBlock();
        }
    });
    host.join();
    ui.join();
    stop.store(true);
    audio.join();
    runSubBlock();

    // Every program still carries a name of this registry, and a final switch works.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(str(master->getPresetName(i)).rfind("Kvrn:", 0), 0u) << i;
    master->setCurrentProgram(master->getCurrentProgram() == 0 ? 1 : 0, nullptr);
    setText("preset-name", "Final");
    EXPECT_EQ(str(master->getPresetName(master->getCurrentProgram())), "Kvrn:Final");
    // Once the writers have stopped, a selection and a preset reach both sides alike.
    auto preset = makePreset("Kvrn:End", {{"gain", numBlock({-7})}});
    const std::vector<uint8_t> bytes = presetStream(*preset);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(master->activatePreset(reader, false, -1), nullptr);
    setNum("outmeter-type", 3);
    runSubBlock();
    EXPECT_EQ(num("modVIRN.outmeter-params.rms"), 103.0);
    EXPECT_EQ(audioNum("modVIRN.outmeter-params.rms"), 103.0);
    EXPECT_EQ(num("gain"), -7.0);
    EXPECT_EQ(audioNum("gain"), -7.0);
}

}  // namespace
