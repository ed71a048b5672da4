/*
 * Builds, runs and tears down one plug-in instance. init() makes the object tree, reads the
 * project's attributes, fills m_context and creates two linked processes that are handed that
 * context; startProcessing() then attaches the listeners, runs one activate and deactivate pass
 * and hands deferred work to a periodic idle tick. releaseInstance() undoes all of this in an
 * order set by who still points at whom, both at destruction and after a failed init(). Three
 * guards keep threads apart: m_mainMutex around the idle work, m_mutex around the routing update
 * within it, and m_processGate between blocks and the switching of processing. Channel counts and
 * the sample rate are read under the environment's own spin lock.
 */
#include "Audio/VST/CAudioWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <sched.h>

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/Processes/CKWeightingShare.h"
#include "Audio/Processes/CLoudnessProgramme.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/VST/CFlushDenormalsScope.h"
#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CLargeBlockCache.h"
#include "Core/CMainLoop.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "Core/CNumberFormat.h"
#include "Core/CObject.h"
#include "Core/CProcessState.h"
#include "Core/CSpinLock.h"

namespace qel {

namespace {

// Fifty ticks a second, so work left for idle() normally waits about 20 ms at most, longer when a
// tick is skipped or the loop is busy.
constexpr double kIdlePeriodSeconds = 0.02;

}  // namespace

CAudioWrapper::CAudioWrapper() : m_programChangeListener(this)
{
    initRecursiveMutex(&m_mutex);
    // This one has to be recursive: onIdleTimer() already holds it when it calls idle(), which
    // locks it again on the same thread.
    initRecursiveMutex(&m_mainMutex);
    m_noise.seed();
}

CAudioWrapper::~CAudioWrapper()
{
    // The binding's part is gone: nothing may reach its hooks from here on.
    releaseInstance();
    // The mutexes go last, because an idle tick tries m_mainMutex and releaseInstance() is what
    // stops the ticks.
    pthread_mutex_destroy(&m_mainMutex);
    pthread_mutex_destroy(&m_mutex);
}

// Serves the destructor and a failed init(), which can stop at any point of build(); hence the
// null tests. Members are cleared on the way, so a second call finds nothing left to release, and
// init() can start again afterwards.
void CAudioWrapper::releaseInstance()
{
    // The timer stops before anything is taken apart, or a tick could run idle() over members that
    // are already deleted.
    stopIdleTimer();
    m_programChangeListener.listen(nullptr);
    if (m_extParams)
        for (int i = 0; i < m_extParams->count(); ++i) m_extParams->at(i)->setHost(nullptr, -1);
    // Notifications the audio thread left queued would reach the binding from the parameter
    // work below, which the releases of the graph still do.
    if (m_context.collector) m_context.collector->dropHostNotifications(this);
    if (m_interfaceBase) m_interfaceBase->setDataProvider(nullptr);
    if (m_registry) m_registry->setRoutingProvider(nullptr);
    if (m_routingRegistry) m_routingRegistry->setRoutingProvider(nullptr);
    if (m_winSizeListener) {
        CWinSizeParamListener* listener = m_winSizeListener;
        m_winSizeListener = nullptr;
        delete listener;
    }

    // No tick will come any more to run what the builder has queued, so deferral is switched off
    // and the queue is emptied here, while the graph and the tree still exist.
    if (m_builder) {
        m_builder->setDeferred(false);
        m_builder->runPending();
    }
    // The members are cleared before the processes are taken apart, so code reached from their
    // destruction finds null rather than a half-destroyed process.
    CAudioProcessBase* mainProcess = m_mainProcess;
    CAudioProcessBase* outputProcess = m_outputProcess;
    m_mainProcess = m_outputProcess = nullptr;
    m_outputModule = nullptr;
    m_inputLink = nullptr;
    if (mainProcess) {
        mainProcess->unlinkAll();
        mainProcess->releasePoolBlocks();
    }
    // Both processes give back their pool blocks before either is deleted, and well before the
    // pool set that the blocks came from goes.
    if (outputProcess) outputProcess->releasePoolBlocks();
    delete mainProcess;
    delete outputProcess;
    // A second run takes whatever the two deletions queued; only then can the builder itself be
    // deleted.
    if (m_builder) {
        m_builder->runPending();
        delete m_builder;
        m_builder = nullptr;
    }

    // The tree goes after the processes, since the context they were created with points at the
    // environment and the collectors that live in it.
    if (m_root) {
        CObject* root = m_root;
        m_root = nullptr;
        root->release();
    }
    // The process-wide idle-thread list belongs to the module: other instances still use it.
    delete m_poolSet;
    m_poolSet = nullptr;
    // The share and the loudness programme are owned here and only lent to the processes through
    // m_context, so they outlive them.
    delete m_kWeightingShare;
    m_kWeightingShare = nullptr;
    delete m_loudnessProgramme;
    m_loudnessProgramme = nullptr;

    // What the tree held is gone with it: the instance is as it was made.
    m_context = CAudioProcessContext{};
    // These were looked up in the tree and never owned by the wrapper, so they are only forgotten,
    // not deleted.
    m_project = m_plugin = nullptr;
    m_extParams = nullptr;
    m_registry = m_routingRegistry = nullptr;
    m_interfaceBase = nullptr;
    m_ccTable = nullptr;
    // The bound entries came from the collector of the tree just released. A later build() binds
    // some of them only when the project asks for the feature, so an old pointer would otherwise
    // survive there.
    for (CAudioParamEntry** p : {&m_hostOversamplingParam, &m_hostOfflineParam, &m_hostLatencyChangeParam,
                                 &m_hostBpmParam, &m_hostRecParam, &m_hostTrackNameParam, &m_windowSizeParam,
                                 &m_inChannelNamesParam, &m_groupNamesParam, &m_inRoutingParam, &m_groupingParam,
                                 &m_outRoutingParam, &m_msPairsParam, &m_sidechainParam, &m_sidechainMuteParam})
        *p = nullptr;
    m_hostIndexMap.clear();
    m_events.clear();
    m_started = false;
    m_routingKnown = false;
    m_hostNamesKnown = false;
    m_hostInputNames.clear();
    m_hostSidechainNames.clear();
    // A request left over from this instance would otherwise make the first idle() after a new
    // init() act on it.
    m_routingPending.store(false, std::memory_order_relaxed);
    m_sampleRatePending.store(false, std::memory_order_relaxed);
}

// Null stays null, so a caller can return the result directly; an error is passed on without a
// message of its own.
CError* CAudioWrapper::withLocation(CError* error) const
{
    return error ? QEL_PASS(error, CString::empty()) : nullptr;
}

// Null without a collector, which is the case until build() has filled the context and again after
// releaseInstance() has reset it.
CAudioParamEntry* CAudioWrapper::bindParam(const char* name)
{
    return m_context.collector ? m_context.collector->getParam(CString(name)) : nullptr;
}

// ---- init -------------------------------------------------------------------------------------

CError* CAudioWrapper::acquirePluginCode(const CString& text, uint32_t* code)
{
    // The length is checked first, so the loop below can read four characters; on an error *code
    // is left untouched.
    if (text.length() != 4)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in string '%1'.",
                         text);
    // The first character ends up in the highest byte: "ABCD" gives 0x41424344. The mask keeps the
    // low 8 bits of a character, so a wide one cannot spill into its neighbours.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | (text.charAt(i) & 0xFFu);
    *code = value;
    return nullptr;
}

CError* CAudioWrapper::parseVersion(const CString& text, int32_t version[3])
{
    CStringArray parts;
    text.split('.', parts, false, true);
    bool valid = parts.count() == 2 || parts.count() == 3;
    int32_t values[3] = {0, 0, 0};
    // The count is checked before the loop, so values[i] stays within its three elements, and the
    // first bad part ends the loop.
    for (int i = 0; valid && i < parts.count(); ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(0, &ok);
        valid = ok && values[i] >= 0;
    }
    if (!valid)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in string '%1'.",
                         text);
    // Written only once the whole text has proved valid, so an error leaves the caller's version
    // as it was.
    for (int i = 0; i < 3; ++i) version[i] = values[i];
    return nullptr;
}

// An empty text means no tail, a number is taken as it is, and text that is not a number falls
// back to 0.4: "" gives 0, "1.5" gives 1.5, "long" gives 0.4.
double CAudioWrapper::parseTail(const CString& text)
{
    if (text.isEmpty()) return 0.0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.4;
}

CError* CAudioWrapper::init()
{
    // Whole or not at all: what a failed build made would leak into a retry (a second graph,
    // its shared parameters answering each other's saves) or be used half made. A part that
    // met no memory on the way did without something, whatever it answered.
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    CError* error = build();
    // Catches a build that reported success although an allocation was refused during it. An error
    // from build() itself takes precedence and keeps its own message.
    if (!error && CMemPool::refusedAllocations() != refusedBefore)
        error = QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioWrapper_init_NoMemory Out of memory setting up the instance.");
    if (error) releaseInstance();
    return error;
}

// Returns at the first error with whatever it has made so far still in the members; init() clears
// that away, so this is not to be called on its own. The order matters: attributes first, then the
// context, then the processes that receive it, and last the links and the host's index map.
CError* CAudioWrapper::build()
{
    const uint64_t start = CProcessState::ticksNow();
    if (!CApplication::application())
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioWrapper_init_NoApp No application object created.");
    // A root or a "plugin" child that already exists is kept; only what is absent is created.
    if (!m_root)
        if (CError* e = CApplication::initRootObject(&m_root, CString::empty())) return withLocation(e);

    CObject* shared = nullptr;
    if (CError* e = m_root->findObjectChecked(&shared, "shared::audio")) return withLocation(e);
    if (!m_root->findChild("plugin")) {
        CObject* created = nullptr;
        if (CError* e = m_root->createChild(&created, shared->getAttrString("plugin-tag"), "plugin", true, nullptr,
                                            nullptr))
            return withLocation(e);
    }
    if (CError* e = m_root->findObjectChecked(&m_plugin, "plugin")) return withLocation(e);
    if (CError* e = m_root->findObjectChecked(&m_project, "shared::project")) return withLocation(e);

    m_appName = m_project->getAttrString("app-name");
    m_vendorName = m_project->getAttrString("app-vendor");
    if (m_appName.isEmpty())
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
    if (m_vendorName.isEmpty())
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");

    m_intChannelCount = m_project->getAttrString("plugin-intchannel-count").toInt(0);
    if (m_intChannelCount < 1 || m_intChannelCount > kMaxHostChannels)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' attribute value.");
    m_groupCount = m_project->getAttrString("plugin-group-count").toInt(0);
    // The upper limit also keeps group numbers far below 256, the factor that separates element
    // and group in the keys of m_hostIndexMap.
    if (m_groupCount < 1 || m_groupCount > 8)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute value.");
    if (CError* e = acquirePluginCode(m_project->getAttrString("plugin-code"), &m_pluginCode)) return withLocation(e);
    if (CError* e = parseVersion(m_project->getAttrString("app-version"), m_version)) return withLocation(e);
    m_tail = parseTail(m_project->getAttrString("plugin-tail"));

    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioVizCollector* viz = nullptr;
    if (CError* e = m_root->findObjectChecked(&env, "plugin.audio-env")) return withLocation(e);
    if (CError* e = m_root->findObjectChecked(&collector, "plugin.param-collector")) return withLocation(e);
    if (CError* e = m_root->findObjectChecked(&viz, "plugin.viz-collector")) return withLocation(e);
    if (CError* e = m_root->findObjectChecked(&m_interfaceBase, "plugin.interface-base")) return withLocation(e);
    if (CError* e = m_root->findObjectChecked(&m_extParams, "plugin.ext-param-list")) return withLocation(e);
    if (CError* e = m_root->findObjectChecked(&m_ccTable, "plugin.cctable")) return withLocation(e);
    if (CError* e = m_root->findObjectChecked(&m_registry, "plugin.param-registry")) return withLocation(e);

    delete m_poolSet;
    m_poolSet = new CBlockBufferPoolSet();
    if (!m_builder) m_builder = new (std::nothrow) CAudioProcessBuilder();
    m_context.env = env;
    m_context.poolSet = m_poolSet;
    m_context.collector = collector;
    m_context.vizCollector = viz;
    m_context.pool = m_poolSet ? m_poolSet->getPool(0) : nullptr;
    m_context.builder = m_builder;
    if (!m_loudnessProgramme) m_loudnessProgramme = new (std::nothrow) CLoudnessProgramme();
    m_context.loudnessProgramme = m_loudnessProgramme;
    // One test for the allocations above: m_context.pool is null when the pool set is missing as
    // well as when the set has no pool to give.
    if (!m_context.pool || !m_builder || !m_loudnessProgramme)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioWrapper_init_NoMemory Out of memory setting up the instance.");
    m_context.soloSilences = &m_soloSilences;
    if (!m_kWeightingShare) m_kWeightingShare = new CKWeightingShare();
    m_context.kWeightingShare = m_kWeightingShare;

    m_hostOversamplingParam = bindParam("plugin.modMain.host-oversampling-mode");
    m_hostOfflineParam = bindParam("plugin.modMain.host-offline");
    m_hostLatencyChangeParam = bindParam("plugin.modMain.host-latency-change");
    m_hostTrackNameParam = bindParam("plugin.modMain.host-track-name");

    m_rtOversampling = m_project->getAttrString("auto-oversampling-rtmode").toInt(0);
    m_vizAlwaysActive = m_project->getAttrBool("is-viz-always-active");
    m_symmetricIO = m_project->getAttrBool("is-symmetric-io");
    m_useHostTempo = m_project->getAttrBool("use-host-bpm");
    m_useHostRecording = m_project->getAttrBool("use-host-recording");
    if (m_useHostTempo) {
        m_hostTempo = -1.0;
        m_hostBpmParam = bindParam("plugin.modMain.host-bpm");
    }
    if (m_useHostRecording) {
        m_hostRecording = false;
        m_hostRecParam = bindParam("plugin.modMain.host-rec");
    }

    // From here on the processes receive m_context by pointer, so its pools, collectors, builder
    // and shared objects have to be in place by now.
    CAudioProcessDefBase* def = nullptr;
    if (CError* e = m_root->findObjectChecked(&def, "shared::audio.modMain")) return withLocation(e);
    m_mainProcessName = "plugin.modMain";
    if (CError* e = CAudioProcessDefBase::createProcess(def, &m_mainProcess, &m_mainProcessName, &m_context, 0, 0,
                                                        m_context.pool, false, false))
        return withLocation(e);
    if (CError* e = m_root->findObjectChecked(&def, "shared::audio.modOutput")) return withLocation(e);
    m_outputProcessName = "plugin.modOutput";
    if (CError* e = CAudioProcessDefBase::createProcess(def, &m_outputProcess, &m_outputProcessName, &m_context, 0, 0,
                                                        m_context.pool, false, false))
        return withLocation(e);
    // The definition is found by name in the object tree, so nothing at compile time ensures what
    // kind of process it creates. The check here lets later code use m_outputModule as a
    // CModOutput.
    m_outputModule = dynamic_cast<CModOutput*>(m_outputProcess);
    if (!m_outputModule)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                         "'shared::audio.modOutput' is not of required 'CModOutput' type.");

    m_windowSizeParam = bindParam("plugin.modMain.main-window-size");
    m_useWindowResizing = m_project->getAttrBool("use-window-resizing");
    getEditorSize();
    if (m_useWindowResizing) {
        updateWindowSize();
        delete m_winSizeListener;
        m_winSizeListener = new CWinSizeParamListener(this);
        if (m_winSizeListener) m_winSizeListener->listen(collector, m_windowSizeParam);
    }

    m_useSidechain = m_project->getAttrBool("use-sidechain");
    if (m_useSidechain) {
        m_sidechainParam = bindParam("plugin.modMain.io-params.sidechain");
        m_sidechainMuteParam = bindParam("plugin.modMain.io-params.sidechain-mute");
    }
    m_useRouting = m_project->getAttrBool("use-routing");
    // Mid/side works on top of routing: without routing it stays off, whatever the project's
    // "use-mid-side" says.
    m_useMidSide = false;
    if (m_useRouting) {
        m_useMidSide = m_project->getAttrBool("use-mid-side");
        m_inChannelNamesParam = bindParam("plugin.modMain.io-params.in-channel-names");
        m_groupNamesParam = bindParam("plugin.modMain.io-params.group-names");
        m_inRoutingParam = bindParam("plugin.modMain.io-params.in-routing");
        m_groupingParam = bindParam("plugin.modMain.io-params.grouping");
        m_outRoutingParam = bindParam("plugin.modMain.io-params.out-routing");
        if (m_useMidSide) m_msPairsParam = bindParam("plugin.modMain.io-params.ms-pairs");
    }
    m_useDenorm = m_project->getAttrBool("use-denorm");
    m_registry->setRoutingProvider(this);
    // A ready-made routing ("Stereo") leaves the routing at its default layout as the default
    // preset does: the host's channel and group names come back with it.
    m_routingRegistry = dynamic_cast<CAudioParamRegistry*>(m_root->findObject("plugin.param-registry-io"));
    // Unlike the objects found with findObjectChecked(), this registry is optional: where the tree
    // has none, the pointer is null and build() goes on.
    if (m_routingRegistry) m_routingRegistry->setRoutingProvider(this);

    m_inputLink = m_mainProcess->addPortLink(0, 0);
    if (!m_inputLink)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioWrapper_init_NoMemory Out of memory setting up the instance.");
    if (CError* e = m_mainProcess->connectOutput(m_outputProcess, 0, 0)) return withLocation(e);

    // Maps an entry, then its element and group, back to the parameter's position in the list,
    // which is the index the host knows. Element 3 of group 2 has the key 3 * 256 + 2 = 770;
    // hostIndexOf() has to form the key in the same way. Should two parameters share entry,
    // element and group, the later index wins.
    m_hostIndexMap.clear();
    for (int i = 0; i < m_extParams->count(); ++i) {
        CAudioExtParam* param = m_extParams->at(i);
        param->setHost(this, i);
        if (auto* outer = m_hostIndexMap.findOrInsert(param->entry()))
            if (auto* inner = outer->value.findOrInsert(param->element() * 256 + param->group())) inner->value = i;
    }

    // One channel in, one out and no sidechain are the starting layout, so the counts are valid
    // before a host has set its own.
    m_inputChannelCount = 1;
    m_outputChannelCount = 1;
    m_sidechainChannelCount = 0;
    m_layoutChanged = true;
    updateOversampling(false);

    char line[128];
    CNumberFormat::print(line, sizeof line, "CAudioWrapper init time: %.4f s @ %.4f s",
                         CProcessState::ticksToSeconds(CProcessState::ticksNow() - start),
                         CProcessState::secondsSinceLoad());
    CConsole::print(line);
    return nullptr;
}

// Does nothing on a second call, or when there is no main process because init() has not
// succeeded.
void CAudioWrapper::startProcessing(bool idleTimer)
{
    if (m_started || !m_mainProcess) return;
    m_interfaceBase->setDataProvider(this);
    m_programChangeListener.listen(m_registry);
    m_context.collector->bindParams();
    // One pass through both switches before processing is marked as started. The builder is not
    // deferred yet, so processes made on the way are made here on the calling thread instead of
    // waiting for an idle tick.
    activate();
    deactivate();
    // From here the audio thread may own the graph: processes it makes or drops are made
    // and destroyed by the idle work.
    m_builder->setDeferred(true);
    // Has to be set before the timer is asked for, because startIdleTimer() returns at once while
    // it is false.
    m_started = true;
    if (idleTimer) startIdleTimer();
}

// True means that nothing failed, not that a timer runs: it is also the answer before the start
// and without a loop. False comes only from a refused addTimer(), and since the flag then stays
// false, a later call tries again.
bool CAudioWrapper::startIdleTimer()
{
    if (!m_started || m_idleTimerInstalled) return true;
    // Without an installed loop (a program that runs the idle work itself) there is nothing
    // to install it in, and nothing failed.
    if (CMainLoop* loop = CMainLoop::installed())
        m_idleTimerInstalled = loop->addTimer(kIdlePeriodSeconds, &CAudioWrapper::onIdleTimer, this, &m_idleTimer) == 0;
    else
        return true;
    return m_idleTimerInstalled;
}

void CAudioWrapper::stopIdleTimer()
{
    if (!m_idleTimerInstalled) return;
    m_idleTimerInstalled = false;
    // The loop may have been uninstalled since the timer was added; then there is nothing to
    // remove it from, and the cleared flag is enough.
    if (CMainLoop* loop = CMainLoop::installed()) loop->removeTimer(m_idleTimer);
}

void CAudioWrapper::onIdleTimer(void* self)
{
    auto* wrapper = static_cast<CAudioWrapper*>(self);
    // A host thread inside the instance holds the mutex, possibly while it adds or removes
    // timers, for which it waits on the loop this tick runs in: skip the tick rather than
    // wait. The work is done by the next one.
    if (pthread_mutex_trylock(&wrapper->m_mainMutex) != 0) return;
    wrapper->idle();
    pthread_mutex_unlock(&wrapper->m_mainMutex);
}

// The work that other threads only request or leave behind, done under m_mainMutex. It can be
// called from the timer or by a program that has no loop, and the null tests let it run on an
// instance that is not built.
void CAudioWrapper::idle()
{
    CMutexLock lock(&m_mainMutex);
    // exchange() clears the flag before the work starts, so a request that arrives during the work
    // sets it again and is met by the next tick. Clearing it afterwards would lose that request.
    if (m_sampleRatePending.exchange(false, std::memory_order_acq_rel) && m_interfaceBase)
        m_interfaceBase->sendSampleRate(-1);
    if (m_routingPending.exchange(false, std::memory_order_acq_rel)) {
        // Taken while m_mainMutex is held. Code that needs both has to lock them in this order, or
        // two threads could wait for each other.
        CMutexLock guard(&m_mutex);
        updateRouting(true, nullptr, nullptr);
    }
    if (m_context.collector) m_context.collector->runDeferredWork();
    if (m_context.vizCollector) m_context.vizCollector->freeRetired();
    if (m_builder) m_builder->runPending();
    // What the audio thread took from the memory pool's lists and the large-block cache
    // comes back here, and the large blocks it freed go back to the system from here.
    CMemPool::keepReserves();
    CLargeBlockCache::topUp();
    if (m_context.pool) CBlockBufferPool::topUp(m_context.pool);
}

// A relaxed read is enough for a plain count that guards no other data; it may lag slightly behind
// the thread that counts.
int32_t CAudioWrapper::refusedBlockBuffers() const
{
    return m_context.pool ? m_context.pool->refused.load(std::memory_order_relaxed) : 0;
}

bool CAudioWrapper::isActive() const
{
    if (!m_context.env) return false;
    CSpinLock::CGuard guard(m_context.env->lock);
    return m_context.env->isActive;
}

// ---- Serialising the priming pass against blocks ----------------------------------------------

bool CAudioWrapper::tryEnterProcess()
{
    // The gate is 0 when free, 1 while a block runs and 2 while processing is switched. This side
    // never waits, it only reports failure. The strong exchange matters as there is no retry: it
    // fails only if the gate really is taken, where a weak one might turn a block away for
    // nothing.
    int32_t expected = 0;
    return m_processGate.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void CAudioWrapper::enterControl()
{
    // Only the thread switching processing waits here; a block in flight ends soon.
    for (;;) {
        // Set anew on each turn, because a failed exchange overwrites it with the value it found;
        // kept as 1, it would match a running block and let both in.
        int32_t expected = 0;
        if (m_processGate.compare_exchange_weak(expected, 2, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        sched_yield();
    }
}

void CAudioWrapper::leaveProcess()
{
    // Opens the gate for either side. The release pairs with the acquire of the next to enter,
    // which therefore sees all that was changed inside.
    m_processGate.store(0, std::memory_order_release);
}

// Switches processing on. When setActive() answers false, nothing further happens and the gate is
// not touched.
void CAudioWrapper::activate()
{
    if (!m_context.env || !m_mainProcess) return;
    CFlushDenormalsScope denormals;
    if (!m_context.env->setActive(true)) return;
    // From here to leaveProcess() tryEnterProcess() fails, so no block that enters through it
    // meets the channels while they are being updated. An early return in between would leave the
    // gate shut for good.
    enterControl();
    m_interfaceBase->sendStartViz(-1);
    if (!m_vizAlwaysActive) m_interfaceBase->sendClearClient();
    updateChannels();
    reserveForBlocks();
    leaveProcess();
}

void CAudioWrapper::reserveForBlocks()
{
    // Stocking the reserves allocates memory, which a real-time thread must not wait for, so a
    // switch made on one goes without.
    if (CMemPool::isRealtimeThread()) return;
    // Sub-blocks never pass kMaxSubBlock samples, and the reserve's buffers serve every
    // shorter one.
    const int32_t longest = std::clamp(m_maxBlockSize, 1, kMaxSubBlock);
    // The size is in bytes, and the clamp keeps it at one sample or more: a block size still at 0
    // asks for 8 bytes, not for an empty buffer.
    CBlockBufferPool::reserve(m_context.pool, longest * int32_t(sizeof(double)),
                              CBlockBufferPool::reserveTarget(m_context.pool));
    // The pool classes real-time threads draw on, stocked before the first block rather
    // than at the first idle tick after it; what the audio thread makes of a class nothing
    // stocked yet (a graph change's records, arrays that grow) is served near its size.
    CMemPool::keepNearReserves();
    CMemPool::keepReserves();
    // Every queue of every host parameter in one block, as events: the array never grows there.
    m_events.reserve(m_extParams->count() * kMaxQueueEvents);
}

// The counterpart of activate(). The processes are reset after updateChannels(), so the reset
// reaches the graph as that call left it, and the gate is open again before the visualisation is
// dealt with.
void CAudioWrapper::deactivate()
{
    if (!m_context.env || !m_mainProcess) return;
    CFlushDenormalsScope denormals;
    if (!m_context.env->setActive(false)) return;
    enterControl();
    updateChannels();
    m_mainProcess->reset();
    m_outputProcess->reset();
    leaveProcess();
    if (!m_vizAlwaysActive) m_interfaceBase->sendStopViz(-1);
    m_context.vizCollector->clearQueues();
    // The client is cleared on activation when the visualisation stops with processing, and here
    // when it always runs. The queues are emptied first, so values from before the stop cannot
    // show up after the clearing.
    if (m_vizAlwaysActive) m_interfaceBase->sendClearClient();
}

// ---- Edit gestures ----------------------------------------------------------------------------

int32_t CAudioWrapper::hostIndexOf(const CAudioParamEntry* entry, int32_t group, int32_t element) const
{
    // Gives -1 for an entry, or an element and group of it, that is not in the host's parameter
    // list; the gesture methods below drop those.
    const auto* outer = m_hostIndexMap.find(entry);
    if (!outer) return -1;
    const auto* inner = outer->value.find(element * 256 + group);
    return inner ? inner->value : -1;
}

void CAudioWrapper::beginEditByIndex(CAudioParamEntry* entry, int32_t group, int32_t element)
{
    const int32_t index = hostIndexOf(entry, group, element);
    // Before startProcessing() has finished, gestures are dropped as well, so the host's hook is
    // not called for changes made during set-up.
    if (index >= 0 && m_started) hostBeginEdit(index);
}

void CAudioWrapper::endEditByIndex(CAudioParamEntry* entry, int32_t group, int32_t element)
{
    const int32_t index = hostIndexOf(entry, group, element);
    if (index >= 0 && m_started) hostEndEdit(index);
}

void CAudioWrapper::CProgramChangeListener::onUpdate(const CUpdateInfo* update)
{
    CAudioWrapper* wrapper = owner();
    // Updates that the wrapper sent itself are skipped, or a change coming from the host would be
    // reported back to it. The test of m_started matters too: the listener is attached before the
    // activation pass, whose updates are not meant for the host.
    if (!wrapper || !wrapper->m_started || !update || update->sender == wrapper) return;
    wrapper->notifyProgramChange(update);
}

void CAudioWrapper::CWinSizeParamListener::onUpdate(const CUpdateInfo*)
{
    // The update's content is not used: updateWindowSize() is simply run again, as build() does
    // once before this listener is attached.
    if (CAudioWrapper* wrapper = owner()) wrapper->updateWindowSize();
}

// ---- Data provider ------------------------------------------------------------------------------

int32_t CAudioWrapper::getInputChannelCount()
{
    // The provider's getters use the environment without a null test, so they need a built
    // instance; releaseInstance() withdraws the provider before it resets the context.
    CSpinLock::CGuard guard(m_context.env->lock);
    return m_inputChannelCount;
}

int32_t CAudioWrapper::getOutputChannelCount()
{
    // Each getter locks for itself, so counts fetched by separate calls may come from before and
    // after a layout change.
    CSpinLock::CGuard guard(m_context.env->lock);
    return m_outputChannelCount;
}

int32_t CAudioWrapper::getSidechainChannelCount()
{
    CSpinLock::CGuard guard(m_context.env->lock);
    return m_sidechainChannelCount;
}

double CAudioWrapper::getSampleRate()
{
    CSpinLock::CGuard guard(m_context.env->lock);
    return m_context.env->sampleRate;
}

}  // namespace qel
