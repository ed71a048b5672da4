// Object ("core:shared-attribute") that keeps one attribute value in an application-data
// item: every shared attribute of the same store and item in the process follows a new
// value, reloading it on its own bridge's thread. Tree methods run on the tree's thread;
// `setValue` on its caller's; the listener posts from the saving thread.
#pragma once

#include "Core/CObject.h"
#include "Core/CSharedAttributeListener.h"

namespace qel {

class CAppData;

class CSharedAttribute : public CObject {
public:
    CSharedAttribute();
    ~CSharedAttribute() override;

    static void registerHandlers(CClassInfo* info);

    CError* init() override;
    void uninit() override;
    // Reloads the value from the store and sets it on this object's attribute (the "update"
    // event).
    virtual CError* onUpdate();

    // Stores a new value; it reaches this object (and every follower) through the store's
    // announcement. When the item cannot be written the value still holds in this process
    // and the error says why it was not stored.
    CError* setValue(const CString& value);
    // Posts "update" to this object through its event bridge (any thread).
    void postUpdate();

    CAppData* store() const { return m_store; }
    const CString& attributeName() const { return m_attributeName; }
    const CString& dataName() const { return m_dataName; }
    const CString& defaultValue() const { return m_defaultValue; }

private:
    CSharedAttributeListener m_listener;
    CAppData* m_store = nullptr;
    CString m_attributeName;
    CString m_dataName;
    CString m_defaultValue;
};

}  // namespace qel
