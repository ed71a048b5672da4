#include "Audio/VST/CModuleSteps.h"

#include "Audio/AudioParamClasses.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Audio/Processes/CFFTPlan.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CLargeBlockCache.h"
#include "Core/CMemPool.h"
#include "Core/CPersistentThread.h"
#include "Core/CProcessState.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "Core/CUpdateNotifierRegistry.h"
#include "Other/CBrush.h"
#include "Other/CImageLayer.h"
#include "Other/OtherClasses.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CX11Clipboard.h"
#include "UI/CSpectrumImportThread.h"
#include "UI/CUIEventBridge.h"
#include "UI/CWindowRenderer.h"
#include "UI/UIClasses.h"

namespace qel {

namespace {

// The map itself is filled by the application start; until then only the table is known.
CError* initResourceMap()
{
    CResourceReader::setEmbeddedTable(embeddedResourceTable);
    return nullptr;
}

void releaseResourceMap()
{
    CResourceReader::clearResources();
    CResourceReader::setEmbeddedTable(nullptr);
}

using M = CModuleInit;

// Set-up in this order, clean-up in the reverse. A subsystem that gains process-wide state
// adds its row here, at the place its dependencies allow.
//
// Not listed, because nothing needs doing: the log mutex (CConsole), the shared empty string
// (CString), the map of live listener registries (CListenerRegistry, which each registry
// leaves itself) and the key-focus owner (CKeyFocusOwner) are constant-initialised and hold
// no storage; the X connection of the editor's windows closes with the last window.
//
// Not listed either, because this build keeps no such state: the empty byte buffers and raw
// block (a default CByteBuffer owns nothing), the fixed texts "[N/A]" and the separator row
// (compile-time constants of CDynList and CTextWrapper), and a drawing cache for graphs or
// string tables of the application, which nothing here keeps. The file dialogs' state
// is reset by the application's start through the hook the "window-system" step installs.
constexpr CModuleStep kSteps[] = {
    M::step<&CProcessState::initLoadTime, nullptr>("load-time"),
    M::step<&CProcessState::initRandom, &CProcessState::releaseRandom>("identifier-counter"),
    // Registered this early so that its clean-up, freeing every chunk, runs after every
    // other clean-up has given its blocks back. Its set-up matters only to an entry after an
    // exit without unloading: threads take caches again.
    M::step<&CMemPoolThreadCache::reopen, &CMemPool::releaseAll>("memory-pool"),
    // Large blocks kept for reuse go back to the pool before its chunks go.
    M::step<nullptr, &CLargeBlockCache::releaseAll>("large-blocks"),
    M::step<&CAppData::resetBenchCounters, &CAppData::reportBenchCounters>("bench-counters"),
    M::step<&CProcessState::initTimebase, nullptr>("timebase"),
    M::step<&CProcessState::initProcessorCount, nullptr>("processor-count"),
    M::step<&CProcessState::initBuildInfo, &CProcessState::releaseBuildInfo>("build-info"),
    M::step<&CSystem::initProcess, &CSystem::releaseProcess>("bundle-path"),
    M::step<&CProcessState::initAuthorText, &CProcessState::releaseAuthorText>("author-text"),
    M::step<&CThread::initProcess, &CThread::releaseProcess>("thread-names"),
    M::step<&CPersistentThread::initProcess, &CPersistentThread::releaseProcess>("idle-threads"),
    M::step<&CUpdateNotifierRegistry::init, &CUpdateNotifierRegistry::release>("notifier-registry"),
    M::step<&initResourceMap, &releaseResourceMap>("resource-map"),
    M::step<&CAppData::initProcess, &CAppData::releaseProcess>("app-data"),
    M::step<&CClassInfo::initTypeRegistry, &CClassInfo::releaseTypeRegistry>("type-registry"),
    // Created by the first visualisation collector with export slots; its records go back
    // to the pool and the large-block cache.
    M::step<nullptr, &CAudioVizSlotManager::releaseProcess>("viz-slot-table"),
    M::step<&CMainLoopService::initProcess, &CMainLoopService::releaseProcess>("main-loop"),
    M::step<&CX11Clipboard::initProcess, &CX11Clipboard::releaseProcess>("clipboard"),
    M::step<&CUIEventBridge::initProcess, &CUIEventBridge::releaseProcess>("event-bridges"),
    M::step<&CWindowRenderer::initProcess, &CWindowRenderer::releaseProcess>("window-system"),
    // Scaled image copies and resampler workspaces are made on first use by the threads that
    // prepare images; only their release is a step.
    M::step<nullptr, &CImageLayer::releaseScaleCache>("scaled-image-cache"),
    // The plan lists and their mutex are constant-initialised; the plans pooled by then are freed.
    M::step<nullptr, &CFFTPlan::releaseAll>("fft-plans"),
    // Brushes are built on first use by whichever thread draws; only their release is a step.
    M::step<nullptr, &CBrush::releaseCache>("brush-cache"),
    // The layers' classes must be bound before the application registers the creator tables.
    M::step<&bindAudioParamClasses, nullptr>("audio-classes"),
    M::step<&bindOtherClasses, nullptr>("other-classes"),
    M::step<&bindUIClasses, nullptr>("ui-classes"),
    // The shared tree is released right after the application is finalised, while the type
    // registry, the main loop, the bridges and the stores its objects use still exist.
    M::step<nullptr, &CApplication::releaseSharedObject>("shared-root"),
    M::step<&CApplication::initApplication, &CApplication::finalizeApplication>("application"),
    // Spectrum imports that editors left behind, last so that they are waited for before
    // anything is released: one still running may touch the pool, strings, error records,
    // thread names, the application and its texts. One the system still holds (a read of a
    // stalled network mount) keeps the module as it is, and the library loaded, until it ends.
    M::step<nullptr, &CSpectrumImportThread::releaseProcess>("spectrum-imports"),
};

}  // namespace

bool CModuleSteps::enter() { return CModuleInit::enter(kSteps, stepCount()); }

bool CModuleSteps::exit() { return CModuleInit::exit(); }

const CModuleStep* CModuleSteps::steps() { return kSteps; }

int CModuleSteps::stepCount() { return int(sizeof kSteps / sizeof kSteps[0]); }

}  // namespace qel
