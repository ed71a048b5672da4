// Shared parameters, the collector's nested CSharedParam.
#include <utility>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CAppData.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"

namespace qel {

namespace {

constexpr uint32_t kRawItemId = qelFourCC("adat");

}  // namespace

void CAudioParamCollector::addSharedParam(const CString& name, CAppData* store, const CString& key)
{
    if (!store) return;
    CSharedParam* shared = new CSharedParam(this, store, key);
    if (!shared) return;
    bool listed = false;
    {
        CSpinLock::CGuard guard(m_sharedLock);
        // One mirror per item: a second (a process made again) would take each save of the
        // first for another instance's, load it and save it back, for ever. Unlisted, one
        // would never be deleted and would hear the store after the collector went.
        bool mirrored = false;
        for (const CSharedParam* other : m_sharedParams) mirrored = mirrored || (other->store() == store && other->key() == key);
        // (A key that could not be copied names another item.)
        listed = !mirrored && shared->key() == key && m_sharedParams.append(shared);
    }
    if (!listed) {
        delete shared;
        return;
    }
    shared->start(name);
}

CAudioParamCollector::CSharedParam::CSharedParam(CAudioParamCollector* collector, CAppData* store,
                                                 const CString& key)
    : m_store(store), m_key(key), m_collector(collector)
{
}

CAudioParamCollector::CSharedParam::~CSharedParam()
{
    m_dataListener.listen(nullptr);
    listen(nullptr);
}

void CAudioParamCollector::CSharedParam::start(const CString& name)
{
    // getParam before the entry is locked, never while holding it.
    m_entry = m_collector->getParam(name);
    if (!m_entry) return;
    // Attaching takes the notifier's mutex, under which other entries' listeners run and
    // may lock entries: never inside this entry's lock.
    listen(m_collector, m_entry);
    {
        CAudioParamLock lock(m_entry, nullptr);
        const CAudioParamStorage& values = m_entry->values();
        const CAudioParamInfo* info = m_entry->info();
        if (values.hasLayout && !values.groupTemplate.isEmpty()) {
            const double first = values.groupTemplate[0];
            if (values.dataType == CAudioParamLayout::kString)
                m_defaultText = values.data.getString(CAudioParamData::roundIndex(first));
            else if (values.dataType == CAudioParamLayout::kDouble && info && info->converter(0))
                m_defaultText = info->converter(0)->valueToText(*info, 0, &values.data,
                                                                CAudioParamConverter::kTextNormal, first);
        }
    }
    // The store's listeners are called under its notifier mutex and load under entry locks:
    // attaching here, inside an entry lock, would invert that order.
    m_dataListener.setOwner(this);
    m_dataListener.listenItem(m_store, m_key);
    load();
}

void CAudioParamCollector::CSharedParam::onUpdate(const CUpdateInfo* info)
{
    const auto* update = static_cast<const CAudioParamUpdate*>(info);
    if (update->sender == this || !m_entry) return;
    const CAudioParamStorage& values = m_entry->values();
    const CAudioParamInfo* description = m_entry->info();
    if (!description || !values.hasLayout || values.groupCount < 1 || values.elementCount(0) < 1) return;
    // Only group 0, element 0 is shared.
    if (const CAudioParamChange* c = update->change) {
        if (c->group != CAudioParamChange::kWholeParameter && (c->group != 0 || c->elementOffset > 0)) return;
    }
    const double value = values.value(0, 0, 0);
    const int32_t index = CAudioParamData::roundIndex(value);
    // Captured here, inside the change's lock; written by the collector after the last lock
    // of the update is released: file I/O under an entry lock can deadlock two instances
    // that share the item.
    CSpinLock::CGuard guard(m_pendingLock);
    m_pendingIsRaw = false;
    switch (description->dataType) {
        case CAudioParamLayout::kRaw:
            m_pendingIsRaw = true;
            m_pendingBytes.assign(values.data.getRaw(index));
            break;
        case CAudioParamLayout::kString:
            m_pendingText = values.data.getString(index);
            break;
        default: {
            CAudioParamConverter* converter = description->converter(0);
            if (!converter) return;
            m_pendingText = converter->valueToText(*description, 0, &values.data, CAudioParamConverter::kTextNormal,
                                                   value);
            break;
        }
    }
    m_hasPending = true;
    m_collector->markSavePending();
}

void CAudioParamCollector::CSharedParam::savePending()
{
    CString text;
    CByteBuffer bytes;
    bool raw;
    {
        CSpinLock::CGuard guard(m_pendingLock);
        if (!m_hasPending) return;
        m_hasPending = false;
        raw = m_pendingIsRaw;
        if (raw)
            bytes = std::move(m_pendingBytes);
        else
            text = std::move(m_pendingText);
    }
    CError* e = raw ? m_store->save(m_key, bytes, this, kRawItemId) : CAppData::setString(m_store, m_key, text, this);
    CError::release(e);
}

void CAudioParamCollector::CSharedParam::load()
{
    if (!m_entry) return;
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamInfo* info = m_entry->info();
    if (!info || !m_entry->values().hasLayout) return;
    {
        // The stored value is newer than an edit of ours that waits to be saved (both are
        // ordered by the entry lock): that save would bring an old value back.
        CSpinLock::CGuard guard(m_pendingLock);
        m_hasPending = false;
    }
    switch (info->dataType) {
        case CAudioParamLayout::kDouble: {
            CAudioParamConverter* converter = info->converter(0);
            if (!converter) return;
            const CString text = CAppData::getString(m_store, m_key, m_defaultText);
            bool valid = false;
            const double value = converter->textToValue(*info, 0, text, &valid);
            if (valid) m_entry->setDouble(0, this, &lock, value);
            break;
        }
        case CAudioParamLayout::kString:
            m_entry->setString(0, 0, CAppData::getString(m_store, m_key, m_defaultText), this, &lock,
                               CAudioParamChangeContext{});
            break;
        default: {
            CByteBuffer bytes;
            m_store->load(m_key, bytes, kRawItemId, false);
            if (bytes.length() > 0) m_entry->setRaw(0, 0, bytes, this, &lock, CAudioParamChangeContext{});
            break;
        }
    }
}

void CAudioParamCollector::CSharedParam::CDataListener::onUpdate(const CUpdateInfo* update)
{
    CSharedParam* shared = owner();
    if (!shared || update->sender == shared) return;
    shared->load();
}

}  // namespace qel
