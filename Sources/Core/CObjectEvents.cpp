// Events of CObject: running handlers, sending to listeners, listening, bridged posts.
#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CListenerRegistry.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"

namespace qel {

// Whatever the handler puts into the parameters is lost here, as the map lives only for this call.
CError* CObject::runEvent(const CString& name)
{
    CAttrMap params;
    return runEvent(name, params);
}

CError* CObject::runEvent(const CString& name, CAttrMap& params)
{
    // An object without a handler table ends in the same unknown-event error as one whose table
    // lacks the name.
    auto* node = m_eventHandlers ? m_eventHandlers->find(name) : nullptr;
    if (!node)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", name);
    const CEventHandlerEntry& entry = node->value;
    CError* e = entry.takesParams ? entry.handlerParams(this, params) : entry.handler(this);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

CError* CObject::sendEvent(const CString& name, bool forcePost)
{
    // Without a registry the event counts as sent, and the parameter map is not even built.
    if (!m_listenerRegistry) return nullptr;
    CAttrMap params;
    return sendEvent(name, params, forcePost);
}

CError* CObject::sendEvent(const CString& name, CAttrMap& params, bool forcePost)
{
    if (!m_listenerRegistry) return nullptr;
    CError* e = m_listenerRegistry->dispatch(getFullName(), name, params, forcePost);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

// Links are kept in two levels, sender name and then event name, with the handler's table entry as
// the value. The handler is looked up first, so an unknown name is only reported on the console
// and leaves the links as they were.
void CObject::listenObject(const CString& sender, const CString& event, const CString& handlerName)
{
    auto* handler = m_eventHandlers ? m_eventHandlers->find(handlerName) : nullptr;
    if (!handler) {
        CString narrowName;
        narrowName.toNarrow(handlerName);
        char line[1024];
        snprintf(line, sizeof line, "Event handler '%s' not found in listenObject().", narrowName.cstr());
        const CString& full = getFullName();
        if (full.isEmpty()) {
            CConsole::print(line, true);
        } else {
            CString narrowFull;
            narrowFull.toNarrow(full);
            char withName[1280];
            // The name may be cut: a full first part takes 1023 characters and the separator 4,
            // which leaves 252 of the 1279 for it.
            snprintf(withName, sizeof withName, "%s // %s", line, narrowFull.cstr());
            CConsole::print(withName, true);
        }
        return;
    }
    auto* senderNode = m_listenMap.findOrInsert(sender);
    if (!senderNode) return;  // out of memory: no link
    CListenEvents& events = senderNode->value;
    bool inserted = false;
    auto* node = events.findOrInsert(event, &inserted);
    if (!node || !inserted) return;  // the first link stays, even for another handler
    node->value = handler->value;
    // Reached only for a new link, so a repeated call does not add a second one to the registry.
    if (m_listenerRegistry) m_listenerRegistry->addLink(this, handlerName, sender, event, handler->value);
}

void CObject::unlistenObject(const CString& sender, const CString& event)
{
    auto* senderNode = m_listenMap.find(sender);
    if (!senderNode) return;
    auto* eventNode = senderNode->value.find(event);
    if (!eventNode) return;
    senderNode->value.removeAndFree(eventNode);
    if (m_listenerRegistry) m_listenerRegistry->removeLink(this, sender, event);
    // The sender's entry goes with its last event, so no empty entry stays behind.
    if (senderNode->value.isEmpty()) m_listenMap.removeAndFree(senderNode);
}

// Searches from this object up through its owners and returns the nearest one that has a bridge,
// possibly this object itself. If A owns B, B owns C and only A has a bridge, a search from C
// returns A. Either output may be null; both stay untouched when nothing is found.
CObject* CObject::findEventBridge(pthread_t* thread, CObjectEventBridge** bridge) const
{
    for (const CObject* o = this; o; o = o->m_owner) {
        if (!o->m_noEventBridge) {
            if (thread) *thread = o->m_bridgeThread;
            if (bridge) *bridge = o->m_eventBridge;
            return const_cast<CObject*>(o);
        }
    }
    return nullptr;
}

void CObject::setEventBridge(CObjectEventBridge* bridge, pthread_t thread)
{
    m_eventBridge = bridge;
    m_bridgeThread = thread;
    // Setting a null bridge makes searches from here and from below go on to the owners.
    m_noEventBridge = bridge == nullptr;
}

// Makes this object the listener of a posted event. The four entries are written into the caller's
// map, replacing values under the same names; without a bridge the map stays unchanged and nothing
// is posted. The function returns nothing, so an error is printed and released here.
void CObject::postEventBridged(const CString& sender, const CString& handlerName, CAttrMap& params)
{
    CObjectEventBridge* bridge = nullptr;
    if (!findEventBridge(nullptr, &bridge) || !bridge) return;
    params.setText("sender", sender);
    params.setText("listener", getFullName());
    // `runBridgedEvent` compares this id and skips the event if the name has passed to another
    // object by then.
    params.setInt("listener-id", m_listenerId);
    params.setText("listener-proc", handlerName);
    if (CError* e = bridge->post(params)) {
        e = QEL_PASS(e, getFullName());
        CError::print(e);
        CError::release(e);
    }
}

void CObject::releaseBridged()
{
    if (!m_owner) return;
    CAttrMap params;
    // The id lets the owner tell this object from a later one of the same name.
    params.setInt("sender-id", m_listenerId);
    // The owner is the listener, so the bridge search starts at the owner and a bridge set on this
    // object itself is not used.
    m_owner->postEventBridged(getFullName(), CString("release-child-bridged"), params);
}

CError* CObject::onReleaseChildBridged(CAttrMap& params)
{
    CObject* child = findObject(params.getString("sender"));
    if (!child) return nullptr;
    // Only an object below this one: releasing this object or an owner would pull the tree
    // away under the running event.
    bool below = false;
    // The walk starts at the child's owner, so this object does not count as below itself. If A
    // owns B and B owns C, B accepts C but refuses both itself and A.
    for (const CObject* o = child->m_owner; o; o = o->m_owner)
        if (o == this) below = true;
    if (!below) return nullptr;
    // A post for an object released meanwhile must not take a newcomer of the same name.
    if (CAttrValue* id = params.findValue("sender-id")) {
        // A post that carries no id skips this comparison.
        if (id->getInt() != child->m_listenerId) return nullptr;
    }
    child->release();
    return nullptr;
}

}  // namespace qel
