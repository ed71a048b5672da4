/*
 * Ties the host's entry, exit and factory calls to the counted module steps. Entry runs the steps
 * and turns on the service thread; a factory request does the same when nothing has entered yet,
 * then builds the factory from the attributes of the "project" object and keeps it for later
 * requests. The last exit disables and drops that factory before the steps are undone. One mutex
 * covers the factory pointer, the implicit-entry flag and the decisions based on the entry count.
 */
#include "Audio/VST/CPluginModule.h"

#include <cstring>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CHostCall.h"
#include "Audio/VST/CModuleSteps.h"
#include "Audio/VST/CPluginFactory.h"
#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Platform/CMainLoopService.h"

namespace qel {

using namespace Steinberg;

namespace {

// Recursive, so a thread already holding it can come back in through another of these calls
// without deadlocking.
pthread_mutex_t g_mutex = QEL_RECURSIVE_MUTEX_INIT;
// The module's own reference: the factory lives as long as the module is entered, however
// often a host releases and asks again.
CPluginFactory* g_factory = nullptr;
// Set when a factory request had to enter the module itself; that entry is paid back by
// leaveImplicitEntry.
bool g_implicitEntry = false;

const char* const kCategory = "Audio Module Class";
const char* const kSdkVersion = "VST 3.6.5";

// One exit; the last lets go of the module's factory reference first. What a host still
// holds stays valid but makes no instance on released process state.
void leaveLocked()
{
    // Tested before the exit below lowers the count. At 2 the factory stays; at 1 it goes, and a
    // host still holding one reference takes it from 2 to 1, leaving it alive but disabled.
    if (CModuleInit::entryCount() == 1) {
        if (g_factory) {
            g_factory->disable();
            g_factory->release();
            g_factory = nullptr;
        }
        // Cleared so that a later leaveImplicitEntry does not exit a second time for the same
        // entry.
        g_implicitEntry = false;
    }
    CModuleSteps::exit();
}

// A host need not open an editor, and only an editor's frame offers the host's run loop:
// until one does, the module's own thread carries the instances' main-thread work.
void enableServiceThread()
{
    if (CMainLoopService* service = CMainLoopService::instance()) service->setServiceThreadEnabled(true);
}

}  // namespace

void CPluginModule::copyField(char* field, int width, const CString& text)
{
    // Zeroing the whole field supplies the terminator and leaves no stale bytes behind a short
    // text.
    std::memset(field, 0, size_t(width));
    CString narrow;
    narrow.toNarrow(text);
    // Keeps one byte for the terminator: with a width of 8, a text of 10 bytes is cut to 7.
    const int n = narrow.length() < width - 1 ? narrow.length() : width - 1;
    if (n > 0) std::memcpy(field, narrow.cstr(), size_t(n));
}

void CPluginModule::fillFactoryInfo(const CObject* project, PFactoryInfo* info)
{
    *info = PFactoryInfo();
    copyField(info->vendor, PFactoryInfo::kNameSize, project->getAttrString("app-vendor"));
    copyField(info->url, PFactoryInfo::kURLSize, project->getAttrString("app-vendor-url"));
    copyField(info->email, PFactoryInfo::kEmailSize, project->getAttrString("app-vendor-email"));
    info->flags = PFactoryInfo::kUnicode;
}

bool CPluginModule::fillClassInfo(const CObject* project, PClassInfo2* info)
{
    uint8_t cid[16];
    // Parsed into a local first, so a malformed identifier returns false with the caller's record
    // untouched.
    if (!CSystem::parseGUID(project->getAttrString("plugin-uuid"), cid)) return false;
    *info = PClassInfo2();
    std::memcpy(info->cid, cid, sizeof cid);
    info->cardinality = PClassInfo::kManyInstances;
    copyField(info->category, PClassInfo::kCategorySize, kCategory);
    copyField(info->name, PClassInfo::kNameSize, project->getAttrString("app-name"));
    info->classFlags = 0;
    copyField(info->subCategories, PClassInfo2::kSubCategoriesSize, project->getAttrString("plugin-category-vst3"));
    copyField(info->version, PClassInfo2::kVersionSize, project->getAttrString("app-version"));
    copyField(info->sdkVersion, PClassInfo2::kVersionSize, kSdkVersion);
    return true;
}

bool CPluginModule::enter()
{
    return CHostCall::run("ModuleEntry", false, [] {
        CMutexLock lock(g_mutex);
        CModuleSteps::enter();
        enableServiceThread();
        // The answer comes from the count because CModuleSteps::enter is true just for the call
        // that ran the steps; a second entry has to succeed as well.
        return CModuleInit::entryCount() > 0;
    });
}

bool CPluginModule::exit()
{
    return CHostCall::run("ModuleExit", false, [] {
        CMutexLock lock(g_mutex);
        leaveLocked();
        return true;
    });
}

IPluginFactory* CPluginModule::getFactory()
{
    return CHostCall::run("GetPluginFactory", nullptr, [] { return factoryOrNull(); });
}

IPluginFactory* CPluginModule::factoryOrNull()
{
    CMutexLock lock(g_mutex);
    // A host may ask for the factory without calling the module entry first; the definitions read
    // below need the module entered.
    if (CModuleInit::entryCount() == 0) {
        CModuleSteps::enter();
        g_implicitEntry = CModuleInit::entryCount() > 0;
        enableServiceThread();
    }
    if (!g_factory) {
        const CObject* shared = CObject::sharedRoot();
        const CObject* project = shared ? shared->findObject("project") : nullptr;
        if (!project) {
            CSystem::reportError(QEL_ERROR(nullptr, CString::empty(),
                                           "@qelstr_CPluginModule_getFactory_NoProject The definitions hold no 'project' object."));
            // A failure leaves g_factory null, so the next request tries again, while the entry
            // made above stays counted.
            return nullptr;
        }
        PClassInfo2 classInfo;
        if (!fillClassInfo(project, &classInfo)) {
            CSystem::reportError(QEL_ERROR(nullptr, CString::empty(),
                                           "@qelstr_CPluginModule_getFactory_BadUUID Invalid class identifier '%1'.",
                                           project->getAttrString("plugin-uuid")));
            return nullptr;
        }
        PFactoryInfo factoryInfo;
        fillFactoryInfo(project, &factoryInfo);
        CPluginFactory* factory = CPluginFactory::create(factoryInfo);
        if (!factory) return nullptr;
        // Registered before the pointer is stored, so no caller receives a factory with an empty
        // table.
        factory->registerClass(classInfo, &CAudioWrapperVST3::create, nullptr);
        g_factory = factory;
    }
    // The creation reference stays with the module and this one goes to the host: the first
    // request ends with a count of 2.
    g_factory->addRef();
    return g_factory;
}

void CPluginModule::leaveImplicitEntry()
{
    CMutexLock lock(g_mutex);
    if (g_implicitEntry) leaveLocked();
}

}  // namespace qel
