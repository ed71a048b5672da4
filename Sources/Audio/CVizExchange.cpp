#include "Audio/CVizExchange.h"

#include <cmath>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CVizListener.h"
#include "Core/CInputStream.h"
#include "Core/CProcessState.h"
#include "Core/CStringArray.h"

namespace qel {

struct CVizExchange::CHeld : public CCheckedObject {
    CString name;
    CAudioVizData* record = nullptr;
    CHeld* next = nullptr;
};

CVizExchange::CVizExchange() : m_lastTick(CProcessState::ticksNow()) {}

CVizExchange::~CVizExchange()
{
    dropHeldBack();
    m_listeners.clear();
    m_slotNames.clear();
}

void CVizExchange::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "fps", CVizExchange, attrFps);
    QEL_EVENT_HANDLER(info, "on-timer", CVizExchange, onTimer);
}

CError* CVizExchange::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    double fps = getAttrDouble("fps");
    if (!(fps >= 1.0)) fps = 1.0;
    m_fps = fps;
    m_estimate = fps;
    m_interval1 = m_interval2 = 1.0 / fps;
    m_client.init(this, CString::empty(), CString::empty(), nullptr, CString("interface-client"));
    m_client.required = true;
    CAudioInterfaceClient* client = m_client.resolve();
    if (!client)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CVizExchange_init_NoInterfaceClient No interface client '%1' found.",
                         getAttrString("interface-client"));
    m_active = true;
    client->setVizProcessor(this);
    client->requestExportSlotNames();
    return nullptr;
}

void CVizExchange::uninit()
{
    if (CAudioInterfaceClient* client = m_client.resolve()) {
        if (client->vizProcessor() == this) client->setVizProcessor(nullptr);
        for (auto& name : m_listeners)
            for (auto& node : name.value) client->unlistenViz(node.value.id);
    }
    CObject::uninit();
}

// ---- Timer and rate -------------------------------------------------------------------------

CError* CVizExchange::attrFps(CAttrValue& value)
{
    double fps = value.getDouble();
    if (!(fps >= 1.0)) fps = 1.0;
    m_fps = fps;
    double timeout = getAttrDouble("inactive-timeout");
    if (!(timeout >= 0.01)) timeout = 0.5;
    const double limit = std::ceil(timeout * fps);
    m_inactiveLimit = limit >= 2147483647.0 ? 2147483647 : int32_t(limit);

    if (m_timer) {
        if (CError* e = m_timer->setAttrDouble(CString("fps"), fps)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CAttrMap creation;
    creation.setDouble("fps", fps);
    creation.setInt("order-asc", -1000);
    CObject* timer = nullptr;
    CError* e = createChild(&timer, getAttrString("timer-tag"), CString("timer"), true, &creation, nullptr);
    if (e) {
        if (timer) timer->release();
        return QEL_PASS(e, getFullName());
    }
    m_timer = timer;
    m_lastTick = CProcessState::ticksNow();
    listenObject(m_timer->getFullName(), CString("tick"), CString("on-timer"));
    return nullptr;
}

CError* CVizExchange::onTimer()
{
    tick(CProcessState::ticksNow());
    return nullptr;
}

void CVizExchange::setPaused(bool paused)
{
    if (paused == m_paused) return;
    if (paused) {
        // The last request says what a hidden editor draws: the slowest rate. The analysers
        // publish at the rate asked for, so what waits for the editor to show again grows
        // forty times slower than at the usual rate (the audio side bounds it in any case).
        if (CAudioInterfaceClient* client = m_client.resolve()) {
            ++m_requests;
            client->requestVizData(1.0);
        }
    } else {
        m_lastTick = CProcessState::ticksNow();
    }
    m_paused = paused;
}

void CVizExchange::requestNow()
{
    double n = m_estimate >= 0.0 ? std::floor(m_estimate + 0.5) : -std::floor(0.5 - m_estimate);
    if (!(n >= 2.0)) n = 1.0;
    if (n > 2147483647.0) n = 2147483647.0;
    if (CAudioInterfaceClient* client = m_client.resolve()) {
        ++m_requests;
        client->requestVizData(double(int32_t(n)));
    }
}

void CVizExchange::tick(uint64_t now)
{
    if (m_paused) return;
    if (m_active) {
        CStringArray names;
        CPtrArray listeners;
        for (auto& name : m_listeners) {
            for (auto& node : name.value) {
                CListenerEntry& entry = node.value;
                // At or past the limit: a lowered rate or timeout must not leave a count that
                // never meets it again.
                if (entry.idleTicks < m_inactiveLimit) {
                    ++entry.idleTicks;
                } else if (!entry.toldInactive) {
                    entry.toldInactive = true;
                    names.add(name.key);
                    listeners.append(node.key);
                }
            }
        }
        for (int i = 0; i < listeners.count(); ++i) {
            auto* listener = static_cast<CVizListener*>(listeners[i]);
            if (findEntry(names[i], listener)) listener->onVizInactive();
        }
    }

    const double dt = CProcessState::ticksToSeconds(now - m_lastTick);
    m_lastTick = now;
    const double t = std::tanh(m_estimate / 60.0);
    const double k = 0.35 - 0.3 * t * t;
    m_interval1 += k * (dt - m_interval1);
    m_interval2 += k * (m_interval1 - m_interval2);
    double rate = 1.0 / (m_interval2 + 1e-15);
    if (!(rate >= 1.0)) rate = 1.0;
    if (rate > kMaxRate) rate = kMaxRate;
    const double d = rate - m_estimate;
    m_estimate += k * d * (0.02 + 0.98 * std::tanh(std::fabs(d) * 0.125));
    requestNow();
}

// ---- Listeners --------------------------------------------------------------------------------

CVizExchange::CListenerEntry* CVizExchange::findEntry(const CString& name, CVizListener* listener)
{
    auto* outer = m_listeners.find(name);
    if (!outer) return nullptr;
    auto* inner = outer->value.find(listener);
    return inner ? &inner->value : nullptr;
}

void CVizExchange::addListener(CVizListener* listener, const CString& name, int32_t slot, int32_t group,
                               int32_t channel)
{
    if (!listener || findEntry(name, listener)) return;
    auto* outer = m_listeners.findOrInsert(name);
    if (!outer) return;
    auto* inner = outer->value.findOrInsert(listener);
    if (!inner) return;
    CListenerEntry& entry = inner->value;
    entry.slot = slot;
    entry.group = group;
    entry.channel = channel;
    entry.idleTicks = 0;
    entry.toldInactive = true;
    CAudioInterfaceClient* client = m_client.resolve();
    entry.id = client ? client->listenViz(slot, name) : -1;
}

void CVizExchange::removeListener(CVizListener* listener, const CString& name)
{
    auto* outer = m_listeners.find(name);
    if (!outer) return;
    auto* inner = outer->value.find(listener);
    if (!inner) return;
    if (CAudioInterfaceClient* client = m_client.resolve()) client->unlistenViz(inner->value.id);
    outer->value.removeAndFree(inner);
    if (outer->value.isEmpty()) m_listeners.removeAndFree(outer);
}

void CVizExchange::dispatchVizData(const CString& name, const CAudioVizData& record)
{
    auto* outer = m_listeners.find(name);
    if (!outer) return;
    CPtrArray listeners;
    for (auto& node : outer->value) listeners.append(node.key);
    for (int i = 0; i < listeners.count(); ++i) {
        auto* listener = static_cast<CVizListener*>(listeners[i]);
        CListenerEntry* entry = findEntry(name, listener);
        if (!entry || record.sourceSlot != entry->slot) continue;
        if (entry->group != -1 && entry->group != record.group && record.sourceSlot < 0) continue;
        if (entry->channel != -1 && entry->channel != record.channel && record.channel != -1) continue;
        entry->idleTicks = 0;
        entry->toldInactive = false;
        listener->onVizData(name, record);
    }
}

void CVizExchange::onClearClient()
{
    dropHeldBack();
    CStringArray names;
    CPtrArray listeners;
    for (auto& name : m_listeners) {
        for (auto& node : name.value) {
            names.add(name.key);
            listeners.append(node.key);
        }
    }
    for (int i = 0; i < listeners.count(); ++i) {
        auto* listener = static_cast<CVizListener*>(listeners[i]);
        CListenerEntry* entry = findEntry(names[i], listener);
        if (!entry) continue;
        entry->toldInactive = true;
        listener->onVizInactive();
    }
}

// ---- Records ------------------------------------------------------------------------------------

void CVizExchange::freeHeldList(CHeldList& list)
{
    for (CHeld* held = list.first; held;) {
        CHeld* next = held->next;
        delete held->record;
        delete held;
        held = next;
    }
    list.first = list.last = nullptr;
}

void CVizExchange::dropHeldBack()
{
    for (auto& node : m_heldBack) freeHeldList(node.value);
    m_heldBack.clear();
}

int CVizExchange::heldBackCount() const
{
    int n = 0;
    for (auto& node : m_heldBack)
        for (const CHeld* held = node.value.first; held; held = held->next) ++n;
    return n;
}

void CVizExchange::holdBack(const CString& name, CAudioVizData* record)
{
    CHeld* held = new CHeld();
    auto* node = held ? m_heldBack.findOrInsert(record->time) : nullptr;
    if (!node) {
        delete held;
        delete record;
        return;
    }
    held->name = name;
    held->record = record;
    if (node->value.last)
        node->value.last->next = held;
    else
        node->value.first = held;
    node->value.last = held;
}

void CVizExchange::releaseDue(double referenceTime)
{
    while (CHeldMap::Node* node = m_heldBack.first()) {
        if (node->key > referenceTime) break;
        CHeldList list = node->value;
        node->value = CHeldList();
        m_heldBack.removeAndFree(node);
        for (CHeld* held = list.first; held; held = held->next) dispatchVizData(held->name, *held->record);
        freeHeldList(list);
    }
}

CError* CVizExchange::onVizData(CInputStream& stream)
{
    double reference = 0.0;
    if (CError* e = CAudioStreamIO::readDouble(stream, reference)) return QEL_PASS(e, getFullName());
    // A restarted time line would keep what was stamped ahead of the old one for good.
    if (m_hasReference && reference < m_lastReference) dropHeldBack();
    if (std::isfinite(reference)) {
        m_lastReference = reference;
        m_hasReference = true;
    }
    releaseDue(reference);

    for (;;) {
        int32_t count = 0;
        if (CError* e = CAudioStreamIO::readInt32(stream, count)) return QEL_PASS(e, getFullName());
        if (count == 0) break;
        CString name;
        if (CError* e = stream.readString(name)) return QEL_PASS(e, getFullName());
        for (int32_t i = 0; i < count; ++i) {
            CAudioVizData* record = nullptr;
            if (CError* e = CAudioVizData::readRecord(stream, record)) return QEL_PASS(e, getFullName());
            if (!record) continue;
            // Not stamped later than the reply, or not on a time line at all: now.
            if (!(record->time > reference) || !std::isfinite(record->time)) {
                dispatchVizData(name, *record);
                delete record;
            } else {
                holdBack(name, record);
            }
        }
    }
    return nullptr;
}

CError* CVizExchange::onExportSlotNames(CInputStream& stream)
{
    int32_t count = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, count)) return QEL_PASS(e, getFullName());
    m_slotNames.clear();
    for (int32_t i = 0; i < count; ++i) {
        int32_t slot = 0;
        CString name;
        CError* e = CAudioStreamIO::readInt32(stream, slot);
        if (!e) e = stream.readString(name);
        if (e) return QEL_PASS(e, getFullName());
        m_slotNames[slot] = name;
    }
    if (CError* e = sendEvent(CString("export-slot-names-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CString CVizExchange::getExportSlotName(int32_t slot) const
{
    auto* node = m_slotNames.find(slot);
    return node ? node->value : CString::empty();
}

}  // namespace qel
