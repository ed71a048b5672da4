// A whole instance from the shipped definitions on a host's real-time audio thread (256-sample
// blocks at 48 kHz, stereo and 5.1) while the host's main thread and an open editor change, in
// turn and at random, everything a host or a user can change. From the instance's first block
// on, the audio thread allocates nothing from the system, waits on no lock and touches no
// file.
//
// Left out of the count, as the VST3 contract has them: setActive, setBusArrangements and
// setupProcessing (a sample rate or sample size comes with it). A host makes those calls on
// its main thread with processing stopped, and they rebuild what they must (buses, the default
// routing, the graph's channel layout). The test stops its audio thread around them the way a
// host does: setProcessing(false) on the audio thread, those calls on the main thread, then
// setProcessing(true) on the audio thread again; setProcessing itself is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CParamInterfaceParamListener.h"
#include "Audio/CParamInterfaceRegistryListener.h"
#include "Audio/CVizExchange.h"
#include "Audio/CVizListener.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CProcessState.h"
#include "../../Support/XHostWindow.h"
#include "../../Support/XvfbServer.h"
#include "MainLoopTestSupport.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "RealtimeProbe.h"
#include "VST3InstanceFixture.h"
#include "WrapperTestSupport.h"
#include "public.sdk/source/common/memorystream.h"

namespace wholeinstancestress {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qeltest::CRealtimeCounts;
using qeltest::CRealtimeProbe;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int32 kBlock = 256;
constexpr int kMaxChannels = 8;
constexpr int kGroups = 8;
// Rounds of the main thread: every kind of change in turn, then at random.
constexpr int kInTurnRounds = 60;
constexpr int kRandomRounds = kSanitized ? 150 : 900;
constexpr int kMaxTimedBlocks = 1 << 18;

// ---- The host's audio side ----------------------------------------------------------------

struct CLayout {
    SpeakerArrangement main;
    SpeakerArrangement side;  // 0: no side-chain bus
    const char* name;
};

const CLayout kLayouts[] = {
    {SpeakerArr::kStereo, 0, "stereo"},
    {SpeakerArr::k51, 0, "5.1"},
    {SpeakerArr::kStereo, SpeakerArr::kStereo, "stereo with a stereo side-chain"},
};

int speakers(SpeakerArrangement a)
{
    int n = 0;
    for (uint64 bits = uint64(a); bits; bits &= bits - 1) ++n;
    return n;
}

// What the host's audio thread owns: buffers, automation queues and the block loop. The main
// thread stops it (as a host stops processing) to change what only a stopped plug-in takes.
class CAudioSide {
public:
    explicit CAudioSide(qel::CAudioWrapperVST3* instance) : m_instance(instance)
    {
        for (int c = 0; c < kMaxChannels; ++c) {
            m_in32[c] = m_in[c];
            m_out32[c] = m_out[c];
            m_in64[c] = m_inD[c];
            m_out64[c] = m_outD[c];
        }
        for (int c = 0; c < 2; ++c) {
            m_side32[c] = m_side[c];
            m_side64[c] = m_sideD[c];
        }
        m_times.assign(kMaxTimedBlocks, 0.0);
        for (int32 i = 0; i < instance->getParameterCount(); ++i) {
            ParameterInfo info{};
            instance->getParameterInfo(i, info);
            if (info.flags & ParameterInfo::kCanAutomate) m_automated.push_back(info.id);
        }
    }

    void setLayout(const CLayout& layout, bool is64)
    {
        m_layout = layout;
        m_is64 = is64;
    }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void finish()
    {
        m_stop.store(true);
        m_pauseRequested.store(false);
        if (m_thread.joinable()) m_thread.join();
    }

    // Main thread: the host stops calling process (the audio thread ends with setProcessing
    // false) and waits until it did.
    void pause()
    {
        m_pauseRequested.store(true, std::memory_order_release);
        while (!m_paused.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    void resume()
    {
        m_pauseRequested.store(false, std::memory_order_release);
        while (m_paused.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    // From the next block on, the audio thread counts.
    void startCounting() { m_countRequested.store(true, std::memory_order_release); }
    bool counting() const { return m_countingStarted.load(std::memory_order_acquire); }

    const std::vector<ParamID>& automated() const { return m_automated; }
    CRealtimeCounts counts() const { return m_counts; }
    long blocks() const { return m_blocks.load(); }
    bool realtimePriority() const { return m_realtime; }
    // Durations of the counted process calls, in microseconds.
    std::vector<double> times() const { return std::vector<double>(m_times.begin(), m_times.begin() + m_timed); }

private:
    void run()
    {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
        m_realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        std::mt19937 random(1234);
        long n = 0;
        while (!m_stop.load(std::memory_order_relaxed)) {
            if (m_countRequested.load(std::memory_order_acquire) && !m_countingStarted.load()) {
                CRealtimeProbe::start();
                m_countingStarted.store(true, std::memory_order_release);
            }
            if (m_pauseRequested.load(std::memory_order_acquire)) {
                m_instance->setProcessing(false);
                m_paused.store(true, std::memory_order_release);
                while (m_pauseRequested.load(std::memory_order_acquire)) std::this_thread::yield();
                m_instance->setProcessing(true);
                m_paused.store(false, std::memory_order_release);
                continue;
            }
            processOne(random, n++);
            m_blocks.fetch_add(1, std::memory_order_relaxed);
            // A host's block period is 5.3 ms here; a short pause gives the other threads
            // their turns on a small machine without stretching the run.
            std::this_thread::sleep_for(std::chrono::microseconds(150));
        }
        if (m_countingStarted.load()) m_counts = CRealtimeProbe::stop();
    }

    void processOne(std::mt19937& random, long n)
    {
        const int mainCh = speakers(m_layout.main);
        const int sideCh = speakers(m_layout.side);
        for (int c = 0; c < mainCh; ++c)
            for (int32 s = 0; s < kBlock; ++s) {
                const double v = 0.3 * std::sin(0.05 * double(c + 1) * double(n * kBlock + s));
                m_in[c][s] = float(v);
                m_inD[c][s] = v;
            }
        for (int c = 0; c < sideCh; ++c)
            for (int32 s = 0; s < kBlock; ++s) {
                m_side[c][s] = 0.1f;
                m_sideD[c][s] = 0.1;
            }
        // Host automation of every automatable parameter: none in some blocks, up to 40
        // points a queue in others (more than a queue turns into events).
        m_changes.clear();
        for (ParamID id : m_automated) {
            const int points = int(random() % 41) - 10;
            if (points <= 0) continue;
            int32 index = 0;
            IParamValueQueue* q = m_changes.addParameterData(id, index);
            if (!q) continue;
            for (int p = 0; p < points; ++p)
                q->addPoint(int32(p * (kBlock / points)), double(random() % 1001) / 1000.0, index);
        }
        AudioBusBuffers inBus[2]{};
        AudioBusBuffers outBus{};
        inBus[0].numChannels = mainCh;
        outBus.numChannels = mainCh;
        inBus[1].numChannels = sideCh;
        if (m_is64) {
            inBus[0].channelBuffers64 = m_in64;
            inBus[1].channelBuffers64 = m_side64;
            outBus.channelBuffers64 = m_out64;
        } else {
            inBus[0].channelBuffers32 = m_in32;
            inBus[1].channelBuffers32 = m_side32;
            outBus.channelBuffers32 = m_out32;
        }
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = m_is64 ? kSample64 : kSample32;
        data.numSamples = kBlock;
        data.numInputs = sideCh > 0 ? 2 : 1;
        data.numOutputs = 1;
        data.inputs = inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &m_changes;
        data.inputEvents = &m_events;
        const auto before = std::chrono::steady_clock::now();
        m_instance->process(data);
        const auto after = std::chrono::steady_clock::now();
        if (m_countingStarted.load(std::memory_order_relaxed) && m_timed < kMaxTimedBlocks)
            m_times[size_t(m_timed++)] = std::chrono::duration<double, std::micro>(after - before).count();
    }

    qel::CAudioWrapperVST3* m_instance;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pauseRequested{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_countRequested{false};
    std::atomic<bool> m_countingStarted{false};
    std::atomic<long> m_blocks{0};
    bool m_realtime = false;
    CRealtimeCounts m_counts;
    std::vector<double> m_times;
    long m_timed = 0;

    CLayout m_layout = kLayouts[0];
    bool m_is64 = false;
    std::vector<ParamID> m_automated;
    host::ParameterChanges m_changes;
    host::EventList m_events;
    float m_in[kMaxChannels][kBlock]{};
    float m_out[kMaxChannels][kBlock]{};
    float m_side[2][kBlock]{};
    double m_inD[kMaxChannels][kBlock]{};
    double m_outD[kMaxChannels][kBlock]{};
    double m_sideD[2][kBlock]{};
    float* m_in32[kMaxChannels]{};
    float* m_out32[kMaxChannels]{};
    float* m_side32[2]{};
    double* m_in64[kMaxChannels]{};
    double* m_out64[kMaxChannels]{};
    double* m_side64[2]{};
};

// ---- The editor's side ----------------------------------------------------------------------

// Follows one parameter: reads its description, ignores its values.
class CParamFollower : public qel::CParamInterfaceParamListener {
public:
    qel::CError* onParamInfo(qel::CInputStream& stream) override
    {
        int32_t hasInfo = 0;
        if (qel::CError* e = qel::CAudioStreamIO::readInt32(stream, hasInfo)) return e;
        if (!hasInfo) return nullptr;
        qel::COwnedPtr<qel::CAudioParamInfo> info;
        return qel::CAudioParamInfo::loadNew(info, stream);
    }
    void onParamData(const qel::CAudioParamChange&) override { ++changes; }
    int changes = 0;
};

class CRegistryFollower : public qel::CParamInterfaceRegistryListener {
public:
    void onRegistryListen() override {}
};

// Counts the records an analyser view would draw.
class CVizCounter : public qel::CVizListener {
public:
    void onVizInactive() override {}
    void onVizData(const qel::CString&, const qel::CAudioVizData&) override { ++records; }
    long records = 0;
};

// A parameter the editor edits, and how: numbers anywhere in their range (through the
// parameter's converter, as a control sends them), element counts from none to the most the
// editor offers, texts, or a raw block.
struct CEditable {
    enum Kind { kNumber, kStrings, kRaw };
    const char* name;
    Kind kind;
    int32_t maxElements;
};

const CEditable kEditables[] = {
    // Spectrum mode of a channel group: block size, window and overlap rebuild the analyser.
    {"plugin.modMain.modVIRN.spectrum-params.block-size", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.spectrum-params.window", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.spectrum-params.overlap", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.spectrum-params.avg-time", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.spectrum-params.type", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.spectrum-params.sec-enable", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.spectrum-params.smoothing", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.spectrum-params.mode-name", CEditable::kStrings, 1},
    {"plugin.modMain.modVIRN.outmeter-type", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.true-peak", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.outmeter-params.gain", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.outmeter-params.ebu128enable", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.stats-reset", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.spectrum-reset", CEditable::kNumber, 1},
    // Bypass and solo.
    {"plugin.modMain.bypass-enable", CEditable::kNumber, 1},
    {"plugin.modMain.io-params.channel-group-solo", CEditable::kNumber, 1},
    // Band listening: the stack grows to 32 stages and back, the band values with it; one
    // list grows past what a block of the memory pool holds (the protocol carries any count).
    {"plugin.modMain.modVIRN.eq-params.band-count", CEditable::kNumber, 1},
    {"plugin.modMain.modVIRN.eq-params.mode", CEditable::kNumber, 32},
    {"plugin.modMain.modVIRN.eq-params.freq", CEditable::kNumber, 1024},
    {"plugin.modMain.modVIRN.eq-params.gain", CEditable::kNumber, 32},
    {"plugin.modMain.modVIRN.eq-params.bw", CEditable::kNumber, 32},
    // Routing: a user layout, mid/side pairs, labels.
    {"plugin.modMain.io-params.in-routing", CEditable::kNumber, 8},
    {"plugin.modMain.io-params.grouping", CEditable::kNumber, 8},
    {"plugin.modMain.io-params.out-routing", CEditable::kNumber, 8},
    {"plugin.modMain.io-params.ms-pairs", CEditable::kNumber, 8},
    {"plugin.modMain.io-params.in-channel-names", CEditable::kStrings, 16},
    {"plugin.modMain.io-params.group-names", CEditable::kStrings, 8},
    {"plugin.modMain.instance-name", CEditable::kStrings, 1},
    {"plugin.modMain.groupsel", CEditable::kNumber, 1},
    {"plugin.modMain.uicolor-params.palette", CEditable::kRaw, 1},
};

const char* const kRegistries[] = {"plugin.param-registry", "plugin.param-registry-spectrum",
                                   "plugin.param-registry-outmeter", "plugin.param-registry-io",
                                   "plugin.param-registry-uicolor"};

const char* const kAnalysers[] = {"plugin.modMain.modSpectrum", "plugin.modMain.modSpectrum-sec",
                                  "plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff",
                                  "plugin.modMain.modVIRN.modStatsPeak", "plugin.modMain.modVIRN.modStatsRMS",
                                  "plugin.modMain.modCorrelation.modMeterCorr",
                                  "plugin.modMain.modCorrelation.modMeterRLDiff"};

// The editor's tree as an open editor builds it: the in-process connector to the instance,
// the interface client, the visualisation exchange and the objects that follow parameters,
// registries and analysers. Its timers are the test's turns: poll and tick by hand.
class CEditorTree {
public:
    bool build(qel::CAudioWrapperVST3* instance, std::string& why)
    {
        qel::CError* e = qel::CApplication::initRootObject(&m_root, qel::CString::empty());
        if (!e) e = m_root->setAttrPtr("BaseConnectorRootPtr", instance->rootObjectSlot());
        // Everything below the bridge receives its events on this thread, the editor's.
        qel::CObject* ui = nullptr;
        if (!e) e = m_root->createChild(&ui, "ui:ui-event-bridge", "ui", false, nullptr, nullptr);
        qel::CAttrMap connectorAttrs;
        connectorAttrs.setString("base-connector", "plugin.interface-base-connector");
        if (!e)
            e = ui->createChild(&m_connector, "other:param-interface-client-connector-uni", "interface-client-connector",
                                false, &connectorAttrs, nullptr);
        qel::CAttrMap clientAttrs;
        clientAttrs.setString("client-connector", "^interface-client-connector");
        clientAttrs.setString("group-names-param", "plugin.modMain.io-params.group-names");
        if (!e)
            e = ui->createChild(&m_client, "audio:interface-client", "interface-client", false, &clientAttrs, nullptr);
        qel::CAttrMap exchangeAttrs;
        exchangeAttrs.setString("interface-client", "^interface-client");
        exchangeAttrs.setDouble("inactive-timeout", 1.0);
        if (!e) e = ui->createChild(&m_exchange, "ui:viz-exchange", "viz-exchange", false, &exchangeAttrs, nullptr);
        if (e) {
            why = qeltest::errorText(e);
            return false;
        }
        for (const CEditable& p : kEditables) m_paramIds.push_back(m_client->listenParam(p.name, &m_params));
        for (const char* r : kRegistries) m_registryIds.push_back(m_client->listenRegistry(r, &m_registries));
        for (const char* a : kAnalysers) m_exchange->addListener(&m_viz, a, -1, -1, -1);
        m_client->requestUndoHistory();
        turn();
        return true;
    }
    void release()
    {
        if (m_root) m_root->release();
        m_root = nullptr;
        m_paramIds.clear();
        m_registryIds.clear();
    }
    ~CEditorTree() { release(); }

    // One turn of the editor's timers: replies delivered, new records asked for.
    void turn()
    {
        m_connector->poll();
        m_exchange->tick(qel::CProcessState::ticksNow());
        m_connector->poll();
    }

    bool isOpen() const { return m_root != nullptr; }
    qel::CAudioInterfaceClient* client() const { return m_client; }
    int32_t paramId(size_t i) const { return m_paramIds[i]; }
    int32_t registryId(size_t i) const { return m_registryIds[i]; }
    long vizRecords() const { return m_viz.records; }

private:
    qel::CObject* m_root = nullptr;
    qel::CParamInterfaceClientConnectorUni* m_connector = nullptr;
    qel::CAudioInterfaceClient* m_client = nullptr;
    qel::CVizExchange* m_exchange = nullptr;
    CParamFollower m_params;
    CRegistryFollower m_registries;
    CVizCounter m_viz;
    std::vector<int32_t> m_paramIds;
    std::vector<int32_t> m_registryIds;
};

// ---- The host's main thread -----------------------------------------------------------------

class WholeInstanceRealtimeStress : public vsttest::VST3Instance {
protected:
    void SetUp() override
    {
        // The editor opens its window in a host window on a private X server.
        std::string why;
        qeltest::CXvfb* server = qeltest::sharedXvfb(why);
        if (!server) GTEST_SKIP() << why;
        m_display = std::make_unique<qeltest::CDisplayEnv>(server->display);
        ASSERT_TRUE(m_hostWindow.open(server->display, 900, 600));
        VST3Instance::SetUp();
        if (HasFatalFailure()) return;
        for (const CEditable& p : kEditables) {
            qel::CAudioParamEntry* entry = instance->collector()->getParam(qel::CString(p.name));
            qel::CAudioParamLock lock(entry, nullptr);
            ASSERT_TRUE(entry->values().hasLayout && entry->info()) << p.name;
            m_layouts.push_back(entry->values().layout());
            m_infos.push_back(entry->info());
        }
        qel::CByteBuffer bank;
        ASSERT_EQ(qeltest::errorText(instance->getStateBankOrPreset(bank, false, false)), "");
        m_bank.assign(bank.data(), bank.data() + bank.length());
    }
    void TearDown() override
    {
        if (audio) audio->finish();
        closeEditor();
        VST3Instance::TearDown();
    }

    // The host's set-up of processing with processing stopped: what it offers, at which rate
    // and sample size, as VST3 orders it.
    void configure(const CLayout& layout, double rate, bool is64)
    {
        component->setActive(false);
        SpeakerArrangement ins[2] = {layout.main, layout.side};
        SpeakerArrangement out = layout.main;
        instance->setBusArrangements(ins, layout.side ? 2 : 1, &out, 1);
        ProcessSetup setup{kRealtime, is64 ? kSample64 : kSample32, kBlock, rate};
        instance->setupProcessing(setup);
        component->setActive(true);
        audio->setLayout(layout, is64);
    }

    void openEditor()
    {
        if (m_view) return;
        m_view = instance->createView("editor");
        ASSERT_NE(m_view, nullptr);
        ASSERT_EQ(m_view->setFrame(&m_frame), kResultTrue);
        ASSERT_EQ(m_view->attached(m_hostWindow.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
        std::string why;
        ASSERT_TRUE(m_editor.build(instance, why)) << why;
    }
    void closeEditor()
    {
        if (!m_view) return;
        m_editor.release();
        m_view->removed();
        m_view->setFrame(nullptr);
        m_view->release();
        m_view = nullptr;
    }

    // A value of the editable parameter `i` as the editor sends it: in a random group (or
    // `group`), anywhere in its range (or at normalised `at`), with its largest element count,
    // none or any (or `count`).
    void edit(size_t i, std::mt19937& random, int32_t group = -1, double at = -1.0, int32_t count = -1)
    {
        const CEditable& p = kEditables[i];
        const qel::CAudioParamLayout& layout = m_layouts[i];
        qel::CAudioParamChange change;
        change.setLayout(layout);
        change.group = layout.isSingleGroup ? 0 : group >= 0 ? group : int32_t(random() % kGroups);
        change.elementOffset = 0;
        if (p.maxElements > 1) {
            const int pick = int(random() % 3);
            if (count < 0)
                count = pick == 0 ? p.maxElements : pick == 1 ? 0 : int32_t(random() % uint32_t(p.maxElements + 1));
            change.isReplacing = true;
        } else {
            count = 1;
        }
        change.elementCount = count;
        std::vector<double> values(size_t(count) * size_t(layout.elementSize > 0 ? layout.elementSize : 1));
        qel::CAudioParamData table;
        for (double& v : values) {
            if (p.kind == CEditable::kStrings) {
                char text[48];
                std::snprintf(text, sizeof text, "name %u of a user's own", unsigned(random() % 1000));
                v = double(table.addString(qel::CString(text)));
            } else if (p.kind == CEditable::kRaw) {
                // A colour palette: a block beyond the pool's size classes.
                qel::CByteBuffer bytes;
                std::vector<uint8_t> raw(4096 + random() % 8192, uint8_t(random()));
                bytes.assignBytes(raw.data(), int(raw.size()));
                v = double(table.addRaw(bytes));
            } else {
                const qel::CAudioParamInfo& info = *m_infos[i];
                v = info.converter(0)->normalizedToValue(info, 0, at >= 0.0 ? at : double(random() % 10001) / 10000.0);
            }
        }
        change.values = values.empty() ? nullptr : values.data();
        change.data = &table;
        qel::CAudioInterfaceClient* client = m_editor.client();
        const bool undoable = random() % 2 == 0;
        const int32_t undo = undoable ? client->createUndoData("edit", false, 0) : -1;
        client->changeParam(m_editor.paramId(i), change, undo);
        if (undoable) client->submitUndoData(undo, "edit");
    }

    // One change of a random kind (or of kind `kind`).
    void change(int kind, std::mt19937& random)
    {
        qel::CAudioInterfaceClient* client = m_editor.isOpen() ? m_editor.client() : nullptr;
        const int32_t programs = instance->programParameter()->programCount();
        switch (kind) {
        case 0:  // the host's controller edits an automatable parameter, reads it back
            for (ParamID id : audio->automated()) {
                instance->setParamNormalized(id, double(random() % 101) / 100.0);
                String128 text{};
                instance->getParamStringByValue(id, instance->getParamNormalized(id), text);
            }
            break;
        case 1:  // a program chosen by the host
            instance->setParamNormalized(qel::CAudioWrapperVST3::kProgramListId,
                                         programs > 1 ? double(random() % programs) / double(programs - 1) : 0.0);
            break;
        case 2:  // the editor edits parameters, some with undo records
            if (client)
                for (int k = 0; k < 4; ++k) edit(random() % (sizeof kEditables / sizeof kEditables[0]), random);
            break;
        case 3:  // band listening: as many bands as there may be, then none
            if (client)
                for (size_t i = 16; i <= 20; ++i) edit(i, random);
            break;
        case 4:  // a program, a factory preset of each registry, chosen in the editor
            if (client) {
                client->setCurrentProgram(m_editor.registryId(0), int32_t(random() % programs));
                for (size_t r = 1; r < sizeof kRegistries / sizeof kRegistries[0]; ++r)
                    client->activateFactoryPreset(m_editor.registryId(r), int32_t(random() % 4));
            }
            break;
        case 5:  // the session bank loaded again, and the host's state saved and restored
        {
            ASSERT_EQ(qeltest::errorText(
                          instance->setStateBankOrPreset(m_bank.data(), int32_t(m_bank.size()), false, false)),
                      "");
            MemoryStream state;
            ASSERT_EQ(instance->getState(&state), kResultOk);
            state.seek(0, IBStream::kIBSeekSet, nullptr);
            ASSERT_EQ(instance->setState(&state), kResultOk);
            break;
        }
        case 6:  // A/B
            if (client) {
                if (random() % 2) client->updateShadowPreset(m_editor.registryId(0));
                client->exchangeShadowPreset(m_editor.registryId(0));
            }
            break;
        case 7:  // undo and redo
            if (client) {
                client->requestUndoHistory();
                m_editor.turn();
                const int32_t count = client->undoTitles().count();
                client->setUndoHistoryPos(int32_t(random() % uint32_t(count + 1)));
            }
            break;
        case 8:  // bypass and solo
            instance->setParamNormalized(1, double(random() % 2));
            if (client) {
                edit(14, random);
                edit(15, random);
            }
            break;
        case 9:  // the spectrum's block size, window and overlap
            if (client)
                for (size_t i = 0; i < 3; ++i) edit(i, random);
            break;
        case 10:  // the host changes the layout, the rate or the sample size
        {
            const CLayout& layout = kLayouts[random() % (sizeof kLayouts / sizeof kLayouts[0])];
            const double rate = random() % 3 == 0 ? 44100.0 : 48000.0;
            audio->pause();
            configure(layout, rate, random() % 4 == 0);
            audio->resume();
            break;
        }
        case 11:  // processing stopped and started again by the host's audio thread
            audio->pause();
            audio->resume();
            break;
        case 12:  // the editor closed and opened again, resized while open
        {
            closeEditor();
            openEditor();
            ViewRect rect(0, 0, 700 + int32(random() % 400), 320 + int32(random() % 300));
            m_view->checkSizeConstraint(&rect);
            m_view->onSize(&rect);
            break;
        }
        default:
            break;
        }
    }
    static constexpr int kKinds = 13;

    // The largest and smallest of what grows the graph, in every channel group at once: band
    // stacks and spectrum blocks; then every layout, in both sample sizes. The graph's largest
    // working set, reached early and counted like every other change.
    void extremes(std::mt19937& random)
    {
        auto settle = [&] {
            for (int t = 0; t < 40; ++t) {
                turn();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        };
        for (double at : {1.0, 0.0}) {
            for (int32_t g = 0; g < kGroups; ++g) {
                edit(0, random, g, at);   // block size
                edit(16, random, g, at);  // band count
            }
            settle();
        }
        for (const CLayout& layout : kLayouts) {
            for (bool is64 : {false, true}) {
                audio->pause();
                configure(layout, 48000.0, is64);
                audio->resume();
                settle();
            }
        }
    }

    // Between changes: the editor's and the host's loop take their turns.
    void turn()
    {
        if (m_editor.isOpen()) m_editor.turn();
        if (m_view) m_frame.turn();
    }

    std::unique_ptr<CAudioSide> audio;
    std::vector<qel::CAudioParamLayout> m_layouts;
    std::vector<const qel::CAudioParamInfo*> m_infos;
    std::vector<uint8_t> m_bank;
    std::unique_ptr<qeltest::CDisplayEnv> m_display;
    qeltest::CXHostWindow m_hostWindow;
    vsttest::CFakeHostFrame m_frame;
    IPlugView* m_view = nullptr;
    CEditorTree m_editor;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1);
    return v[at];
}

TEST_F(WholeInstanceRealtimeStress, EveryKindOfChangeBesideTheAudioThreadStress)
{
    audio.reset(new CAudioSide(instance));
    ASSERT_EQ(audio->automated().size(), 2u) << "the host's automatable parameters: meter type and bypass";
    configure(kLayouts[0], 48000.0, false);
    instance->setProcessing(true);
    openEditor();
    // Counted from the first block: nothing is warmed up first.
    audio->startCounting();
    audio->start();
    while (!audio->counting()) std::this_thread::yield();

    std::mt19937 random(20240611);
    // The extremes, then every kind of change in turn a few times over, then at random.
    extremes(random);
    for (int round = 0; round < kInTurnRounds; ++round) {
        change(round % kKinds, random);
        for (int t = 0; t < 3; ++t) {
            turn();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    int kindsSeen[kKinds] = {};
    for (int round = 0; round < kRandomRounds; ++round) {
        const int kind = int(random() % kKinds);
        ++kindsSeen[kind];
        change(kind, random);
        // Every change meets at least two blocks, however slow the machine.
        const long before = audio->blocks();
        do {
            turn();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        } while (audio->blocks() < before + 2);
    }
    audio->finish();
    const long counted = audio->blocks();
    const long vizRecords = m_editor.vizRecords();
    closeEditor();

    for (int k = 0; k < kKinds; ++k) EXPECT_GT(kindsSeen[k], 0) << "change kind " << k << " never came up";
    EXPECT_GE(counted, 2 * kRandomRounds) << "blocks processed while counting";
    EXPECT_GT(vizRecords, 0) << "the analysers ran and the editor drew their records";

    const std::vector<double> times = audio->times();
    std::printf("[ whole instance ] %ld counted blocks of %d samples (%s priority): process max %.1f us, "
                "99.9th percentile %.1f us, median %.1f us\n",
                counted, kBlock, audio->realtimePriority() ? "real-time" : "normal", percentile(times, 1.0),
                percentile(times, 0.999), percentile(times, 0.5));

    if (!CRealtimeProbe::available()) GTEST_SKIP() << "no counting under sanitizers; every path ran";
    const CRealtimeCounts counts = audio->counts();
    EXPECT_EQ(counts.allocations, 0) << "system allocations on the audio thread";
    EXPECT_EQ(counts.frees, 0) << "blocks handed back to the system allocator on the audio thread";
    EXPECT_EQ(counts.blockingLocks, 0) << "blocking lock waits on the audio thread";
    EXPECT_EQ(counts.fileOps, 0) << "file operations on the audio thread";
    EXPECT_EQ(instance->refusedBlockBuffers(), 0) << "blocks that went without a buffer: made ahead too few";
}

}  // namespace wholeinstancestress
