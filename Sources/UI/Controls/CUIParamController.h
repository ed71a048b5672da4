// The edit engine through which knobs, readouts and sliders change a UI parameter
// ("ui:ui-param-controller"): turns drags, wheel notches, absolute values, scaling and resets
// into normalized writes of a range of elements, across every active channel group when asked,
// each gesture one undo step, with writes held back to a set rate when wanted. An invisible,
// click-through child view of the control. User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/CUIParamUndoGroup.h"
#include "UI/CView.h"

namespace qel {

class CAudioInterfaceClient;
class CControlSurfaceExtern;
class CGlobalSettings;
class CUIParam;

class CUIParamController : public CView {
public:
    enum Mode : int32_t { kScale = 0, kShift = 1, kAbsolute = 2 };

    CUIParamController();
    ~CUIParamController() override;

    CError* init() override;
    void uninit() override;

    virtual CError* attrUpdateFps(CAttrValue& value);
    virtual CError* onAdvanceScale(CAttrMap& params);
    virtual CError* onAdvanceShift(CAttrMap& params);
    virtual CError* onFinishScale();
    virtual CError* onFinishShift();
    virtual CError* onScale(CAttrMap& params);
    virtual CError* onStartScale(CAttrMap& params);
    virtual CError* onStartShift(CAttrMap& params);
    // Writes the held-back values (the update timer's "tick").
    virtual CError* onUpdateTimer();

    static void registerHandlers(CClassInfo* info);

    // ---- The owning control's gestures (first or count -1: every element) ----------------
    void beginEdit(int32_t mode, int32_t first, int32_t count, CUIParamController* master, bool useGivenAxis,
                   bool vertical);
    void dragEdit(bool fine, bool invert, bool stopAtEnds);
    void setEditValue(double value);
    void stepValue(int32_t first, int32_t count, bool fine, double delta);
    void endEdit();
    void resetElements(int32_t first, int32_t count);
    void addLinkedParam(CUIParam* param);
    void scaleElements(int32_t first, int32_t count, double factor);
    // 0 or less writes at once (and removes the update timer).
    CError* setUpdateFps(int32_t fps);

    void setMultiGroupEdit(bool on) { m_multiGroupEdit = on; }
    bool isMultiGroupEdit() const { return m_multiGroupEdit; }
    CUIParam* getUIParam();
    bool isDragging() const { return m_dragTracker.isActive(); }
    void setDragFactor(double factor) { m_dragFactor = factor; }
    void offsetDragOrigin(double dx, double dy) { m_dragTracker.offsetOrigin(dx, dy); }
    double getSensitivity() const { return m_sensitivity; }

    // The default element count: the count parameter's value, else the UI parameter's elements.
    int32_t getElementCount();
    double getElementNormalizedValue(int32_t element);
    double getElementValue(int32_t element);

    bool isEditActive() const { return m_editActive; }
    bool isChangeGroupOpen() const { return m_changeGroupOpen; }
    int32_t getEditMode() const { return m_editMode; }
    double getCenterValue();
    const CIntArray& activeGroups() const { return m_activeGroups; }
    CObject* updateTimer() const { return m_updateTimer; }
    const CDragInfo& dragTracker() const { return m_dragTracker; }
    double dragFactor() const { return m_dragFactor; }

private:
    void resolveLinks();
    void collectActiveGroups();
    void openChangeGroup();
    // Element `element` of the current group gets `value` in the edited component; other
    // active groups move by the same amount.
    void setElementValue(int32_t element, double value);
    double editedValue(int32_t element, int32_t group = -1);
    // The range of elements an edit covers: -1 for either means all.
    void defaultRange(int32_t& first, int32_t& count);
    void logError(CError* error);

    double m_centerValue = 0.5;
    int32_t m_editMode = kShift;
    CControlSurfaceExtern* m_controlSurface = nullptr;
    CMap<int32_t, double> m_pendingValues;
    CDragInfo m_dragTracker;
    double m_dragFactor = 0.0;
    CArray<double, 8> m_startValues;
    int32_t m_firstElement = 0;
    CTarget<CUIParamController*> m_forcedMaster;
    CTarget<CGlobalSettings*> m_globalSettings;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isAxisZero = false;
    bool m_changeGroupOpen = false;
    bool m_editActive = false;
    bool m_isRelative = true;
    bool m_multiGroupEdit = false;
    bool m_isParamMinMaxEnabled = false;
    bool m_useSecondComponent = false;
    bool m_useFirstElementReset = false;
    bool m_isVertical = true;
    CUIParamController* m_master = nullptr;
    CIntArray m_activeGroups;
    CUIParamUndoGroup m_undoGroup;
    CObject* m_scaleReadout = nullptr;
    double m_sensitivity = 1.0;
    CUIParam* m_uiParam = nullptr;
    CUIParam* m_uiParamCount = nullptr;
    CObject* m_updateTimer = nullptr;
};

}  // namespace qel
