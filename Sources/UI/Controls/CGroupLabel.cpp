/*
 * Turns the entries of a bound value list into a title string, once at start and again at each
 * change event.
 */
#include "UI/Controls/CGroupLabel.h"

#include "UI/CValueList.h"

namespace qel {

CGroupLabel::~CGroupLabel() { m_routingList.reset(); }

void CGroupLabel::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "audio-routing-change", CGroupLabel, updateLabel);
}

CError* CGroupLabel::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_routingList.init(this, CString(), CString(), nullptr, CString("audio-routing-labels"));
    m_routingList.required = true;
    m_routingList.listenEvent(CString("values-changed"), CString("audio-routing-change"));
    // Sets the first title at once, without waiting for a change event.
    if (CError* e = updateLabel()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CGroupLabel::updateLabel()
{
    CValueList* list = m_routingList.resolve();
    // Without a list the title keeps its last value; an empty list gives `kNoChannels` instead.
    if (!list) return nullptr;
    CString title(kNoChannels);
    if (list->count() > 0) joinStrings(title, list->labels(), ", ");
    if (CError* e = setAttr(CString("title"), title, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
