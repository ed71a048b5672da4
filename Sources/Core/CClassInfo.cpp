/*
 * Keeps the process-wide registry that maps type keys to creators and class information, along
 * with the handler maps inside each record. The registry is built on first use and published
 * through one atomic pointer, so threads that arrive together end up sharing the same one.
 * registerCreators drives registration: for each table row it makes a record, lets the row's
 * registration fill in the handlers, then stores creator and record under the key. Lookups by
 * findCreator take no lock, so registration has to be finished before other threads look keys up.
 * releaseTypeRegistry must come last, because it deletes the records that earlier lookups handed
 * out.
 */
#include "Core/CClassInfo.h"

#include <atomic>

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObject.h"

namespace qel {

namespace {

// Value stored under a type key. The info pointer is borrowed: classInfos in the registry owns the
// record.
struct CCreatorEntry {
    CObjectCreator creator = nullptr;
    CClassInfo* info = nullptr;
};

// Filled once on the loading thread, read without locks afterwards.
struct CTypeRegistry {
    CMap<CString, CCreatorEntry> creators;
    CPtrArray classInfos;  // every record made; they live until the library unloads
    // Held apart from classInfos, so it needs its own delete wherever a registry is torn down.
    CClassInfo* objectInfo = nullptr;
};

constinit std::atomic<CTypeRegistry*> s_registry{nullptr};

// Has the same shape as the QEL_EVENT_HANDLER_PARAMS thunks: the member does the work, and an
// error gains a location and the object's full name on its way up.
CError* releaseChildBridgedHandler(CObject* object, CAttrMap& params)
{
    CError* e = object->onReleaseChildBridged(params);
    return e ? QEL_PASS(e, object->getFullName()) : nullptr;
}

// Null when out of memory; the next use tries again.
CTypeRegistry* registry()
{
    // Acquire pairs with the release in the exchange below, so a thread that sees the pointer also
    // sees the finished registry behind it.
    CTypeRegistry* r = s_registry.load(std::memory_order_acquire);
    if (QEL_LIKELY(r != nullptr)) return r;
    // CTypeRegistry has no pool-backed operator new, so its memory is taken from the pool by hand.
    // Each path that drops it must therefore run the destructor and then free the block.
    auto* fresh = static_cast<CTypeRegistry*>(CMemPool::alloc(sizeof(CTypeRegistry)));
    if (!fresh) return nullptr;
    new (fresh) CTypeRegistry();
    fresh->objectInfo = new CClassInfo();
    // The class's operator new is noexcept, so a failed allocation shows up here as null and not
    // as an exception.
    if (!fresh->objectInfo) {
        fresh->~CTypeRegistry();
        CMemPool::free(fresh);
        return nullptr;
    }
    // Done before publishing, since other threads may read the record as soon as the pointer is
    // visible.
    CClassInfo::registerDefault(fresh->objectInfo);
    if (s_registry.compare_exchange_strong(r, fresh, std::memory_order_acq_rel)) return fresh;
    // Another thread won the race; its registry is the one.
    delete fresh->objectInfo;
    fresh->~CTypeRegistry();
    CMemPool::free(fresh);
    // The failed exchange has loaded the winner's pointer into r.
    return r;
}

}  // namespace

void CClassInfo::addAttrHandler(const char* name, CAttrHandler handler)
{
    // Out of memory at start-up the handler is missing, as for a name nothing registers.
    if (auto* node = attrHandlers.findOrInsert(CString(name))) node->value = handler;
}

void CClassInfo::addEventHandler(const char* name, CEventHandler handler)
{
    auto* node = eventHandlers.findOrInsert(CString(name));
    if (!node) return;
    // All three fields are written because the name may already hold a handler of the other kind.
    // If a base registered "popup-result" with parameters, a plain handler here must also clear
    // handlerParams and takesParams.
    CEventHandlerEntry& entry = node->value;
    entry.handler = handler;
    entry.handlerParams = nullptr;
    entry.takesParams = false;
}

void CClassInfo::addEventHandlerParams(const char* name, CEventHandlerParams handler)
{
    auto* node = eventHandlers.findOrInsert(CString(name));
    if (!node) return;
    CEventHandlerEntry& entry = node->value;
    entry.handler = nullptr;
    entry.handlerParams = handler;
    entry.takesParams = true;
}

CAttrHandler CClassInfo::findAttrHandler(const CString& name) const
{
    auto* node = attrHandlers.find(name);
    return node ? node->value : nullptr;
}

// The result points into this record's own map and is gone once the record is deleted.
const CEventHandlerEntry* CClassInfo::findEventHandler(const CString& name) const
{
    auto* node = eventHandlers.find(name);
    return node ? &node->value : nullptr;
}

void CClassInfo::registerDefault(CClassInfo* info)
{
    if (info) info->addEventHandlerParams("release-child-bridged", releaseChildBridgedHandler);
}

CError* CClassInfo::initTypeRegistry()
{
    if (registry()) return nullptr;
    return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CClassInfo_initTypeRegistry_NoMemory Out of memory for the type registry.");
}

void CClassInfo::releaseTypeRegistry()
{
    // Detaching the pointer first means a later call to registry() builds a new registry and does
    // not find the one being freed.
    CTypeRegistry* r = s_registry.exchange(nullptr, std::memory_order_acq_rel);
    if (!r) return;
    for (int i = r->classInfos.count() - 1; i >= 0; --i) delete static_cast<CClassInfo*>(r->classInfos[i]);
    delete r->objectInfo;
    r->~CTypeRegistry();
    CMemPool::free(r);
}

CClassInfo* CClassInfo::newClassInfo()
{
    CTypeRegistry* r = registry();
    auto* info = r ? new CClassInfo() : nullptr;
    if (!info) return nullptr;
    r->classInfos.append(info);
    // append's result is not used; success is read from the array itself. If the new record is not
    // the last element, nothing owns it, so it is deleted here.
    if (r->classInfos.isEmpty() || r->classInfos.last() != info) {
        delete info;
        return nullptr;
    }
    return info;
}

// A key can be registered once. A duplicate returns an error and leaves the first creator and
// record in place.
CError* CClassInfo::registerCreator(const CString& key, CObjectCreator creator, CClassInfo* info)
{
    CTypeRegistry* r = registry();
    bool inserted = false;
    auto* node = r ? r->creators.findOrInsert(key, &inserted) : nullptr;
    if (!node)
        return CError::add(nullptr, "Sources/Core/CObject", __LINE__, CString::empty(),
                           "@qelstr_CObject_registerCreator_NoMemory Out of memory registering '%1'.", key);
    if (!inserted)
        return CError::add(nullptr, "Sources/Core/CObject", __LINE__, CString::empty(),
                           "@qelstr_CObject_registerCreator Creator for '%1' has already been registered.", key);
    node->value.creator = creator;
    node->value.info = info;
    return nullptr;
}

CError* CClassInfo::registerCreators(const CCreatorTableEntry* table)
{
    for (const CCreatorTableEntry* entry = table; entry->creator; ++entry) {
        CClassInfo* info = newClassInfo();
        if (!info)
            return CError::add(nullptr, "Sources/Core/CApplication", __LINE__, CString::empty(),
                               "@qelstr_CObject_registerCreators_NoMemory Out of memory registering '%1'.",
                               CString(entry->key));
        // Handlers go in before the key is registered, so a record found through findCreator is
        // already filled.
        if (entry->registration) entry->registration(info);
        // The first failure ends the walk. Rows before it stay registered, and the refused row's
        // record remains in classInfos until the registry is released.
        if (CError* e = registerCreator(CString(entry->key), entry->creator, info))
            return CError::add(e, "Sources/Core/CApplication", __LINE__, CString::empty(), "");
    }
    return nullptr;
}

// When the key is not found, both outputs are left untouched, so callers must test the result
// before reading them.
bool CClassInfo::findCreator(const CString& key, CObjectCreator* creator, CClassInfo** info)
{
    const CTypeRegistry* r = registry();
    auto* node = r ? r->creators.find(key) : nullptr;
    if (!node) return false;
    *creator = node->value.creator;
    *info = node->value.info;
    return true;
}

CClassInfo* CClassInfo::objectClassInfo()
{
    const CTypeRegistry* r = registry();
    return r ? r->objectInfo : nullptr;
}

}  // namespace qel
