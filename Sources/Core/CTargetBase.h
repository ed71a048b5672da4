// The type-independent part of a target reference (CTarget): the path from the owner's
// attribute or a fixed path, the listens that follow it, the change event and the log lines.
// Used on the thread that runs its owner's tree; it takes no lock of its own.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CObject;

class CTargetBase : public CCheckedObject {
public:
    CTargetBase() = default;
    ~CTargetBase() override;
    CTargetBase(const CTargetBase&) = delete;
    CTargetBase& operator=(const CTargetBase&) = delete;

    // The path text the reference stands for now: the owner's attribute as text (empty when
    // it is absent or has no text form) or, without an attribute name, the default path.
    // Valid until that attribute or the reference changes.
    const CString& getPath() const;

    // Listens to `event` of the target with the owner's handler `handler`; the listen moves
    // with the next `init`. Listening to "view-area-update" also makes every later change to
    // a new target ask it for area updates.
    void listenEvent(const CString& event, const CString& handler);

    // Runs the change event on the receiver and, when asked for, requests area updates from
    // the target. Errors go to the log.
    void onTargetChanged();

    // Stops every listen and returns to the unbound state.
    void reset();

    // Set by the owner after `init` where a missing target is a fault: each failed
    // resolution is then logged.
    bool required = false;

    CObject* owner() const { return m_owner; }
    CObject* receiver() const { return m_receiver; }
    const CString& attrName() const { return m_attrName; }
    const CString& fullPath() const { return m_path; }
    bool requestsAreaUpdates() const { return m_requestAreaUpdates; }

protected:
    // Binds the reference, moves the listens to the new path and runs the change event.
    // The typed `init` of CTarget clears its target first.
    void bind(CObject* owner, const CString& defaultPath, const CString& changeEvent, CObject* receiver,
              const CString& attrName);
    // The object the path names now, before any type check; null without an owner.
    CObject* lookUp() const;
    // The target as an object of the tree (the typed target may be an interface of it).
    void setTargetObject(CObject* object) { m_targetObject = object; }
    void logNotFound() const;
    void logNullUsage() const;

private:
    void logLine(const char* format, const CString& a, const CString* b = nullptr) const;

    CString m_attrName;
    CString m_changeEvent;
    CObject* m_receiver = nullptr;
    CString m_path;
    CObject* m_targetObject = nullptr;
    CMap<CString, CString> m_listenedEvents;
    bool m_requestAreaUpdates = false;
    CString m_defaultPath;
    CString m_listenPath;
    CObject* m_owner = nullptr;
};

}  // namespace qel
