/*
 * Ties the row's mark to "value" and stores a clicked rate in a shared attribute. A change of
 * "value" runs updateActiveFromValue(), which looks for the matching title and sets
 * "active-button"; the base handler for that attribute calls setActiveButton() with byUser false,
 * so nothing is written back.
 */
#include "UI/Controls/CSelectorFPS.h"

#include "Core/CSharedAttribute.h"

namespace qel {

CSelectorFPS::~CSelectorFPS() { m_sharedAttribute.reset(); }

void CSelectorFPS::registerHandlers(CClassInfo* info)
{
    CSelector::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "value", CSelectorFPS, attrValue);
}

CError* CSelectorFPS::initChilds()
{
    if (CError* e = CSelector::initChilds()) return QEL_PASS(e, getFullName());
    m_sharedAttribute.init(this, CString(), CString(), nullptr, CString("shared-attribute"));
    // Needs the buttons that the base initChilds() has just built, as it searches their titles.
    if (CError* e = updateActiveFromValue()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorFPS::attrValue(CAttrValue&)
{
    if (CError* e = updateActiveFromValue()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorFPS::updateActiveFromValue()
{
    const int32_t value = getAttrInt("value");
    int32_t found = -1;
    for (int32_t i = 0; i < buttonCount() && found < 0; ++i)
        if (button(i)->getAttrString("title").toInt(0) == value) found = i;
    if (CError* e = setAttrInt(CString("active-button"), found)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorFPS::setActiveButton(int32_t index, bool byUser)
{
    const int32_t before = m_activeIndex;
    if (CError* e = CSelector::setActiveButton(index, byUser)) return QEL_PASS(e, getFullName());
    // Only a click that moves the mark goes on to the shared attribute; clicking the marked button
    // again stores nothing.
    if (m_activeIndex == before || !byUser) return nullptr;
    CSharedAttribute* shared = m_sharedAttribute.resolve();
    if (!shared || index < 0 || index >= buttonCount()) return nullptr;
    if (CError* e = shared->setValue(button(index)->getAttrString("title"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
