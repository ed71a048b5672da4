// An ordered list of items for selectors, popup lists, control arrays and text views
// ("ui:value-list-manual"): each item as an entry (its full text, perhaps with a value behind
// the separator) and as a label (what is shown). Built from its own child elements here;
// subclasses generate items in `fillValues`. Fires "values-changed". User-interface thread.
#pragma once

#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CValueList : public CObject {
public:
    CValueList();
    ~CValueList() override;

    CError* init() override;
    CError* initChilds() override;
    static void registerHandlers(CClassInfo* info);

    virtual CError* attrMaxCapacity(CAttrValue& value);
    virtual CError* onUpdateValues();
    // Appends the generated items.
    virtual CError* fillValues(CStringArray& values);

    // Rebuilds both lists; a failed fill keeps the items there were.
    CError* updateValues();
    // Replaces the items by these texts as they are (no separator, empty item or capacity).
    CError* setValues(const CStringArray& values);

    // The items of the child elements of `object`: runs of "content" values and "[BR]" line
    // breaks, each closed by a "ui:textview-p" child (whose own children make items of their
    // own) or by the end.
    static void appendChildText(const CObject* object, CStringArray& out);

    const CStringArray& labels() const { return m_labels; }
    const CStringArray& entries() const { return m_entries; }
    int32_t count() const { return m_labels.count(); }
    int32_t fixedItemCount() const { return m_fixedItemCount; }
    const CString& separator() const { return m_separator; }
    int32_t maxCapacity() const { return m_maxCapacity; }

private:
    int32_t m_fixedItemCount = 0;
    bool m_addEmptyValue = false;
    bool m_addManualItems = false;
    int32_t m_maxCapacity = 0;
    CString m_separator;
    CStringArray m_labels;
    CStringArray m_entries;
};

}  // namespace qel
