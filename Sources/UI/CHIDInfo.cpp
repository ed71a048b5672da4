#include "UI/CHIDInfo.h"

#include "Core/CAttrMap.h"

namespace qel {

void CHIDInfo::readSystemState(bool readPosition, bool setOrigin)
{
    double x = cursorX, y = cursorY;
    int32_t buttons = 0, modifiers = 0;
    if (!s_pointerProc || !s_pointerProc(&x, &y, &buttons, &modifiers)) return;
    if (readPosition) {
        cursorX = x;
        cursorY = y;
    }
    isAlt = (modifiers & kAlt) != 0;
    isCtrl = (modifiers & kCtrl) != 0;
    isShift = (modifiers & kShift) != 0;
    isButtonL = (buttons & 1) != 0;
    isButtonR = (buttons & 2) != 0;
    if (readPosition && setOrigin) {
        originX = cursorX;
        originY = cursorY;
    }
}

void CHIDInfo::setFromEvent(const CAttrMap& params, bool positionOnly)
{
    cursorX = params.getDouble("x");
    cursorY = params.getDouble("y");
    if (!positionOnly) {
        isButtonL = params.getBool("is-button-l");
        isButtonR = params.getBool("is-button-r");
        setModifiersFromEvent(params);
    }
    originX = cursorX;
    originY = cursorY;
}

void CHIDInfo::setModifiersFromEvent(const CAttrMap& params)
{
    isAlt = params.getBool("is-alt");
    isCtrl = params.getBool("is-ctrl");
    isShift = params.getBool("is-shift");
}

void CHIDInfo::addListener(CHIDInfoUpdateHandler* listener)
{
    if (listener && listeners.indexOf(listener) < 0) listeners.append(listener);
}

void CHIDInfo::removeListener(CHIDInfoUpdateHandler* listener)
{
    const int i = listeners.indexOf(listener);
    if (i >= 0) listeners.removeAt(i);
}

}  // namespace qel
