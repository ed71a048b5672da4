// A shared library made of the real layers and their module steps, as the plug-in will be,
// exporting the plug-in's entry points (ModuleEntry, ModuleExit, GetPluginFactory) and the
// test's hold on a spectrum import. The hooks passed to ModuleEntry see every step, every log
// line and, after each entry, what the loaded state holds.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "../ModuleTestHooks.h"
#include "Audio/VST/CModuleSteps.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CConsole.h"
#include "Core/CObject.h"
#include "Core/CPersistentThread.h"
#include "Core/CProcessState.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/CBrush.h"
#include "Other/CFont.h"
#include "UI/CSpectrumImportThread.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

using namespace qel;

namespace {

QelModuleTestHooks g_hooks{};

// A static object, not a pool block: the last exit frees the pool's chunks and the sink still
// hears the lines of the clean-ups before that.
class CHookSink final : public CConsole {
public:
    void clear() override {}
    void writeLine(const char* text) override
    {
        if (g_hooks.log) g_hooks.log(g_hooks.user, text);
    }
};
CHookSink g_sink;

void onStep(void*, const char* name, bool init)
{
    if (g_hooks.step) g_hooks.step(g_hooks.user, name, init ? 1 : 0);
}

void report(const char* key, const char* value)
{
    if (g_hooks.probe) g_hooks.probe(g_hooks.user, key, value);
}

void reportNumber(const char* key, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    report(key, text);
}

const CObject* findWithAttr(const CObject* object, const char* name)
{
    if (object->findAttr(name)) return object;
    for (int i = 0; i < object->childCount(); ++i)
        if (const CObject* found = findWithAttr(object->childAt(i), name)) return found;
    return nullptr;
}

class CCountingTask final : public CWorkerThread {
public:
    explicit CCountingTask(std::atomic<int>* runs) : m_runs(runs) {}
    CError* run() override
    {
        ++*m_runs;
        return nullptr;
    }

private:
    std::atomic<int>* m_runs;
};

// Two tasks on a worker pool, which leaves its threads idle on the process-wide free list:
// the last exit must stop and join them.
int runWorkers()
{
    std::atomic<int> runs{0};
    CWorkerThreadPool* pool = new CWorkerThreadPool();
    for (int i = 0; i < 2; ++i) {
        CWorkerThread* task = new CCountingTask(&runs);
        if (CError* e = pool->addWorker(task)) {
            CError::report(e);
            delete task;
            continue;
        }
        task->start();
    }
    CError::report(pool->wait(false));
    delete pool;
    return runs.load();
}

void probe()
{
    reportNumber("worker-runs", runWorkers());
    reportNumber("idle-threads", CPersistentThread::idleCount());
    const CBrush* brush = CBrush::getForRadius(3.0);
    reportNumber("brush-size", brush ? brush->size() : -1);
    report("application", CApplication::application() ? "yes" : "no");
    const CObject* shared = CObject::sharedRoot();
    const CObject* identity = shared ? findWithAttr(shared, "app-name") : nullptr;
    report("app-name", identity ? identity->getAttrString("app-name").cstr() : "");
    for (const char* key : {"core:attr-doubler", "core:shared-attribute", "core:timer", "ui:ui-event-bridge", "audio:param"}) {
        CObjectCreator creator = nullptr;
        CClassInfo* info = nullptr;
        report(key, CClassInfo::findCreator(key, &creator, &info) && creator ? "registered" : "missing");
    }
    const CBuildInfoMap* info = CProcessState::buildInfo();
    reportNumber("build-info-count", info ? info->count() : -1);
    report("_plugin-format", CProcessState::getBuildInfo("_plugin-format").cstr());
    report("bundle-path", CSystem::getBundlePath().cstr());
    report("author", CProcessState::authorText().cstr());
    reportNumber("processor-count", CProcessState::processorCount());
    const uint64_t first = CProcessState::nextIdentifier();
    reportNumber("identifier-step", double(CProcessState::nextIdentifier() - first));
    reportNumber("seconds-since-load", CApplication::secondsSinceLoad());
    // The shipped fonts and image sets as the shared tree holds them: font objects with a
    // regular face, image-set objects with a set.
    int fonts = 0, sets = 0;
    const CObject* fontRoot = shared ? shared->findChild("font") : nullptr;
    for (int i = 0; fontRoot && i < fontRoot->childCount(); ++i) {
        const auto* font = dynamic_cast<const CFontObject*>(fontRoot->childAt(i));
        fonts += font && font->face(3) && font->face(3)->imageCount() > 0;
    }
    const CObject* setRoot = shared ? shared->findChild("is") : nullptr;
    for (int i = 0; setRoot && i < setRoot->childCount(); ++i) {
        const auto* set = dynamic_cast<const CImageSetObject*>(setRoot->childAt(i));
        sets += set && set->imageSet() && set->imageSet()->imageCount() > 0;
    }
    reportNumber("fonts", fonts);
    reportNumber("image-sets", sets);
}

// An import whose file the system holds (a read of a stalled network mount): its thread waits
// where the read would until the test lets it return, then goes on as the import does. The
// gate is static, since the import may be gone by then.
constinit pthread_mutex_t g_gateMutex = PTHREAD_MUTEX_INITIALIZER;
constinit pthread_cond_t g_gateOpened = PTHREAD_COND_INITIALIZER;
bool g_gateOpen = false;
std::atomic<bool> g_heldImportDeleted{false};
// What the import found of the module's state when its read returned.
char g_heldImportFound[128] = "";

class CHeldImport final : public CSpectrumImportThread {
public:
    explicit CHeldImport(const CString& path) : CSpectrumImportThread(path, kTable, CSpectrumFileAnalysis()) {}
    ~CHeldImport() override
    {
        stopThread();
        g_heldImportDeleted = true;
    }
    CError* run() override
    {
        pthread_mutex_lock(&g_gateMutex);
        while (!g_gateOpen) pthread_cond_wait(&g_gateOpened, &g_gateMutex);
        std::snprintf(g_heldImportFound, sizeof g_heldImportFound, "application %s, thread named '%s'",
                      CApplication::application() ? "running" : "gone", CThread::getThreadName(pthread_self()).cstr());
        pthread_mutex_unlock(&g_gateMutex);
        return CSpectrumImportThread::run();
    }
};

void openGate(bool open)
{
    pthread_mutex_lock(&g_gateMutex);
    g_gateOpen = open;
    pthread_cond_broadcast(&g_gateOpened);
    pthread_mutex_unlock(&g_gateMutex);
}

}  // namespace

// As the plug-in's own entry points (bundleEntry and bundleExit do the same).
extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void* context)
{
    if (context) {
        g_hooks = *static_cast<const QelModuleTestHooks*>(context);
        CConsole::setSink(&g_sink);
        CModuleInit::setObserver(onStep, nullptr);
    }
    CPluginModule::enter();
    probe();
    return true;
}

extern "C" __attribute__((visibility("default"))) Steinberg::IPluginFactory* GetPluginFactory()
{
    return CPluginModule::getFactory();
}

// An import of the table at `path` whose read the system holds, left by an editor that closed.
extern "C" __attribute__((visibility("default"))) bool ModuleTestHoldImport(const char* path)
{
    openGate(false);
    g_heldImportDeleted = false;
    g_heldImportFound[0] = 0;
    auto* import = new (std::nothrow) CHeldImport(CString(path));
    if (!import) return false;
    if (CError* e = import->runThread()) {
        CError::release(e);
        delete import;
        return false;
    }
    CSpectrumImportThread::abandon(import);
    return true;
}

// The system lets the held read return.
extern "C" __attribute__((visibility("default"))) void ModuleTestReleaseImport() { openGate(true); }

extern "C" __attribute__((visibility("default"))) bool ModuleTestImportDeleted() { return g_heldImportDeleted; }

// Once it was let go: what the import found of the module when its read returned.
extern "C" __attribute__((visibility("default"))) const char* ModuleTestImportFound()
{
    pthread_mutex_lock(&g_gateMutex);
    static char found[sizeof g_heldImportFound];
    std::memcpy(found, g_heldImportFound, sizeof found);
    pthread_mutex_unlock(&g_gateMutex);
    return found;
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit()
{
    CPluginModule::exit();
    if (CModuleInit::entryCount() == 0) {
        CModuleInit::setObserver(nullptr, nullptr);
        CConsole::setSink(nullptr);
        g_hooks = QelModuleTestHooks{};
    }
    return true;
}
