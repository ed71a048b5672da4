/*
 * Checks the owner and slot number of a colour-slot child, then hands its palette name to the
 * view's colour table, which looks it up at its next resolve.
 */
#include "UI/CViewColorSlot.h"

#include "UI/CView.h"
#include "UI/CViewColors.h"

namespace qel {

CError* CViewColorSlot::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    auto* view = dynamic_cast<CView*>(owner());
    if (!view) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewColorSlot_init_InvalidParent Parent object is not a view.");
    m_view = view;
    const int32_t slot = getAttrInt("slot-index");
    // There is nothing before slot 0 to write to.
    if (slot < 0)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewColorSlot_init_NegativeSlotIndex Invalid slot-index %1: slots start at 0.",
                         CString::fromInt(slot));
    // A leading slash makes the table skip its own path: "accent" becomes "/accent" and is looked
    // up as plain "accent".
    CString name(getAttrBool("is-color-abs-path") ? "/" : "");
    name.append(getAttrString("color"));
    if (CViewColors* colors = view->getColors()) colors->setSlotPath(slot, name);
    return nullptr;
}

}  // namespace qel
