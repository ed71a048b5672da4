/*
 * Binds one attribute of an object to one item of an application-data store. `init` picks the
 * store, reads the names and the default, starts listening and loads the first value. A save,
 * through `setValue` or elsewhere, reaches the listener, which calls `postUpdate`; the posted
 * "update" event runs `onUpdate`, which reads the item and sets the attribute.
 */
#include "Core/CSharedAttribute.h"

#include "Core/CAppData.h"
#include "Core/CAttrMap.h"

namespace qel {

CSharedAttribute::CSharedAttribute() : m_listener(this) {}

CSharedAttribute::~CSharedAttribute() { m_listener.listen(nullptr); }

void CSharedAttribute::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "update", CSharedAttribute, onUpdate);
}

CError* CSharedAttribute::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());

    const CString storageType = getAttrString("storage-type");
    if (storageType == "local")
        m_store = CAppData::local();
    else if (storageType == "group")
        m_store = CAppData::group();
    else if (storageType == "global")
        m_store = CAppData::global();
    else
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CSharedAttribute_init_InvalidStorageType Invalid storage type \"%1\" specified.",
                         storageType);

    m_attributeName = getAttrString("attribute");
    if (m_attributeName.isEmpty())
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.");
    m_dataName = getAttrString("data-name");
    // Without a data name the object's short name is the key, so objects of equal short name and
    // store share the value.
    if (m_dataName.isEmpty()) m_dataName = getShortName();
    m_defaultValue = getAttrString("def-value");

    // Listening starts before the first load, so a save that falls between the two still posts an
    // update.
    m_listener.listenItem(m_store, m_dataName);
    if (CError* e = onUpdate()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CSharedAttribute::uninit()
{
    m_listener.listen(nullptr);
    CObject::uninit();
}

CError* CSharedAttribute::onUpdate()
{
    const CString value = CAppData::getString(m_store, m_dataName, m_defaultValue);
    if (CError* e = setAttr(m_attributeName, value, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSharedAttribute::setValue(const CString& value)
{
    if (CError* e = CAppData::setString(m_store, m_dataName, value, this)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CSharedAttribute::postUpdate()
{
    // No value travels with the event: `onUpdate` reads what the store holds when it runs.
    CAttrMap params;
    postEventBridged(getFullName(), CString("update"), params);
}

}  // namespace qel
