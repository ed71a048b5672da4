// The object through which a control reads and edits one value ("ui:ui-param"): an element
// run of a bridged audio parameter in a fixed or selected channel group, a shared attribute,
// or a simple number of its own. Converts between plain, normalized, display and text forms,
// opens undo steps only when something is written, defers updates while a control drags, and
// hands every change to its owner, a CUIParamUpdateHandler. User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "UI/CUIParamValueArray.h"

namespace qel {

class CByteBuffer;
class CParamBridge;
class CParamGroupSelector;
class CSharedAttribute;
class CUIParamUpdateHandler;

class CUIParam : public CObject {
public:
    CUIParam();
    ~CUIParam() override;

    CError* init() override;
    CError* initChilds() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    virtual CError* attrBridge(CAttrValue& value);
    virtual CError* attrElement(CAttrValue& value);
    virtual CError* attrSharedAttributeValue(CAttrValue& value);
    virtual CError* onGroupChange(CAttrMap& params);
    virtual CError* onParamChange(CAttrMap& params);

    // ---- Reading: elements are relative to the element offset, a negative group is the
    // current group. While inactive the value readers answer zeros or empty text.
    bool isActive();
    CUIParamValue getNormalizedValue(int32_t element, int32_t group = -1);
    CUIParamValue getValue(int32_t element, int32_t group = -1);
    void getValueText(int32_t element, CString& out, int32_t mode = 0, int32_t group = -1, int32_t component = 0);
    int32_t getElementCount(int32_t group = -1);
    int32_t getValueCount();
    double getMinValue(int32_t component);
    double getMaxValue(int32_t component);
    // Null while inactive, for an element beyond the group and for other sources.
    const CByteBuffer* getRawValue(int32_t element, int32_t component);
    double getDefaultNormalized(int32_t element, int32_t component) const;
    double getDefaultValue(int32_t element, int32_t component) const;
    CString getDefaultValueText(int32_t element, int32_t component, int32_t mode) const;
    double normalizedToDisplay(int32_t component, double normalized) const;
    double displayToNormalized(int32_t component, double display) const;

    // ---- Writing: only while active. A shared or simple source writes component 0 through
    // `setSimpleValue`, whose range maps a normalized value, so `setValue` takes a normalized
    // value there too. What that write reports is returned; bridged edits report nothing, but
    // typed text the parameter cannot read (`setValueText`).
    CError* setNormalizedValue(int32_t element, int32_t group, const CUIParamValue& value);
    CError* setValue(int32_t element, int32_t group, const CUIParamValue& value);
    CError* setNormalizedRows(int32_t first, int32_t count, const CUIParamValueArray& rows, bool replacing,
                              int32_t group = -1);
    CError* setValueText(int32_t element, const CString& text, int32_t component = 0);
    void setRawValue(int32_t element, int32_t component, const CByteBuffer& block);
    CError* resetToDefault(int32_t element, bool createUndo, bool useFirstElement, int32_t group = -1,
                           int32_t undoId = -1);
    // Copies all elements between the current group and another as one undo step.
    void copyToGroup(int32_t group);
    void copyFromGroup(int32_t group);
    CError* setSimpleValue(double value);
    CError* setStringValue(const CString& text);

    // ---- Edits: the undo step is created by the first write after the outermost
    // `beginChange` and submitted by the matching `endChange`.
    void beginChange(bool mergeable = false, int32_t mergeId = -1, const CIntArray* groups = nullptr,
                     bool noUndo = false);
    void endChange(bool skipSubmit = false);
    void deferUpdates();
    CError* flushDeferredUpdates();

    // ---- State ------------------------------------------------------------------------------
    CParamBridge* bridge() const { return m_bridge; }
    CParamGroupSelector* groupSelector() const { return m_groupSelector; }
    CSharedAttribute* sharedAttribute() const { return m_sharedAttribute; }
    CUIParamUpdateHandler* handler() const { return m_handler; }
    int32_t elementOffset() const { return m_elementOffset; }
    int32_t group() const { return m_group; }
    bool isSimple() const { return m_simple; }
    bool isDeferring() const { return m_deferring; }
    bool isUndoOpen() const { return m_undoOpen; }
    const CString& textValue() const { return m_textValue; }

private:
    bool isShared() const { return m_sharedAttribute != nullptr; }
    int32_t groupOf(int32_t group) const { return group < 0 ? m_group : group; }
    // Bridged or shared: false for a UI parameter that names neither and is not simple.
    bool computeActive() const;
    // The text value as a number, normalized by the simple range for a simple source.
    double textNumber() const;
    double normalizeSimple(double v) const;
    // Opens the pending edit's undo step on the bridge (when bridged and active) and clears it.
    void takePendingEdit();
    void clearPendingEdit();
    CError* deliver(int32_t first, int32_t count);
    CError* findBridge(CParamBridge** out);
    CError* copyGroup(int32_t source, int32_t destination);

    CParamBridge* m_bridge = nullptr;
    int32_t m_elementOffset = 0;
    int32_t m_group = 0;
    CParamGroupSelector* m_groupSelector = nullptr;
    CMap<int32_t, bool> m_deferred;  // -1: everything
    bool m_active = false;
    bool m_undoOpen = false;
    bool m_deferring = false;
    bool m_simple = false;
    bool m_updateOnAnyGroup = false;
    bool m_editPending = false;
    bool m_pendingMergeable = false;
    bool m_pendingNoUndo = false;
    int32_t m_pendingMergeId = -1;
    CIntArray m_pendingGroups;
    CUIParamUpdateHandler* m_handler = nullptr;
    CSharedAttribute* m_sharedAttribute = nullptr;
    CString m_textValue;
    double m_simpleMin = 0.0;
    double m_simpleMax = 1.0;
    int32_t m_depth = 0;
};

}  // namespace qel
