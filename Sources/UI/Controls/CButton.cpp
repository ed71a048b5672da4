/*
 * Turns mouse, key, wheel and popup input into named commands and events, and keeps the button's
 * look in step with them. The press and release paths share m_pressed, which a popup opening in
 * the middle of a press clears again. The active state travels both ways between the "is-active"
 * attribute and a UI parameter, with setActive as the common end. A choice from the item list is
 * never stored here: it is raised as a "popup-result" event. Picture buttons replace the frame's
 * drawing with one aligned image, placed on area updates and prepared before each draw.
 */
#include "UI/Controls/CButton.h"

#include "Core/CSharedAttribute.h"
#include "UI/CDynListObject.h"
#include "UI/CDynListValueList.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// The text a list shows for "nothing chosen".
constexpr const char* kUndefinedTitle = "---";

}  // namespace

CButton::CButton() = default;

CButton::~CButton()
{
    m_sharedAttribute.reset();
    m_itemList.reset();
    m_globalSettings.reset();
}

void CButton::registerHandlers(CClassInfo* info)
{
    CFrame::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "image-set-index", CButton, attrImageSetIndex);
    QEL_VIEW_ATTR_HANDLER(info, "is-active", CButton, attrIsActive);
    QEL_VIEW_ATTR_HANDLER(info, "is-item-list-empty", CButton, attrIsItemListEmpty);
    QEL_VIEW_ATTR_HANDLER(info, "is-temp-pushed", CButton, attrIsTempPushed);
    QEL_VIEW_ATTR_HANDLER(info, "selected-item", CButton, attrSelectedItem);
    QEL_VIEW_ATTR_HANDLER(info, "title", CButton, attrTitle);
    QEL_VIEW_ATTR_HANDLER(info, "ui-style-shadow-hidden", CButton, attrUiStyleShadowHidden);
    QEL_VIEW_EVENT_HANDLER(info, "item-list-updated", CButton, onItemListUpdated);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "popup-toggle-check-press", CButton, onPopupToggleCheckPress);
    QEL_VIEW_EVENT_HANDLER(info, "popup-toggle-check-release", CButton, onPopupToggleCheckRelease);
    QEL_VIEW_EVENT_HANDLER(info, "shared-attr-toggle", CButton, onSharedAttrToggle);
}

// ---- Set-up --------------------------------------------------------------------------------

CError* CButton::init()
{
    if (CError* e = CFrame::init()) return QEL_PASS(e, getFullName());
    m_sharedAttribute.init(this, CString(), CString(), nullptr, CString("shared-attribute"));
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.required = true;
    // The slot number is kept to find the parameter later and to recognise its updates in
    // onIndexedUIParamUpdate.
    m_activitySlot = addUIParam(CString(".ui-param-activity"), false);

    // The handlers below test these copies, not the attributes they are read from.
    m_isMouseWheelDisabled = getAttrBool("is-mouse-wheel-disabled");
    m_isPicture = getAttrBool("is-picture");
    m_isXButtonAllowed = getAttrBool("is-x-button-allowed");
    if (m_isPicture) {
        const CString& h = getAttrString("pic-alignment-h");
        const CString& v = getAttrString("pic-alignment-v");
        // -1 stands for left or top, 0 for the centre and 1 for right or bottom; any text not
        // recognised counts as left or top.
        m_pictureAlignH = h == "center" ? 0 : (h == "right" ? 1 : -1);
        m_pictureAlignV = v == "center" ? 0 : (v == "bottom" ? 1 : -1);
    }
    m_isInverse = getAttrBool("is-inverse");
    m_isCheckbox = getAttrBool("is-checkbox");
    m_isRightClickAllowed = getAttrBool("is-right-click-allowed");

    if (CError* e = CDynListValueList::initDynListTarget(this, m_itemList, "item-list", CString("item-list-updated"), false))
        return QEL_PASS(e, getFullName());
    // Run once by hand, so that a list that is empty from the start disables the button without
    // waiting for an update event.
    if (CError* e = updateItemListState()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::initChilds()
{
    if (CError* e = CFrame::initChilds()) return QEL_PASS(e, getFullName());
    // The "active" look is shown when the value differs from the inverse flag. setActive does
    // nothing for an unchanged value, so an inverse button that starts inactive needs its look set
    // here.
    if (m_active != m_isInverse)
        if (CError* e = setState(CString("active"), true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CDynListObject* CButton::itemList() { return m_itemList.resolve(); }

// ---- Active, shadow and disabled states ----------------------------------------------------

CError* CButton::setActive(bool value, bool write)
{
    // The early return also stops the echo when a parameter written below reports its new value
    // back.
    if (value == m_active) return nullptr;
    m_active = value;
    if (CError* e = updateShadowState(m_pressed)) return QEL_PASS(e, getFullName());
    if (write) {
        if (CUIParam* param = slotParam(m_activitySlot)) {
            CUIParamValue v;
            v[0] = m_active ? 1.0 : 0.0;
            param->beginChange();
            CError* e = param->setValue(0, -1, v);
            // The change is closed before the error is looked at, so a failed setValue does not
            // leave it open.
            param->endChange();
            if (e) return QEL_PASS(e, getFullName());
        }
    }
    // Active and inverse cancel out: active with inverse, or inactive without it, clears the look.
    // Listeners are told only after the parameter and the look have changed.
    CError* e = m_active == m_isInverse ? unsetState(CString("active"), false) : setState(CString("active"), false);
    if (e) return QEL_PASS(e, getFullName());
    if (CError* sent = sendEvent(CString("state-changed"))) return QEL_PASS(sent, getFullName());
    return nullptr;
}

CError* CButton::attrIsActive(CAttrValue& value)
{
    // A change through the attribute is written to the parameter; one that comes from the
    // parameter passes false instead.
    if (CError* e = setActive(value.getBool(), true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onIndexedUIParamUpdate(const CUpdate& update)
{
    if (update.slot != m_activitySlot || !update.param) return nullptr;
    // The value is rounded first, so 0.4 is off and 0.7 is on.
    const bool on = roundHalfAway(update.param->getValue(0)[0]) != 0.0;
    if (on == m_active) return nullptr;
    // Stored without its handler, so the parameter's own value is not written back to it.
    if (CError* e = storeAttrInt(CString("is-active"), on ? 1 : 0, false)) return QEL_PASS(e, getFullName());
    if (CError* e = setActive(on, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::updateShadowState(bool pressed)
{
    // An active button looks held down and loses its shadow, but a ticked checkbox keeps it.
    // `pressed` is an argument because the pointer can leave during a press: the shadow then
    // returns while m_pressed stays true.
    const bool hidden = getAttrBool("ui-style-shadow-hidden") || pressed || (m_active && !m_isCheckbox);
    if (CError* e = setAttrInt(CString("is-shadow-hidden"), hidden ? 1 : 0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::attrUiStyleShadowHidden(CAttrValue&)
{
    if (CError* e = updateShadowState(m_pressed)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::updateDisabledState(bool isDisabled)
{
    CUIParam* activity = slotParam(m_activitySlot);
    // Any one of three reasons disables the button: an inactive parameter, the request passed in,
    // or an empty item list. The callers bring the request along so that no reason overrides
    // another.
    const bool disabled = (activity && !activity->isActive()) || isDisabled || getAttrBool("is-item-list-empty");
    if (CError* e = setDisabled(disabled)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::attrIsDisabled(CAttrValue& value)
{
    if (CError* e = updateDisabledState(value.getBool())) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::attrIsItemListEmpty(CAttrValue&)
{
    // The button's own request is read again, so filling the list does not enable a button that
    // was disabled by its attribute.
    if (CError* e = updateDisabledState(getAttrBool("is-disabled"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::attrIsTempPushed(CAttrValue& value)
{
    const bool on = value.getBool();
    // Kept apart from m_pressed: this look is switched by the attribute alone and has no part in a
    // press.
    if (on == m_isTempPushed) return nullptr;
    m_isTempPushed = on;
    CError* e = on ? setState(CString("temp-pushed"), false) : unsetState(CString("temp-pushed"), false);
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Mouse -----------------------------------------------------------------------------------

void CButton::runUserCommand(const char* event, CAttrMap* params)
{
    // A failing command is logged and shown but not returned, so press and releaseOrCancel still
    // finish their state changes.
    CError* e = runCommand(CString(event), params);
    if (!e) return;
    CError::print(e);
    showError(e, CString(), true);
}

CError* CButton::press(const char* event, CAttrMap* params)
{
    // Set before the command runs, since onPopupToggle clears it when that command opens a popup;
    // setting it afterwards would leave the button pushed under its popup.
    m_pressed = true;
    runUserCommand(event, params);
    // A command may have opened the button's popup, which takes the press.
    if (!m_pressed) return nullptr;
    if (CError* e = setState(CString("pushed"), false)) return QEL_PASS(e, getFullName());
    if (CError* e = onPushedChange(true)) return QEL_PASS(e, getFullName());
    if (CError* e = updateShadowState(true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::releaseOrCancel(const char* event, CAttrMap* params)
{
    // Unlike in press, the look is reset whatever the command did, so the button cannot stay
    // pushed.
    m_pressed = false;
    runUserCommand(event, params);
    if (CError* e = unsetState(CString("pushed"), false)) return QEL_PASS(e, getFullName());
    if (CError* e = onPushedChange(false)) return QEL_PASS(e, getFullName());
    if (CError* e = updateShadowState(false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onKeyPress(CAttrMap& params)
{
    const int32_t code = params.getInt("keycode", 0);
    // Return and space act as a complete click: press and release follow each other at once with
    // the same parameters, and other keys are ignored.
    if (code != CTextWrapper::kKeyReturn && code != ' ') return nullptr;
    // Through the virtual handlers, so that a subclass's click (the A/B swap) runs too.
    if (CError* e = onMousePress(params)) return QEL_PASS(e, getFullName());
    if (CError* e = onMouseRelease(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onMousePress(CAttrMap& params) { return press("mouse-press", &params); }
CError* CButton::onMouseRelease(CAttrMap& params) { return releaseOrCancel("mouse-release", &params); }
// A cancel resets the look like a release but runs its own command, so the release action is not
// triggered.
CError* CButton::onMouseCancel() { return releaseOrCancel("mouse-cancel", nullptr); }

CError* CButton::onMousePressR(CAttrMap& params)
{
    // The right button shares m_pressed and the pushed look with the left one. When it is not
    // allowed, neither state nor commands are touched.
    return m_isRightClickAllowed ? press("mouse-press-r", &params) : nullptr;
}

CError* CButton::onMouseReleaseR(CAttrMap& params)
{
    return m_isRightClickAllowed ? releaseOrCancel("mouse-release-r", &params) : nullptr;
}

CError* CButton::onMouseCancelR()
{
    return m_isRightClickAllowed ? releaseOrCancel("mouse-cancel-r", nullptr) : nullptr;
}

CError* CButton::onMouseEnterTop()
{
    if (isDisabledInTree()) return nullptr;
    // The pointer comes back during a press, so the pushed look that onMouseExitTop took away is
    // restored.
    if (m_pressed) {
        if (CError* e = setState(CString("hover pushed"), false)) return QEL_PASS(e, getFullName());
        if (CError* e = onPushedChange(true)) return QEL_PASS(e, getFullName());
        if (CError* e = updateShadowState(true)) return QEL_PASS(e, getFullName());
    } else if (CError* e = setState(CString("hover"), false)) {
        return QEL_PASS(e, getFullName());
    }
    // An error from this command goes to the caller, unlike those of the press and release
    // commands.
    if (CError* e = runCommand(CString("mouse-enter"), nullptr)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onMouseExitTop()
{
    if (isDisabledInTree()) return nullptr;
    // Only the look is released. m_pressed stays set until the release or cancel, so coming back
    // shows the button pushed again.
    if (m_pressed) {
        if (CError* e = unsetState(CString("hover pushed"), false)) return QEL_PASS(e, getFullName());
        if (CError* e = onPushedChange(false)) return QEL_PASS(e, getFullName());
        if (CError* e = updateShadowState(false)) return QEL_PASS(e, getFullName());
    } else if (CError* e = unsetState(CString("hover"), false)) {
        return QEL_PASS(e, getFullName());
    }
    if (CError* e = runCommand(CString("mouse-exit"), nullptr)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Called after the pushed look is set or cleared and before the shadow follows; a plain button has
// nothing to do here.
CError* CButton::onPushedChange(bool) { return nullptr; }

// ---- Item list, wheel and extra buttons ---------------------------------------------------------

CError* CButton::updateItemListState()
{
    // Stays false without a list, so a button that has none is not disabled for being empty.
    bool empty = false;
    if (CDynListObject* list = m_itemList.resolve()) {
        CStringArray entries;
        list->getItems(0, entries);
        // A list whose single entry is "---" offers no choice and counts as empty.
        empty = entries.count() == 0 || (entries.count() == 1 && entries[0].equalsCStr(kUndefinedTitle));
    }
    const CString& title = getAttrString("title");
    const bool undefined = title.equalsCStr(kUndefinedTitle) || title.equalsCStr("?");
    // A title of "---" or "?" marks the value as undefined even when the list has entries; an
    // empty list does so whatever the title says.
    if (CError* e = setAttrInt(CString("is-value-undefined"), undefined || empty ? 1 : 0)) return QEL_PASS(e, getFullName());
    // Setting this leads through attrIsItemListEmpty to the disabled state.
    if (CError* e = setAttrInt(CString("is-item-list-empty"), empty ? 1 : 0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::attrSelectedItem(CAttrValue&) { return updateItemListState(); }
CError* CButton::attrTitle(CAttrValue&) { return updateItemListState(); }
CError* CButton::onItemListUpdated() { return updateItemListState(); }

CError* CButton::stepSelectedItem(int32_t step, bool combine)
{
    CDynListObject* list = m_itemList.resolve();
    if (!list) return nullptr;
    CStringArray entries;
    list->getItems(0, entries);
    const int32_t current = getAttrInt("selected-item");
    int32_t n = current;
    bool accepted = false;
    // Looks at each entry at most once, wrapping at both ends; flagged entries and those that are
    // not normal items are passed over. With 4 entries, current 3 and step 1, the search tries 0,
    // then 1 if 0 is refused. An empty list gives no tries.
    for (int32_t tries = entries.count(); tries > 0 && !accepted;) {
        n += step;
        if (n < 0) n = entries.count() - 1;
        if (n >= entries.count()) n = 0;
        if (!CDynList::getCachedItemFlag(list, 0, n) && CDynList::isNormalItem(entries[n]))
            accepted = true;
        else
            --tries;
    }
    // Arriving back at the current entry means there is no other to choose, so no event is raised.
    if (!accepted || n == current) return nullptr;
    CAttrMap params;
    params.setInt("combine-changes", combine ? 1 : 0);
    params.setInt("index", n);
    params.setString("text", entries[n]);
    // The same event as in onPopupToggleCheckRelease, here also with the entry's text and whether
    // successive changes may be combined.
    if (CError* e = runEvent(CString("popup-result"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onMouseWheel(CAttrMap& params)
{
    if (m_isMouseWheelDisabled) return nullptr;
    // Without the settings object the wheel leaves lists alone, as the setting's default does.
    CGlobalSettings* settings = m_globalSettings.resolve();
    if (!settings || !settings->mouseWheelOnLists) return nullptr;
    CAttrMap xbutton;
    // The wheel is translated into an extra button: a negative delta becomes 1, which steps
    // forward in the list, and anything else becomes 2, which steps back. It therefore moves the
    // selection only where extra buttons are allowed.
    xbutton.setInt("xbutton", params.getDouble("delta") < 0.0 ? 1 : 2);
    if (CError* e = onMouseXButtonRelease(xbutton)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onMouseXButtonRelease(CAttrMap& params)
{
    if (m_isMouseWheelDisabled) return nullptr;
    // The command runs for any extra button, before the checks that limit stepping through the
    // list.
    if (CError* e = runCommand(CString("mouse-xbutton-release"), &params)) return QEL_PASS(e, getFullName());
    if (!m_isXButtonAllowed) return nullptr;
    const int32_t which = params.getInt("xbutton");
    if (which != 1 && which != 2) return nullptr;
    if (CError* e = stepSelectedItem(which == 1 ? 1 : -1, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Popups and shared attributes ------------------------------------------------------------

bool CButton::popupOpen() const
{
    const CString& popup = getLocalPopupWindow();
    // The stored name alone does not prove that a popup is open; its window must also be found.
    return !popup.isEmpty() && findObject(popup);
}

CError* CButton::onPopupToggleCheckPress(CAttrMap& params)
{
    if (CDynListObject* list = m_itemList.resolve()) {
        CStringArray entries;
        list->getItems(0, entries);
        // Lists of one or two entries get no popup: onPopupToggleCheckRelease switches them
        // directly. Without a list the popup is still toggled.
        if (entries.count() < 3) return nullptr;
    }
    if (popupOpen()) return nullptr;
    if (CError* e = runEvent(CString("popup-toggle"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onPopupToggleCheckRelease()
{
    CDynListObject* list = m_itemList.resolve();
    if (!list) return nullptr;
    CStringArray entries;
    list->getItems(0, entries);
    // The counterpart of the press check: longer lists were already served by their popup.
    if (entries.count() > 2 || entries.count() == 0) return nullptr;
    int32_t next = getAttrInt("selected-item") + 1;
    // With two entries and the second selected, 2 wraps to 0, so repeated clicks alternate between
    // them.
    if (next >= entries.count()) next = 0;
    if (!CDynList::isNormalItem(entries[next])) return nullptr;
    CAttrMap params;
    params.setInt("index", next);
    if (CError* e = runEvent(CString("popup-result"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onPopupToggle(CAttrMap& params)
{
    if (CError* e = CFrame::onPopupToggle(params)) return QEL_PASS(e, getFullName());
    // If no popup is open after the base class has handled the toggle, the press goes on as usual.
    if (!popupOpen()) return nullptr;
    // The button stays active while its popup is open; onPopupClosed takes that back.
    if (CError* e = setAttrInt(CString("is-active"), 1)) return QEL_PASS(e, getFullName());
    // Ends the press here, which also tells a press still waiting for its command not to set the
    // pushed look afterwards.
    m_pressed = false;
    if (CError* e = unsetState(CString("pushed"), false)) return QEL_PASS(e, getFullName());
    if (CError* e = onPushedChange(false)) return QEL_PASS(e, getFullName());
    if (CError* e = updateShadowState(false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onPopupClosed()
{
    if (CError* e = CFrame::onPopupClosed()) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrInt(CString("is-active"), 0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButton::onSharedAttrToggle()
{
    CSharedAttribute* shared = m_sharedAttribute.resolve();
    if (!shared) return nullptr;
    // The shared object names the attribute that holds its value; the name is narrowed because
    // getAttrBool is given a plain C string. The opposite value is then written as text.
    const CString name = shared->getAttrString("attribute");
    CString narrow;
    narrow.toNarrow(name);
    const bool on = shared->getAttrBool(narrow.cstr());
    if (CError* e = shared->setValue(CString(on ? "false" : "true"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Picture buttons -------------------------------------------------------------------------

CError* CButton::attrImageSetIndex(CAttrValue& value)
{
    m_imageSetIndex = value.getInt();
    // The index is kept for every button, but only a picture button draws from it.
    if (m_isPicture) invalidate();
    return nullptr;
}

CError* CButton::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CFrame::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    // The position is worked out when the area changes and kept, so draw can use it without
    // measuring again.
    if (m_isPicture) getAlignedImageCoords(m_imageSetIndex, true, m_pictureAlignH, m_pictureAlignV, 1, &m_pictureX, &m_pictureY);
    return nullptr;
}

bool CButton::prepareDraw()
{
    if (!m_isPicture) return CFrame::prepareDraw();
    // Prepares the image that draw then reads, so it has to come first.
    prepareImage(m_picture, m_imageSetIndex, true, false, nullptr, 1.0);
    return true;
}

void CButton::draw(CRenderJob& job)
{
    if (!m_isPicture) {
        CFrame::draw(job);
        return;
    }
    // An image without layers leaves nothing to draw.
    if (m_picture.layerCount > 0) drawPreparedImage(job, m_picture, m_pictureX, m_pictureY, 0, false, false);
}

CError* CButton::updateCompactSize()
{
    if (!m_isPicture) return nullptr;
    double w = 0.0, h = 0.0;
    getImageSize(m_imageSetIndex, true, &w, &h, false);
    // Fractions of the image size are cut off, so 24.8 gives a compact width of 24. Buttons
    // without a picture leave both sizes alone.
    if (CError* e = setAttrDouble(CString("compact-width"), double(int32_t(w)))) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrDouble(CString("compact-height"), double(int32_t(h)))) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
