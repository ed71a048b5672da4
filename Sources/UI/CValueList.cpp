#include "UI/CValueList.h"

namespace qel {

CValueList::CValueList() = default;

CValueList::~CValueList() = default;

void CValueList::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "max-capacity", CValueList, attrMaxCapacity);
    QEL_EVENT_HANDLER(info, "update-values", CValueList, onUpdateValues);
}

CError* CValueList::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_addEmptyValue = getAttrBool("add-empty-value");
    m_addManualItems = getAttrBool("is-add-manual-items");
    m_separator = getAttrString("separator-char");
    return nullptr;
}

CError* CValueList::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = updateValues()) return QEL_PASS(e, getFullName());
    if (CError* e = sendEvent(CString("value-list-ready"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CValueList::attrMaxCapacity(CAttrValue& value)
{
    const int32_t capacity = value.getInt();
    if (capacity == m_maxCapacity) return nullptr;
    m_maxCapacity = capacity;
    if (CError* e = updateValues()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CValueList::onUpdateValues()
{
    if (CError* e = updateValues()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CValueList::fillValues(CStringArray& values)
{
    appendChildText(this, values);
    return nullptr;
}

CError* CValueList::updateValues()
{
    CStringArray values;
    if (m_addEmptyValue) values.addCStr("---");
    if (m_addManualItems) appendChildText(this, values);
    m_fixedItemCount = values.count();
    if (CError* e = fillValues(values)) return QEL_PASS(e, getFullName());
    if (m_maxCapacity > 0 && values.count() > m_maxCapacity + m_fixedItemCount) values.resize(m_maxCapacity + m_fixedItemCount);

    CStringArray entries(values);
    if (entries.count() != values.count())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CValueList_updateValues_NoMemory Out of memory for the list's values.");
    if (!m_separator.isEmpty()) {
        for (int i = 0; i < values.count(); ++i) {
            const int at = values[i].findLast(m_separator);
            if (at >= 0) values[i] = CString::substring(values[i], 0, at);
        }
    }
    bool same = values.count() == m_labels.count();
    for (int i = 0; same && i < values.count(); ++i) same = values[i] == m_labels[i] && entries[i] == m_entries[i];
    if (same) return nullptr;
    m_labels = std::move(values);
    m_entries = std::move(entries);
    if (CError* e = sendEvent(CString("values-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CValueList::setValues(const CStringArray& values)
{
    // Labels and entries go in pairs: out of memory, the list is empty.
    if (!m_labels.assign(values) || !m_entries.assign(values)) {
        m_labels.clear();
        m_entries.clear();
        CError::release(sendEvent(CString("values-changed")));
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CValueList_setValues_NoMemory Out of memory for the list's values.");
    }
    if (CError* e = sendEvent(CString("values-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CValueList::appendChildText(const CObject* object, CStringArray& out)
{
    CString pending;
    for (int i = 0; i < object->childCount(); ++i) {
        const CObject* child = object->childAt(i);
        const CString& tag = child->tag();
        if (tag == "content") {
            pending.append(child->getAttrString("value"));
        } else if (tag == "ui:textview-br") {
            pending.appendCStr("[BR]");
        } else if (tag == "ui:textview-p") {
            pending.append(child->getAttrString("content"));
            if (!pending.isEmpty()) {
                out.add(pending);
                pending.clear();
            }
            appendChildText(child, out);
        }
    }
    if (!pending.isEmpty()) out.add(pending);
}

}  // namespace qel
