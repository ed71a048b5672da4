/*
 * Brings the framework up and hands out roots of object trees. `initApplication` prepares
 * process-wide services, publishes one application object and runs its `init`, which fills the
 * class, creator and resource registries before the shared tree is built. `initRootObject` depends
 * on that tree's root and refuses to work without it. Unloading takes two separate calls:
 * finalizing frees the application object but leaves the shared tree to `releaseSharedObject`.
 */
#include "Core/CApplication.h"

#include <atomic>

#include "Core/CClassInfo.h"
#include "Core/CConsole.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Core/CListenerRegistry.h"
#include "Core/CObject.h"
#include "Core/CObjectTemplate.h"
#include "Core/CProcessState.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "FFT/FFTDispatch.h"

namespace qel {

namespace {

// Constant initialisation makes both pointers usable before dynamic initialisers run. The release
// stores pair with the acquire loads, so a thread that sees a pointer also sees what was written
// before it was published.
constinit std::atomic<CApplication*> s_application{nullptr};
constinit std::atomic<CApplication::CFileDialogReset> s_fileDialogReset{nullptr};

// Runs init, initAttrs and initChilds on a root that gets no definition.
CError* initEmptyRoot(CObject* root)
{
    // The first error skips the later steps and leaves a half-built root, which `initSharedObject`
    // keeps and `initRootObject` releases.
    if (CError* e = root->init()) return e;
    if (CError* e = root->initAttrs()) return e;
    return root->initChilds();
}

}  // namespace

double CApplication::secondsSinceLoad() { return CProcessState::secondsSinceLoad(); }

CApplication* CApplication::application() { return s_application.load(std::memory_order_acquire); }

void CApplication::setFileDialogReset(CFileDialogReset reset) { s_fileDialogReset.store(reset, std::memory_order_release); }

CError* CApplication::initApplication()
{
    initFFTDispatch();
    if (CFileDialogReset reset = s_fileDialogReset.load(std::memory_order_acquire)) CError::report(reset());
    CSystem::initBundlePath();

    CApplication* app = new CApplication();
    if (!app)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CApplication_initApplication_NoMemory Out of memory for the application.");
    // Published before `init`, so `application()` already answers while the registries and the
    // shared tree are built.
    s_application.store(app, std::memory_order_release);
    if (CError* e = app->init()) {
        // Deletes `app` and clears the pointer, so nothing may use `app` after this.
        app->finalize();
        return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

CError* CApplication::init()
{
    CConsole::print("Initializing application...", true);
    // Roots and objects of unregistered keys use the plain class information.
    CClassInfo::registerDefault(CClassInfo::objectClassInfo());
    CObjectTemplate::installBuilder();

    for (int number = 1; number <= CCreatorTables::kTableCount; ++number)
        if (CError* e = CCreatorTables::registerTable(number)) CError::report(e);

    CResourceReader::registerTable(CResourceReader::embeddedTable());

    if (CError* e = initSharedObject("SharedData.xml")) CError::report(e);
    return nullptr;
}

void CApplication::finalizeApplication()
{
    if (CApplication* app = application()) app->finalize();
}

void CApplication::finalize()
{
    CConsole::print("Finalizing application...", true);
    CApplication* self = this;
    // Clears the pointer if it still names this object and leaves another one alone. `self` is a
    // copy because a failed exchange overwrites it.
    s_application.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    delete this;
}

CError* CApplication::initSharedObject(const CString& name)
{
    if (CObject::sharedRoot())
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CApplication_initSharedObject Shared object already exists.");
    CObject* root = new CObject();
    if (!root)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CApplication_initSharedObject_NoMemory Out of memory for the shared object.");
    root->initAsRoot(nullptr);
    CObject::setSharedRoot(root);
    // On failure the root stays published with whatever was built.
    CError* e = name.isEmpty() ? initEmptyRoot(root) : root->loadXMLData(name, true);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CApplication::initRootObject(CObject** out, const CString& name)
{
    if (!CObject::sharedRoot())
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CApplication_initRootObject No shared object created.");
    CObject* root = new CObject();
    CListenerRegistry* registry = root ? new CListenerRegistry() : nullptr;
    // A null registry stands for either allocation failing; `delete` accepts a null root.
    if (!registry) {
        delete root;
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CApplication_initRootObject_NoMemory Out of memory for a root object.");
    }
    root->initAsRoot(registry);  // the root owns its registry from here on
    if (CError* e = name.isEmpty() ? initEmptyRoot(root) : root->loadXMLData(name, true)) {
        root->release();
        return QEL_PASS(e, CString::empty());
    }
    *out = root;
    return nullptr;
}

void CApplication::releaseSharedObject()
{
    CObject* root = CObject::sharedRoot();
    if (!root) return;
    // Cleared first, so that code running during the release finds no shared root instead of a
    // dying one.
    CObject::setSharedRoot(nullptr);
    root->release();
}

}  // namespace qel
