// The push, toggle, check-box, picture and drop-down button ("ui:button-base"): a frame that
// shows "hover", "pushed", "temp-pushed" and "active", runs the commands bound to its mouse
// events, keeps "active" in step with a UI parameter, a shared attribute or its own
// attribute, and steps, toggles or pops up its item list. UI thread, except `draw`.
#pragma once

#include "Core/CTarget.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CFrame.h"

namespace qel {

class CDynListObject;
class CGlobalSettings;
class CSharedAttribute;

class CButton : public CFrame, public CUIParamUpdateHandler {
public:
    using CFrame::operator new;
    using CFrame::operator delete;

    CButton();
    ~CButton() override;

    CError* init() override;
    // An inverse button that is never set shows "active" from the start.
    CError* initChilds() override;
    CError* attrIsDisabled(CAttrValue& value) override;
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseEnterTop() override;
    CError* onMouseExitTop() override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMousePressR(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    CError* onMouseReleaseR(CAttrMap& params) override;
    CError* onMouseWheel(CAttrMap& params) override;
    CError* onMouseXButtonRelease(CAttrMap& params) override;
    // Enter or space on the focused button is its click: the window hands keys only to the
    // focused view, and a focusable button must do with them what a click does.
    CError* onKeyPress(CAttrMap& params) override;
    CError* onPopupClosed() override;
    CError* onPopupToggle(CAttrMap& params) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;
    CError* handlePostLayout() override { return updateCompactSize(); }

    virtual CError* attrImageSetIndex(CAttrValue& value);
    virtual CError* attrIsItemListEmpty(CAttrValue& value);
    virtual CError* attrIsActive(CAttrValue& value);
    virtual CError* attrIsTempPushed(CAttrValue& value);
    virtual CError* attrSelectedItem(CAttrValue& value);
    virtual CError* attrTitle(CAttrValue& value);
    virtual CError* attrUiStyleShadowHidden(CAttrValue& value);
    virtual CError* onItemListUpdated();
    virtual CError* onPopupToggleCheckPress(CAttrMap& params);
    virtual CError* onPopupToggleCheckRelease();
    virtual CError* onSharedAttrToggle();
    CError* onIndexedUIParamUpdate(const CUpdate& update) override;
    // A picture button's compact size is its picture's unscaled size.
    virtual CError* updateCompactSize();
    // Reports the next normal entry of the item list `step` entries on as a "popup-result".
    virtual CError* stepSelectedItem(int32_t step, bool combine);
    // Run with true when the button starts to look pushed, with false when it stops.
    virtual CError* onPushedChange(bool pushed);

    static void registerHandlers(CClassInfo* info);

    bool isActive() const { return m_active; }
    bool isPressed() const { return m_pressed; }
    bool isPicture() const { return m_isPicture; }
    int32_t getPictureX() const { return m_pictureX; }
    int32_t getPictureY() const { return m_pictureY; }
    int32_t activitySlot() const { return m_activitySlot; }
    // The bound item list, or its dynamic-list face of a value list; null when none is.
    CDynListObject* itemList();

protected:
    CError* setActive(bool value, bool write);
    CError* updateShadowState(bool pressed);
    CError* updateDisabledState(bool isDisabled);
    CError* updateItemListState();

private:
    // The user's press, release or cancel: the commands of `event`, then the pushed look.
    CError* press(const char* event, CAttrMap* params);
    CError* releaseOrCancel(const char* event, CAttrMap* params);
    // A bound command that fails is shown to the user in the error window, not only logged,
    // and the gesture goes on: a button must not stay pushed because its action failed.
    void runUserCommand(const char* event, CAttrMap* params);
    bool popupOpen() const;

    CTarget<CGlobalSettings*> m_globalSettings;
    CPreparedImageLayers m_picture;
    int32_t m_pictureAlignH = -1;
    int32_t m_pictureAlignV = -1;
    int32_t m_imageSetIndex = 0;
    bool m_active = false;
    bool m_isInverse = false;
    bool m_isCheckbox = false;
    bool m_isMouseWheelDisabled = false;
    bool m_isPicture = false;
    bool m_pressed = false;
    bool m_isRightClickAllowed = false;
    bool m_isTempPushed = false;
    bool m_isXButtonAllowed = false;
    CTarget<CDynListObject*> m_itemList;
    int32_t m_pictureX = 0;
    int32_t m_pictureY = 0;
    CTarget<CSharedAttribute*> m_sharedAttribute;
    int32_t m_activitySlot = -1;
};

}  // namespace qel
