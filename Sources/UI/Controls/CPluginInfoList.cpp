/*
 * Builds a list of entries from the children of one object and publishes the current one through
 * the view's own attributes. The list is filled in initChilds, which also shows the first entry.
 * Both events then go through step, which moves the shared index and sets the three attributes.
 */
#include "UI/Controls/CPluginInfoList.h"

namespace qel {

// The array holds plain pointers made with new in initChilds, so each entry is deleted here before
// the array is cleared.
CPluginInfoList::~CPluginInfoList()
{
    for (int32_t i = m_entries.count() - 1; i >= 0; --i) delete m_entries[i];
    m_entries.clear();
}

void CPluginInfoList::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "sel-next", CPluginInfoList, onSelNext);
    QEL_VIEW_EVENT_HANDLER(info, "sel-prev", CPluginInfoList, onSelPrev);
}

CError* CPluginInfoList::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    CObject* plugins = nullptr;
    if (CError* e = findObjectChecked(&plugins, CString(".plugins"))) return QEL_PASS(e, getFullName());
    for (int32_t i = 0; i < plugins->childCount(); ++i) {
        const CObject* child = plugins->childAt(i);
        auto* entry = new CEntry;
        if (!entry) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CPluginInfoList_initChilds_NoMemory Out of memory.");
        entry->text = child->getAttrString("text");
        entry->title = child->getAttrString("title");
        entry->url = child->getAttrString("url");
        // add is not asked for a result: an unchanged count is how a failed add shows. The entry
        // then has no owner and is deleted here.
        const int32_t before = m_entries.count();
        m_entries.add(entry);
        if (m_entries.count() == before) {
            delete entry;
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CPluginInfoList_initChilds_NoMemory Out of memory.");
        }
    }
    if (m_entries.count() == 0)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CPluginInfoList_initChilds_NoPlugins No plugins on the plugin info list.");
    // The index starts at -1, so this first step lands on entry 0 and fills the attributes.
    if (CError* e = step(1)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CPluginInfoList::onSelNext()
{
    if (CError* e = step(1)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CPluginInfoList::onSelPrev()
{
    if (CError* e = step(-1)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CPluginInfoList::step(int32_t delta)
{
    const int32_t count = m_entries.count();
    // With no entries the wrap below would settle on index 0 and read past the end of the array.
    if (count == 0) return nullptr;
    m_index += delta;
    // With three entries, a step of -1 from 0 gives -1 and wraps to 2, and a step of 1 from 2
    // gives 3 and wraps to 0. A larger step past an end also lands on the opposite end, not on a
    // remainder.
    if (m_index < 0) m_index = count - 1;
    if (m_index >= count) m_index = 0;
    const CEntry* entry = m_entries[m_index];
    if (CError* e = setAttr(CString("current-text"), entry->text, true)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttr(CString("current-title"), entry->title, true)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttr(CString("current-url"), entry->url, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
