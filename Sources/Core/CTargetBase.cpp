/*
 * Keeps a reference by path usable while the path, the attribute holding it or the object behind
 * it changes. `bind` stores where the path comes from, moves the registered listens from the
 * previous path to the new one and runs the change event; `lookUp` searches by the current path
 * text on each call. Registered events outlive a `bind` but not a `reset`, which the destructor
 * runs too. Errors from event handlers are printed and released here, not passed on.
 */
#include "Core/CTargetBase.h"

#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CObject.h"

namespace qel {

CTargetBase::~CTargetBase() { reset(); }

const CString& CTargetBase::getPath() const
{
    // With an attribute name set, the default path is out of play: a missing attribute gives the
    // empty path instead.
    if (m_owner && !m_attrName.isEmpty()) {
        const CAttrValue* value = m_owner->findAttr(m_attrName);
        if (!value) return CString::empty();
        bool ok = true;
        const CString& text = value->getString(&ok);
        return ok ? text : CString::empty();
    }
    return m_defaultPath;
}

void CTargetBase::bind(CObject* owner, const CString& defaultPath, const CString& changeEvent, CObject* receiver,
                       const CString& attrName)
{
    // Attribute name, default path and owner must all be stored before `getPath` is called below,
    // since it reads all three.
    m_attrName = attrName;
    m_changeEvent = changeEvent;
    m_receiver = receiver ? receiver : owner;
    required = false;
    m_defaultPath = defaultPath;
    m_owner = owner;

    if (!m_owner) {
        m_path.clear();
        m_listenPath = getPath();
        return;
    }
    // Copied: the owner's handlers may change the attribute the path lives in.
    const CString path = getPath();
    m_path = m_owner->resolveFullName(path);
    if (!m_listenedEvents.isEmpty()) {
        const CString previous = m_listenPath.isEmpty() ? CString() : m_owner->resolveFullName(m_listenPath);
        for (auto& entry : m_listenedEvents) {
            // Unlisten comes before listen: when both paths are the same, the opposite order would
            // take away the listen just added.
            if (!m_listenPath.isEmpty()) m_owner->unlistenObject(previous, entry.key);
            if (!path.isEmpty()) m_owner->listenObject(m_path, entry.key, entry.value);
        }
    }
    m_listenPath = path;
    onTargetChanged();
}

CObject* CTargetBase::lookUp() const
{
    return m_owner ? m_owner->findObject(getPath()) : nullptr;
}

void CTargetBase::listenEvent(const CString& event, const CString& handler)
{
    // Stored even while there is no owner or path, so that a later `bind` can attach it; a second
    // call for the same event replaces the handler.
    if (auto* node = m_listenedEvents.findOrInsert(event)) node->value = handler;
    const CString& path = getPath();
    if (m_owner && !path.isEmpty()) {
        m_path = m_owner->resolveFullName(path);
        m_owner->listenObject(m_path, event, handler);
    }
    if (event.equalsCStr("view-area-update")) m_requestAreaUpdates = true;
}

void CTargetBase::onTargetChanged()
{
    if (!m_changeEvent.isEmpty() && m_receiver) {
        if (CError* e = m_receiver->runEvent(m_changeEvent)) {
            CError::print(e);
            CError::release(e);
        }
    }
    // When `init` gets here through `bind` the target has just been cleared, so the request waits
    // until `resolve` finds an object.
    if (m_requestAreaUpdates && m_targetObject) {
        if (CError* e = m_targetObject->runEvent(CString("request-view-area-updates"))) {
            CError::print(e);
            CError::release(e);
        }
    }
}

void CTargetBase::reset()
{
    // The listens go first, because this needs the owner, the path and the event list that are
    // cleared below.
    if (!m_path.isEmpty() && m_owner) {
        for (auto& entry : m_listenedEvents) m_owner->unlistenObject(m_path, entry.key);
    }
    m_path.clear();
    m_attrName.clear();
    m_changeEvent.clear();
    m_receiver = nullptr;
    required = false;
    m_targetObject = nullptr;
    m_listenedEvents.clear();
    m_requestAreaUpdates = false;
    m_defaultPath.clear();
    m_owner = nullptr;
}

void CTargetBase::logLine(const char* format, const CString& a, const CString* b) const
{
    // Log lines carry 8-bit text: a wide string gives the low byte of each character.
    CString narrowA, narrowB;
    narrowA.toNarrow(a);
    if (b) narrowB.toNarrow(*b);
    // Longer text is cut to 1023 characters by snprintf. The format needs one %s without `b` and
    // two with it.
    char line[1024];
    if (b)
        snprintf(line, sizeof line, format, narrowA.cstr(), narrowB.cstr());
    else
        snprintf(line, sizeof line, format, narrowA.cstr());
    CConsole::print(line, true);
}

void CTargetBase::logNotFound() const
{
    logLine("Target object not found: %s (attr: %s)", getPath(), &m_attrName);
    if (m_owner) logLine("Owner: %s", m_owner->getFullName());
}

void CTargetBase::logNullUsage() const
{
    CConsole::print("NULL pointer usage detected!", true);
    if (m_owner) logLine("Owner: %s", m_owner->getFullName());
    logLine("ObjectName: %s", getPath());
}

}  // namespace qel
