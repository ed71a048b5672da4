#include "UI/CView.h"

#include "Core/CStringArray.h"
#include "UI/CDynamicPalette.h"
#include "UI/CViewColors.h"
#include "UI/CWindowSharedData.h"

namespace qel {

CView::~CView()
{
    delete m_colors;
}

CError* CView::init()
{
    if (CError* e = CViewBaseCtlEvents::init()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_windowSharedData, "ui.window-shared-data")) return QEL_PASS(e, getFullName());

    delete m_colors;
    m_colors = new CViewColors(getFullName());
    if (!m_colors) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CView_init_NoMemory Out of memory creating the view's colour table.");
    const CString& disabled = getAttrString("disabled-color");
    if (!disabled.isEmpty()) m_colors->setDisabledNames(disabled);

    auto* root = dynamic_cast<CView*>(getRootView());
    if (!root) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CView_init_NoRootView Unable to find root view.");
    if (root == this) {
        CDynamicPalette* palette = nullptr;
        if (CError* e = findObjectChecked(&palette, "ui.palette")) return QEL_PASS(e, getFullName());
        m_colors->setPalette(palette);
    }
    m_colors->setRootColors(root->m_colors);
    m_colors->setColorPath("Panel");
    const CViewStateData* states = getStateData();
    m_colors->selectState(states ? states->current.colorState : CString::empty());
    const CString& slots = getAttrString("color-slots");
    if (!slots.isEmpty()) {
        CStringArray paths;
        slots.split('|', paths, false, true);
        for (int i = 0; i < paths.count(); ++i) m_colors->setSlotPath(i, paths[i] == "." ? CString() : paths[i]);
    }
    return nullptr;
}

void CView::detach()
{
    delete m_colors;
    m_colors = nullptr;
    CViewBaseCtlEvents::detach();
}

void CView::invalidateChild(const CViewRect&, CViewBasePlacement*) {}

CError* CView::updateMouseOver()
{
    if (CError* e = updateViewArea()) return QEL_PASS(e, getFullName());
    return nullptr;
}

double CView::getCurrentTime()
{
    return m_windowSharedData ? m_windowSharedData->getCurrentTime() : 0.0;
}

CError* CView::attrColor(CAttrValue& value)
{
    if (m_colors) m_colors->setColorPath(value.getString());
    invalidate();
    return nullptr;
}

void CView::registerHandlers(CClassInfo* info)
{
    CViewBaseCtlEvents::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "color", CView, attrColor);
}

}  // namespace qel
