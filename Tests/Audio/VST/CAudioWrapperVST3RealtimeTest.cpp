// The binding's process path under host automation in every block, with blocks of NaN among
// them (taken as silence and counted) and points that are no numbers, on a thread that runs
// the editor between blocks, and with the programme's loudness summed across channel groups:
// from an instance's first block on, the audio thread allocates nothing from the system and
// waits on no lock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Core/CMemPool.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "MeasuringSession.h"
#include "PublishedReadings.h"
#include "RealtimeProbe.h"
#include "VST3InstanceFixture.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qeltest::CRealtimeProbe;
using vsttest::VST3Instance;

TEST_F(VST3Instance, ProcessWithAutomationIsRealtimeSafe)
{
    startProcessing(48000.0);
    host::ParameterChanges changes;
    auto automate = [&](int block) {
        changes.clear();
        int32 index = 0;
        // Dense automation of both host parameters: more points than a queue turns into
        // events, and a value that changes every block.
        for (ParamID id : {ParamID(0), ParamID(1)}) {
            IParamValueQueue* q = changes.addParameterData(id, index);
            for (int32 p = 0; p < 40; ++p) q->addPoint(p * 12, ((block + p) % 2) ? 1.0 : 0.0, index);
        }
    };
    // Counted from the first block, the idle work running between rounds as its timer would.
    for (int round = 0; round < 3; ++round) {
        CRealtimeProbe::start();
        for (int block = 0; block < 100; ++block) {
            automate(block);
            const float value = block % 7 == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.1f;
            processStereo(block % 3 == 0 ? 100 : 512, &changes, value);
        }
        const qeltest::CRealtimeCounts counts = CRealtimeProbe::stop();
        instance->idle();
        if (!CRealtimeProbe::available()) GTEST_SKIP() << "no counting under sanitizers; the path ran";
        EXPECT_EQ(counts.allocations, 0) << "round " << round;
        EXPECT_EQ(counts.frees, 0) << "round " << round;
        EXPECT_EQ(counts.blockingLocks, 0) << "round " << round;
        EXPECT_EQ(counts.fileOps, 0) << "round " << round;
    }
    EXPECT_EQ(instance->refusedBlockBuffers(), 0) << "blocks that went without a buffer";
    EXPECT_EQ(handler.performs.load(), 0) << "automation is never echoed";
    EXPECT_GT(instance->nonFiniteSamples(), 0) << "the NaN blocks were counted";
}

// Points that are no numbers are passed over where they enter, on the audio thread: that costs
// it nothing either.
TEST_F(VST3Instance, RefusedAutomationPointsAreRealtimeSafe)
{
    startProcessing(48000.0);
    host::ParameterChanges changes;
    const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 2.0, -1.0, 0.5};
    auto automate = [&](int block) {
        changes.clear();
        int32 index = 0;
        IParamValueQueue* q = changes.addParameterData(ParamID(0), index);
        for (int32 p = 0; p < 12; ++p) q->addPoint(p * 40, values[(block + p) % 6], index);
    };
    CRealtimeProbe::start();
    for (int block = 0; block < 100; ++block) {
        automate(block);
        processStereo(512, &changes, 0.1f);
    }
    const qeltest::CRealtimeCounts counts = CRealtimeProbe::stop();
    const ParamValue now = instance->getParamNormalized(0);
    EXPECT_TRUE(now >= 0.0 && now <= 1.0) << now;
    if (!CRealtimeProbe::available()) GTEST_SKIP() << "no counting under sanitizers; the path ran";
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.blockingLocks, 0);
    EXPECT_EQ(counts.fileOps, 0);
}

// A host that runs the editor on the thread that processes (single-threaded, rendering
// offline, flushing parameters): between blocks that thread runs the idle work and takes and
// reads the editor's frames as any thread does; within each block it is real-time, and still
// allocates nothing from the system and waits on no lock.
TEST_F(VST3Instance, ProcessOnTheEditorsThreadIsRealtimeSafe)
{
    startProcessing(48000.0);
    qel::CAudioVizCollector* viz = instance->vizCollector();
    for (const char* name : {"plugin.modMain.modSpectrum", "plugin.modMain.modMeterOut", "plugin.modMain.modVIRN.modStatsRMS"})
        viz->addOwnListener(viz->getVizEntry(qel::CString(name)));
    int records = 0;
    // One frame of the editor: its request answered and every record read back.
    auto editorFrame = [&] {
        instance->idle();
        qel::CWriteSeqBuffer frame;
        ASSERT_EQ(viz->writeVizData(frame, 30.0), nullptr);
        std::vector<uint8_t> bytes(size_t(frame.getSize()));
        frame.copyTo(bytes.data());
        qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        double reference = 0.0;
        ASSERT_EQ(qel::CAudioStreamIO::readDouble(reader, reference), nullptr);
        for (int32_t count = 0;;) {
            ASSERT_EQ(qel::CAudioStreamIO::readInt32(reader, count), nullptr);
            if (count == 0) break;
            qel::CString name;
            ASSERT_EQ(reader.readString(name), nullptr);
            for (int32_t i = 0; i < count; ++i) {
                qel::CAudioVizData* record = nullptr;
                ASSERT_EQ(qel::CAudioVizData::readRecord(reader, record), nullptr);
                records += record != nullptr;
                delete record;
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        qeltest::CRealtimeCounts inBlocks;
        bool realtimeAfter = false;
        for (int block = 0; block < 100; ++block) {
            CRealtimeProbe::start();
            processStereo(512, nullptr, 0.1f);
            const qeltest::CRealtimeCounts counts = CRealtimeProbe::stop();
            inBlocks.allocations += counts.allocations;
            inBlocks.blockingLocks += counts.blockingLocks;
            inBlocks.fileOps += counts.fileOps;
            realtimeAfter = realtimeAfter || qel::CMemPool::isRealtimeThread();
            ASSERT_NO_FATAL_FAILURE(editorFrame());
        }
        EXPECT_FALSE(realtimeAfter) << "the thread stays real-time after a block";
        if (!CRealtimeProbe::available()) GTEST_SKIP() << "no counting under sanitizers; the path ran";
        EXPECT_EQ(inBlocks.allocations, 0) << "round " << round;
        EXPECT_EQ(inBlocks.blockingLocks, 0) << "round " << round;
        EXPECT_EQ(inBlocks.fileOps, 0) << "round " << round;
    }
    EXPECT_GT(records, 0) << "the editor's frames carried records";
    EXPECT_EQ(instance->refusedBlockBuffers(), 0) << "blocks that went without a buffer";
}

// "Mid/side" with a loudness type in both groups, the analysers publishing: the statistics of
// both groups sum their steps into the instance's programme and the level meter sums the
// channels of every group, mid and side as the left and right they are coded from. Counted from
// the instance's first block, the idle work and the editor's reading between rounds.
TEST_F(VST3Instance, TheProgrammesLoudnessAcrossGroupsIsRealtimeSafe)
{
    IEditController* controller = nullptr;
    component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
    ASSERT_NE(controller, nullptr);
    std::string error;
    EXPECT_TRUE(host::MeasuringSession::chooseProgram(component, controller, "Mid/side", error)) << error;
    controller->release();
    qel::CAudioParamEntry* type = instance->collector()->getParam(qel::CString("plugin.modMain.modVIRN.outmeter-type"));
    ASSERT_NE(type, nullptr);
    for (int32_t group : {0, 1}) type->setDouble(group, nullptr, nullptr, 11.0);  // "LUFS Short-term"
    host::PublishedReadings::listen(component);
    startProcessing(48000.0);
    host::Published published;
    double phase = 0.0;
    qeltest::CRealtimeCounts total;
    for (int round = 0; round < 16; ++round) {
        CRealtimeProbe::start();
        for (int block = 0; block < 25; ++block) {
            for (int32 s = 0; s < 512; ++s, phase += 2.0 * M_PI * 1000.0 / 48000.0) {
                in[0][s] = float(0.2 * std::sin(phase));
                in[1][s] = float(0.1 * std::sin(phase + 0.7));
            }
            for (int c = 0; c < 2; ++c) {
                inPtr[c] = in[c];
                outPtr[c] = out[c];
            }
            host::ProcessCall call(inPtr, outPtr, 2);
            call.process(instance, 512);
        }
        const qeltest::CRealtimeCounts counts = CRealtimeProbe::stop();
        total.allocations += counts.allocations;
        total.frees += counts.frees;
        total.blockingLocks += counts.blockingLocks;
        total.fileOps += counts.fileOps;
        host::PublishedReadings::idle(component);
        ASSERT_TRUE(host::PublishedReadings::take(component, published));
    }
    // The paths ran: both groups' records hold the programme.
    for (const char* name : {host::kLoudnessStats, host::kLevelMeter})
        for (int channel : {0, 1}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(channel));
            ASSERT_TRUE(published.meters.count(name) && published.meters[name].count(channel));
            const host::Reading& last = published.meters[name][channel];
            EXPECT_EQ(last.group, channel);
            EXPECT_TRUE(last.coversProgramme);
        }
    if (!CRealtimeProbe::available()) GTEST_SKIP() << "no counting under sanitizers; the path ran";
    EXPECT_EQ(total.allocations, 0);
    EXPECT_EQ(total.frees, 0);
    EXPECT_EQ(total.blockingLocks, 0);
    EXPECT_EQ(total.fileOps, 0);
}

}  // namespace
