/*
 * Presents value list entries as items and lets a control bind to either kind of list through one
 * call. In the list itself, changes to the source pass through onValuesChanged to a refresh, and
 * getItems splits each entry afresh. initDynListTarget is the entry point for controls: it looks
 * at what the owner's attribute names and puts an adapter child in between when that is a value
 * list.
 */
#include "UI/CDynListValueList.h"

#include "UI/CValueList.h"

namespace qel {

CDynListValueList::~CDynListValueList() { m_valueList.reset(); }

void CDynListValueList::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "values-changed", CDynListValueList, onValuesChanged);
}

CError* CDynListValueList::init()
{
    if (CError* e = CDynListObject::init()) return QEL_PASS(e, getFullName());
    m_valueList.init(this, CString::empty(), CString("values-changed"), nullptr, CString("value-list"));
    m_valueList.required = true;
    m_valueList.listenEvent(CString("values-changed"), CString("values-changed"));
    return nullptr;
}

CValueList* CDynListValueList::valueList() { return m_valueList.resolve(); }

CError* CDynListValueList::onValuesChanged()
{
    if (CError* e = notifyListUpdated()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CDynListValueList::getItems(int32_t listId, CStringArray& texts)
{
    CValueList* list = m_valueList.resolve();
    if (!list) return;
    const CStringArray& entries = list->entries();
    const CString& separator = list->separator();
    for (int i = 0; i < entries.count(); ++i) {
        const CString& entry = entries[i];
        // The last separator counts, so a text may contain the separator itself. With "|" as
        // separator, "A|B|12" gives the text "A|B" and the value 12.
        const int at = separator.isEmpty() ? -1 : entry.findLast(separator);
        int32_t value = i;
        if (at >= 0) {
            // If no number follows the separator, the value is the entry's position, the same as
            // for an entry without a separator.
            value = CString::substring(entry, at + separator.length()).toInt(i);
            texts.add(CString::substring(entry, 0, at));
        } else {
            texts.add(entry);
        }
        itemSlot(listId, i).value = value;
    }
}

CError* CDynListValueList::initDynListTarget(CObject* owner, CTarget<CDynListObject*>& target, const char* attrName,
                                             const CString& handlerName, bool required)
{
    const CString path = owner->getAttrString(attrName);
    CObject* named = path.isEmpty() ? nullptr : owner->findObject(path);
    // An empty path or an object of another type also ends in the else branch, where the target is
    // bound through the attribute itself.
    if (auto* valueList = dynamic_cast<CValueList*>(named)) {
        CAttrMap attrs;
        // The adapter reads this attribute in its own init, so it is handed over at creation. The
        // full name identifies the list regardless of where the adapter sits in the tree.
        attrs.setString("value-list", valueList->getFullName());
        CDynListObject* adapter = nullptr;
        if (CError* e = owner->createChild(&adapter, owner->getAttrString("dynlist-value-list-tag"),
                                           CString("dynlist-value-list"), false, nullptr, &attrs))
            return QEL_PASS(e, owner->getFullName());
        target.init(owner, adapter->getFullName(), handlerName);
    } else {
        target.init(owner, CString::empty(), handlerName, nullptr, CString(attrName));
    }
    if (required) target.required = true;
    // An optional target succeeds even when it does not resolve; only a required one goes on to
    // the error below. An empty handler name means the owner wants no update events.
    if (target.resolve() || !required) {
        if (!handlerName.isEmpty()) target.listenEvent(CString("dynamic-list-updated"), handlerName);
        return nullptr;
    }
    return QEL_ERROR(nullptr, owner->getFullName(),
                     "@qelstr_CDynListValueList_initDynListTarget_InvalidList Name attribute '%1' refers to invalid dynamic/value list '%2' (in '%3').",
                     CString(attrName), path, owner->getFullName());
}

}  // namespace qel
