// The editor's mirror of one audio parameter ("ui:param-bridge"): follows it through the
// interface client, keeps its description and values per group, converts with its
// converters, sends clamped edits and resets tagged with undo steps it titles, and raises
// "param-change" on every change. User-interface thread only.
#pragma once

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CParamInterfaceParamListener.h"
#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamValueArray.h"

namespace qel {

class CAudioInterfaceClient;
class CAudioParamChange;
class CAudioParamData;
class CByteBuffer;

class CParamBridge : public CObject, public CParamInterfaceParamListener {
public:
    using CObject::operator new;
    using CObject::operator delete;

    CParamBridge();
    ~CParamBridge() override;

    CError* init() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    virtual CError* attrParam(CAttrValue& value);
    virtual CError* onReset(CAttrMap& params);
    CError* onParamInfo(CInputStream& stream) override;
    void onParamData(const CAudioParamChange& change) override;

    // ---- Conversions (0 without a description) --------------------------------------------
    double toPlain(int32_t component, double normalized) const;
    double toNormalized(int32_t component, double plain) const;
    double toDisplay(int32_t component, double normalized) const;
    double fromDisplay(int32_t component, double display) const;
    // The converter's clamping parse.
    double parseText(const CString& text, int32_t component) const;
    void formatPlain(CString& out, int32_t component, int32_t mode, double plain) const;
    void formatNormalized(CString& out, int32_t component, int32_t mode, double normalized) const;

    // ---- Reading (single-group parameters always read group 0; a value the mirror does not
    // hold reads as its default). `out` receives min(element size, 4) components, the rest 0.
    void getNormalizedValues(int32_t group, int32_t element, CUIParamValue& out) const;
    void getValues(int32_t group, int32_t element, CUIParamValue& out) const;
    void getValueText(int32_t group, int32_t element, int32_t component, CString& out, int32_t mode) const;
    const CByteBuffer& getRawValue(int32_t group, int32_t element, int32_t component) const;
    double getDefaultNormalized(int32_t element, int32_t component) const;
    double getDefaultValue(int32_t element, int32_t component) const;
    int32_t getElementCount(int32_t group) const;

    // ---- Editing ----------------------------------------------------------------------------
    // Sends `count` elements of plain values (count x element size) from `first`; a write
    // beyond the group's end carries the defaults of the elements in between.
    void setValues(int32_t group, int32_t first, int32_t count, const double* values, bool replacing, bool applyLocally);
    // Components of `values` beyond the element size are ignored, missing ones keep their
    // current value.
    void setPlainValues(int32_t group, int32_t element, const CUIParamValue& values);
    void setNormalizedValues(int32_t group, int32_t element, const CUIParamValue& normalized);
    void setNormalizedRows(int32_t group, int32_t first, int32_t count, const CUIParamValueArray& rows, bool replacing);
    // Text as a user types it (the converter's typed reading: units, names); text it cannot
    // read changes nothing and is refused with a message saying what it takes.
    CError* setValueText(int32_t group, int32_t element, int32_t component, const CString& text);
    void setRawValue(int32_t group, int32_t element, int32_t component, const CByteBuffer& block);
    void copyGroupValues(int32_t sourceGroup, int32_t destinationGroup, int32_t undoId);
    void resetValues(int32_t group, int32_t element, int32_t undoId, bool createUndo, bool useFirstElement);

    // ---- Undo steps -----------------------------------------------------------------------------
    void beginChange(int32_t group, bool mergeable, int32_t mergeId, const CIntArray* groups, bool noUndo);
    void submitUndo();
    void setUndoId(int32_t undoId);

    // ---- State ------------------------------------------------------------------------------
    bool hasInfo() const { return m_info.get() != nullptr; }
    const CAudioParamInfo* info() const { return m_info.get(); }
    const CAudioParamStorage& values() const { return m_values; }
    bool isSingleGroup() const { return m_info && m_info->isSingleGroup; }
    int32_t elementSize() const { return m_info ? m_info->elementSize : 0; }
    const CString& visualName() const { return m_info ? m_info->visualName : CString::empty(); }
    bool isChanged() const { return m_changed; }
    int32_t undoId() const { return m_undoId; }
    int32_t listenerId() const { return m_listenerId; }
    CAudioInterfaceClient* client();

private:
    // The values of an element and the table their string and raw items live in.
    struct CLookup {
        const double* values = nullptr;  // element size components; null: all zero
        const CAudioParamData* data = nullptr;
    };
    CLookup lookup(int32_t group, int32_t element) const;
    CLookup lookupDefault(int32_t element) const;
    // Group 0 for single-group parameters.
    int32_t effectiveGroup(int32_t group) const { return isSingleGroup() ? 0 : group; }
    // `setValues` with the items of string and raw values taken from `table`.
    void sendValues(int32_t group, int32_t first, int32_t count, const double* values, const CAudioParamData* table,
                    bool replacing, bool applyLocally);
    // The current values of one element with `component` replaced, sent as one edit; the
    // element's items are copied into `table`, where the new item already is.
    void setComponent(int32_t group, int32_t element, int32_t component, double value, CAudioParamData* table);
    void applyRecord(const CAudioParamChange& change);
    // Raises "param-change".
    void announce(int32_t group, int32_t first, int32_t count, bool replacing);
    CString groupTitle(const char* what, const CIntArray* groups, int32_t group);

    int32_t m_listenerId = -1;
    bool m_changed = false;
    COwnedPtr<CAudioParamInfo> m_info;
    CAudioParamStorage m_values;
    int32_t m_undoId = -1;
    CTarget<CAudioInterfaceClient*> m_client;
};

}  // namespace qel
