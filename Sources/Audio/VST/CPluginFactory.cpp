/*
 * Holds a small table of class descriptions with their creator functions and answers the host's
 * queries from it. Creation finds the entry by class identifier, has its creator build the object,
 * then asks that object for the interface the host wants. The object counts its own references and
 * deletes itself at zero. Registration takes no lock, so it has to be finished before another
 * thread can see the factory.
 */
#include "Audio/VST/CPluginFactory.h"

#include <cstring>
#include <new>

#include "Audio/VST/CHostCall.h"
#include "pluginterfaces/base/fstrdefs.h"

namespace qel {

using namespace Steinberg;

CPluginFactory* CPluginFactory::create(const PFactoryInfo& info) { return new (std::nothrow) CPluginFactory(info); }

CPluginFactory::~CPluginFactory()
{
    if (m_hostContext) m_hostContext->release();
}

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateProc create, void* context)
{
    // Refuses a null creator too, so createInstance can call the stored pointer unchecked. With
    // four entries the last sits at index 3 and a fifth is turned away.
    if (!create || m_classCount == kMaxClasses) return false;
    m_classes[m_classCount++] = CEntry{info, create, context};
    return true;
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
        // The interfaces form one inheritance chain, so the same pointer serves all four
        // identifiers. The reference added here belongs to the caller.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef() { return uint32(m_refs.fetch_add(1, std::memory_order_relaxed) + 1); }

uint32 PLUGIN_API CPluginFactory::release()
{
    // Acquire-release ordering makes what other threads did before dropping their references
    // visible to the thread that deletes.
    const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return uint32(left < 0 ? 0 : left);
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info) return kInvalidArgument;
    *info = m_info;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return int32(m_classCount); }

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    if (!info || index < 0 || index >= m_classCount) return kInvalidArgument;
    const PClassInfo2& c = m_classes[index].info;
    // The older structure has fewer fields, so they are copied one by one instead of assigning the
    // whole record.
    std::memcpy(info->cid, c.cid, sizeof(TUID));
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof info->category);
    std::memcpy(info->name, c.name, sizeof info->name);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (!info || index < 0 || index >= m_classCount) return kInvalidArgument;
    *info = m_classes[index].info;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (!info || index < 0 || index >= m_classCount) return kInvalidArgument;
    info->fromAscii(m_classes[index].info);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    // Checked before any creator runs: once disabled, the factory still answers information
    // queries but builds nothing.
    if (m_disabled.load(std::memory_order_acquire)) return kResultFalse;
    return CHostCall::run("createInstance", kInternalError, [&]() -> tresult {
        for (int i = 0; i < m_classCount; ++i) {
            const CEntry& entry = m_classes[i];
            // The identifier is 16 raw bytes despite its string type and may contain zeros, so a
            // string comparison would stop early.
            if (std::memcmp(entry.info.cid, cid, sizeof(TUID)) != 0) continue;
            FUnknown* instance = entry.create(entry.context);
            if (!instance) return kOutOfMemory;
            // The instance starts with the one reference the creator gave it; the host's comes
            // from the interface query.
            const tresult result = instance->queryInterface(iid, obj);
            // Released whether or not the query succeeded: on success the host's reference
            // remains, on failure the creator's reference is not leaked.
            instance->release();
            if (result != kResultOk) *obj = nullptr;
            return result;
        }
        return kNoInterface;
    });
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context)
{
    // Adding before releasing keeps the context alive when the host passes the one already held.
    // Null just clears it.
    if (context) context->addRef();
    if (m_hostContext) m_hostContext->release();
    m_hostContext = context;
    return kResultOk;
}

}  // namespace qel
