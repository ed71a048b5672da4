/*
 * Handles pointer entry by letting the base frame act first, then flipping "placement"; a value
 * other than "bottom" becomes "bottom".
 */
#include "UI/Controls/CStatusLineController.h"

namespace qel {

CError* CStatusLineController::onMouseEnter()
{
    if (CError* e = CFrame::onMouseEnter()) return QEL_PASS(e, getFullName());
    const bool atBottom = getAttrString("placement") == "bottom";
    if (CError* e = setAttr(CString("placement"), CString(atBottom ? "top" : "bottom"), true))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
