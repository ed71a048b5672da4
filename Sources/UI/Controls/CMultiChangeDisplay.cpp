/*
 * Keeps a set of marker views in step with the active channel groups and places the panel over its
 * owner. show() switches the view state and the controller's group editing together, and
 * updateItems() does nothing until that has succeeded. An update collects labels and values into
 * two parallel arrays, matches the number of markers to them, fills the markers by index and then
 * positions the panel from the measured rectangles.
 */
#include "UI/Controls/CMultiChangeDisplay.h"

#include "Core/CAttrValue.h"
#include "Core/CStringArray.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

CMultiChangeDisplay::~CMultiChangeDisplay()
{
    m_owner.reset();
    m_controller.reset();
}

void CMultiChangeDisplay::registerHandlers(CClassInfo* info)
{
    CFrame::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "element", CMultiChangeDisplay, attrElement);
}

CError* CMultiChangeDisplay::init()
{
    if (CError* e = CFrame::init()) return QEL_PASS(e, getFullName());
    m_element = getAttrInt("element");
    m_shown = false;
    m_offsetY = getAttrDouble("offset-y");
    m_owner.init(this, CString(), CString(), nullptr, CString("owner-path"));
    m_owner.required = true;
    m_controller.init(this, CString(), CString(), nullptr, CString("ui-param-controller-path"));
    m_controller.required = true;
    return nullptr;
}

CError* CMultiChangeDisplay::attrOffsetY(CAttrValue& value)
{
    m_offsetY = value.getDouble();
    return nullptr;
}

CError* CMultiChangeDisplay::attrElement(CAttrValue& value)
{
    m_element = value.getInt();
    return nullptr;
}

CError* CMultiChangeDisplay::show(bool visible)
{
    CUIParamController* controller = m_controller.resolve();
    // A call that asks for the current state is ignored. m_shown changes only after the state call
    // that can fail, so a failed call can be repeated.
    if (!controller || visible == m_shown) return nullptr;
    if (visible) {
        if (CError* e = setState(CString("show"), false)) return QEL_PASS(e, getFullName());
    } else {
        if (CError* e = unsetState(CString("show"), false)) return QEL_PASS(e, getFullName());
    }
    controller->setMultiGroupEdit(visible);
    m_shown = visible;
    return nullptr;
}

CError* CMultiChangeDisplay::collectItems(CStringArray& labels, CStringArray& values)
{
    // Both arrays are emptied first and then grow in pairs, so labels[i] belongs with values[i].
    // Without a controller or parameter they stay empty and the call still succeeds.
    labels.clear();
    values.clear();
    CUIParamController* controller = m_controller.resolve();
    CUIParam* param = controller ? controller->getUIParam() : nullptr;
    if (!param) return nullptr;
    CValueList* list = nullptr;
    if (CError* e = findObjectByAttr(&list, CString("active-audio-groups"), true)) return QEL_PASS(e, getFullName());
    for (int32_t i = 0; i < list->count(); ++i) {
        CStringArray parts;
        list->entries()[i].split(';', parts, false, true);
        // An entry is a label and a group number counted from one: "Bass;3" gives the label "Bass"
        // and reads the value at group index 2. Entries that do not split into two parts are
        // skipped.
        if (parts.count() != 2) continue;
        labels.add(parts[0]);
        CString text;
        param->getValueText(m_element, text, 0, parts[1].toInt(0) - 1, 0);
        values.add(text);
    }
    return nullptr;
}

CError* CMultiChangeDisplay::updateItems()
{
    CView* owner = m_owner.resolve();
    if (!m_shown || !owner) return nullptr;
    CStringArray labels, values;
    if (CError* e = collectItems(labels, values)) return QEL_PASS(e, getFullName());
    const int32_t n = labels.count();
    CView* items = nullptr;
    if (CError* e = findObjectChecked(&items, CString(".items"))) return QEL_PASS(e, getFullName());
    // Existing markers are reused: with 2 markers and 5 groups, this adds 3.
    while (items->childCount() < n) {
        CView* marker = nullptr;
        if (CError* e = items->createChild(&marker, getAttrString("multichange-item-tag"), CString("item"), true, nullptr,
                                           nullptr)) {
            // The marker can be set even though creation failed, so it is released before the
            // error is passed on.
            if (marker) marker->release();
            return QEL_PASS(e, getFullName());
        }
    }
    // Walks down from the end, so the indices still to visit stay valid if a marker leaves the
    // list.
    for (int32_t i = items->childCount() - 1; i >= n; --i) {
        CObject* surplus = items->childAt(i);
        if (CError* e = surplus->setAttrInt(CString("is-hidden"), 1)) return QEL_PASS(e, getFullName());
        surplus->releaseBridged();
    }
    for (int32_t i = 0; i < n; ++i) {
        CObject* marker = items->childAt(i);
        if (CError* e = marker->setAttr(CString("group-name"), labels[i], true)) return QEL_PASS(e, getFullName());
        if (CError* e = marker->setAttr(CString("value"), values[i], true)) return QEL_PASS(e, getFullName());
    }
    if (CError* e = updateViewArea()) return QEL_PASS(e, getFullName());

    CViewArea* area = getArea();
    CView* root = getRootViewAsView();
    if (!area || !root) return nullptr;
    const double ownerX = owner->getTotalRect().x, ownerW = owner->getTotalRect().width;
    const double w = getTotalRect().width, rootW = root->getTotalRect().width;
    // Positions are relative to the owner. With the panel 100 wide, the owner 40 wide and the root
    // 800 wide, centring gives -30. An owner at x 20 raises that to -20, the root's left edge; one
    // at x 760 lowers it to -60, so the panel ends at 800.
    double left = (ownerW - w) / 2.0;
    if (left < -ownerX) left = -ownerX;
    if (left > rootW - w - ownerX) left = rootW - w - ownerX;
    area->setOuterBorderLeft(left);
    area->setOuterBorderTop(m_offsetY * area->getTotalScale());
    return nullptr;
}

}  // namespace qel
