/*
 * Holds eight fixed tables of type keys and passes the rows that have a class on to the type
 * registry. Core rows are complete from the start; the others begin with a null creator, which
 * bind fills in directly in the table. registerTable then copies one table's filled rows into a
 * list for CClassInfo::registerCreators. Since the copy is made at that moment, binding has to
 * come first: a later bind or unbind changes the table but not the registry. The tables are shared
 * data without a lock, so bind and unbind must not overlap with other uses of them.
 */
#include "Core/CCreatorTables.h"

#include <cstring>

#include "Core/CAttrDoubler.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimerQueued.h"

// Every key definition data may name, in table order and, within a table, in byte order, each
// with its class. A key left unregistered makes the object tree create a plain object and log
// "Creating CObject '<name>' (tag '<key>')". A row names its class one of two ways:
//   - a Core class: QEL_CORE(key, Class, Class::registerHandlers);
//   - a class of Audio, Other or UI: QEL_BOUND(key, Class, layer), bound from that layer's
//     start-up registration, before the application starts:
//         CCreatorTables::bind("ui:knob", QEL_CREATOR(CKnob), CKnob::registerHandlers);
//     A layer may bind only rows marked QEL_BOUND, so the rows stay the one list of classes.
// The registration is the class's handler registration (its base's first, then its own);
// "default" in the class's description is CObject::registerHandlers.

namespace qel {

namespace {

using CLayer = CCreatorTables::CLayer;

// A finished row: the creator is a captureless lambda that converts to a plain function pointer.
// It calls `new Class()`, so the class's header must be included here, and its constructor must be
// callable without arguments.
#define QEL_CORE(key, Class, registration) {key, "qel::" #Class, CLayer::kCore, true, QEL_CREATOR(Class), registration}
// The class is used only as text, so no header from its layer is needed and Core does not depend
// on that layer. QEL_BOUND("ui:knob", CKnob, kUI) becomes the key "ui:knob", the name
// "qel::CKnob", the layer kUI, true, and two null pointers for bind to fill.
#define QEL_BOUND(key, Class, layer) {key, "qel::" #Class, CLayer::layer, true, nullptr, nullptr}
// Each table must end with this row. The walks below have no row count and stop at the first key
// whose first character is zero; without it they would run past the end of the array.
#define QEL_END {"", nullptr, CLayer::kCore, false, nullptr, nullptr}

// Table 1 (18 keys).
CCreatorTables::CRow s_table1[] = {
    QEL_BOUND("audio:audio-env", CAudioEnv, kAudio),
    QEL_BOUND("audio:cvt-text", CAudioParamConverterText, kAudio),
    QEL_BOUND("audio:interface-base", CAudioInterfaceBase, kAudio),
    QEL_BOUND("audio:modMeterCorr", CModMeterCorrDef, kAudio),
    QEL_BOUND("audio:param", CAudioParamDef, kAudio),
    QEL_BOUND("audio:process-bypass-state", CAudioProcessBypassStateDef, kAudio),
    QEL_BOUND("font", CFontObject, kUI),
    QEL_BOUND("ui:color-fill", CColorFill, kUI),
    QEL_BOUND("ui:dynlist-color-swatch", CDynListColorSwatch, kUI),
    QEL_BOUND("ui:graph", CGraph, kUI),
    QEL_BOUND("ui:last-check-date", CLastCheckDate, kUI),
    QEL_BOUND("ui:param-bridge", CParamBridge, kUI),
    QEL_BOUND("ui:quick-preset-selector", CQuickPresetSelector, kUI),
    QEL_BOUND("ui:selector-group", CSelectorGroup, kUI),
    QEL_CORE("ui:state-data", CObject, CObject::registerHandlers),
    QEL_BOUND("ui:ui-param", CUIParam, kUI),
    QEL_BOUND("ui:view", CView, kUI),
    QEL_BOUND("ui:window-opener", CWindowOpener, kUI),
    QEL_END,
};

// Table 2 (18 keys).
CCreatorTables::CRow s_table2[] = {
    QEL_BOUND("audio:cctable", CAudioCCTable, kAudio),
    QEL_BOUND("audio:cvt-time", CAudioParamConverterTime, kAudio),
    QEL_BOUND("audio:interface-client", CAudioInterfaceClient, kAudio),
    QEL_BOUND("audio:modNode", CModNodeDef, kAudio),
    QEL_BOUND("audio:param-alloc", CAudioParamAllocDef, kAudio),
    QEL_BOUND("audio:process-def", CAudioProcessDef, kAudio),
    QEL_BOUND("imageset", CImageSetObject, kUI),
    QEL_BOUND("ui:color-picker", CColorPicker, kUI),
    QEL_BOUND("ui:dynlist-presets", CDynListPresets, kUI),
    QEL_BOUND("ui:graph-log-lines", CGraphLogLines, kUI),
    QEL_BOUND("ui:level-meter", CLevelMeter, kUI),
    QEL_CORE("ui:param-data", CObject, CObject::registerHandlers),
    QEL_BOUND("ui:readout", CReadOut, kUI),
    QEL_BOUND("ui:selector-group-minimal2", CSelectorGroupMinimal, kUI),
    QEL_BOUND("ui:state-switch", CStateSwitch, kUI),
    QEL_BOUND("ui:ui-param-controller", CUIParamController, kUI),
    QEL_BOUND("ui:view-color-slot", CViewColorSlot, kUI),
    QEL_BOUND("ui:window-renderer", CWindowRenderer, kUI),
    QEL_END,
};

// Table 3 (17 keys).
CCreatorTables::CRow s_table3[] = {
    QEL_BOUND("audio:cvt-bw", CAudioParamConverterBW, kAudio),
    QEL_BOUND("audio:ext-param", CAudioExtParam, kAudio),
    QEL_BOUND("audio:modOutput", CModOutputDef, kAudio),
    QEL_BOUND("audio:param-collector", CAudioParamCollector, kAudio),
    QEL_BOUND("audio:process-link", CAudioProcessLinkDef, kAudio),
    QEL_BOUND("other:param-interface-base-connector-uni", CParamInterfaceBaseConnectorUni, kOther),
    QEL_BOUND("ui:color-swatch", CColorSwatch, kUI),
    QEL_BOUND("ui:dynlist-value-list", CDynListValueList, kUI),
    QEL_BOUND("ui:graph-sample-rate", CGraphSampleRate, kUI),
    QEL_BOUND("ui:level-meter-base", CLevelMeterBase, kUI),
    QEL_BOUND("ui:param-group-controller", CParamGroupController, kUI),
    QEL_BOUND("ui:ruler", CRuler, kUI),
    QEL_BOUND("ui:selector-scale", CSelectorScale, kUI),
    QEL_BOUND("ui:status-line-controller", CStatusLineController, kUI),
    QEL_BOUND("ui:ui-param-converter", CUIParamConverter, kUI),
    QEL_BOUND("ui:view-command", CViewCommand, kUI),
    QEL_BOUND("ui:window-resizer", CWindowResizer, kUI),
    QEL_END,
};

// Table 4 (18 keys).
CCreatorTables::CRow s_table4[] = {
    QEL_BOUND("audio:cvt-enum", CAudioParamConverterEnum, kAudio),
    QEL_BOUND("audio:ext-param-list", CAudioExtParamList, kAudio),
    QEL_BOUND("audio:modBypass", CModBypassDef, kAudio),
    QEL_BOUND("audio:modRouter", CModRouterDef, kAudio),
    QEL_BOUND("audio:param-filter-bypass-group-solo", CAudioParamFilterBypassGroupSoloDef, kAudio),
    QEL_BOUND("audio:viz-collector", CAudioVizCollector, kAudio),
    QEL_BOUND("other:param-interface-client-connector-uni", CParamInterfaceClientConnectorUni, kOther),
    QEL_BOUND("ui:control-array", CControlArray, kUI),
    QEL_BOUND("ui:dynlist-whats-new", CDynListWhatsNew, kUI),
    QEL_BOUND("ui:group-label", CGroupLabel, kUI),
    QEL_BOUND("ui:level-meter-listener", CLevelMeterListener, kUI),
    QEL_BOUND("ui:param-group-selector", CParamGroupSelector, kUI),
    QEL_BOUND("ui:ruler-area", CRulerArea, kUI),
    QEL_BOUND("ui:shadow", CFrame, kUI),
    QEL_BOUND("ui:style", CStyle, kUI),
    QEL_BOUND("ui:update-timer", CUpdateTimer, kUI),
    QEL_BOUND("ui:view-state", CViewState, kUI),
    QEL_BOUND("ui:window-shared-data", CWindowSharedData, kUI),
    QEL_END,
};

// Table 5 (17 keys).
CCreatorTables::CRow s_table5[] = {
    QEL_BOUND("audio:cvt-freq", CAudioParamConverterFreq, kAudio),
    QEL_BOUND("audio:fltgen-array", CAudioFilterGenArray, kAudio),
    QEL_BOUND("audio:param-filter-bypass-ms", CAudioParamFilterBypassMSDef, kAudio),
    QEL_CORE("core:attr-doubler", CAttrDoubler, CAttrDoubler::registerHandlers),
    QEL_BOUND("ui:button-ab", CButtonAB, kUI),
    QEL_BOUND("ui:control-surface", CControlSurface, kUI),
    QEL_BOUND("ui:dynlist-audio", CDynListAudio, kUI),
    QEL_BOUND("ui:dynlist-audio-export-slots", CDynListAudioExportSlots, kUI),
    QEL_BOUND("ui:filter-response", CFilterResponse, kUI),
    QEL_BOUND("ui:history", CHistory, kUI),
    QEL_BOUND("ui:min-max", CMinMax, kUI),
    QEL_BOUND("ui:picture", CPicture, kUI),
    QEL_BOUND("ui:sample-rate-monitor", CSampleRateMonitor, kUI),
    QEL_BOUND("ui:simple-slider", CSimpleSlider, kUI),
    QEL_BOUND("ui:textview", CTextView, kUI),
    QEL_BOUND("ui:update-timer-group", CUpdateTimerGroup, kUI),
    QEL_BOUND("ui:viz-exchange", CVizExchange, kAudio),
    QEL_END,
};

// Table 6 (17 keys).
CCreatorTables::CRow s_table6[] = {
    QEL_BOUND("audio:cvt-gain", CAudioParamConverterGain, kAudio),
    QEL_BOUND("audio:fltgen-array-item", CAudioFilterGenArrayItem, kAudio),
    QEL_BOUND("audio:modFilterIIR", CModFilterIIRDef, kAudio),
    QEL_BOUND("audio:modSpectrum", CModSpectrumDef, kAudio),
    QEL_BOUND("audio:param-registry", CAudioParamRegistry, kAudio),
    QEL_CORE("core:object", CObject, CObject::registerHandlers),
    QEL_BOUND("ui:button-base", CButton, kUI),
    QEL_BOUND("ui:control-surface-layer", CControlSurfaceLayer, kUI),
    QEL_BOUND("ui:frame-base", CFrame, kUI),
    QEL_BOUND("ui:interval-timer", CIntervalTimer, kUI),
    QEL_BOUND("ui:mouse-move-notifier", CMouseMoveNotifier, kUI),
    QEL_BOUND("ui:plugin-control", CPluginControl, kUI),
    QEL_BOUND("ui:scroller-bar", CScrollerBar, kUI),
    QEL_BOUND("ui:spectrum", CSpectrum, kUI),
    QEL_BOUND("ui:textview-auto-scroll", CTextViewAutoScroll, kUI),
    QEL_BOUND("ui:url-opener", CURLOpener, kUI),
    QEL_BOUND("ui:win-error-message", CWinErrorMessage, kUI),
    QEL_END,
};

// Table 7 (17 keys).
CCreatorTables::CRow s_table7[] = {
    QEL_BOUND("audio:cvt-percent", CAudioParamConverterPercent, kAudio),
    QEL_BOUND("audio:fltgen-bypass", CAudioFilterBypassGen, kAudio),
    QEL_BOUND("audio:modMSCoder", CModMSCoderDef, kAudio),
    QEL_BOUND("audio:modStatsPeak", CModStatsPeakDef, kAudio),
    QEL_BOUND("audio:param-remap", CAudioParamRemapDef, kAudio),
    QEL_CORE("core:shared-attribute", CSharedAttribute, CSharedAttribute::registerHandlers),
    QEL_BOUND("ui:button-ok", CButtonOK, kUI),
    QEL_BOUND("ui:dynamic-color", CDynamicColor, kUI),
    QEL_BOUND("ui:global-settings", CGlobalSettings, kUI),
    QEL_BOUND("ui:knob", CKnob, kUI),
    QEL_BOUND("ui:multichange-display", CMultiChangeDisplay, kUI),
    QEL_BOUND("ui:plugin-infolist", CPluginInfoList, kUI),
    QEL_BOUND("ui:scroller-pan", CScrollerPan, kUI),
    QEL_BOUND("ui:spectrum-container", CSpectrumContainer, kUI),
    QEL_CORE("ui:textview-p", CObject, CObject::registerHandlers),
    QEL_BOUND("ui:value-list", CValueListAudio, kUI),
    QEL_BOUND("ui:window-closer", CWindowCloser, kUI),
    QEL_END,
};

// Table 8 (17 keys).
CCreatorTables::CRow s_table8[] = {
    QEL_BOUND("audio:cvt-real", CAudioParamConverterReal, kAudio),
    QEL_BOUND("audio:fltgen-magnus", CAudioFilterMagnusGen, kAudio),
    QEL_BOUND("audio:modMeter", CModMeterDef, kAudio),
    QEL_BOUND("audio:modStatsRMS", CModStatsRMSDef, kAudio),
    QEL_BOUND("audio:param-shared-storage", CAudioParamSharedStorage, kAudio),
    QEL_CORE("core:timer", CTimerQueued, CTimerQueued::registerHandlers),
    QEL_BOUND("ui:caption", CCaption, kUI),
    QEL_BOUND("ui:dynamic-palette", CDynamicPalette, kUI),
    QEL_BOUND("ui:gradient-base", CGradientBase, kUI),
    QEL_BOUND("ui:knob-labels", CKnobLabels, kUI),
    QEL_BOUND("ui:multichange-display-item", CView, kUI),
    QEL_BOUND("ui:preset-manager", CPresetManager, kUI),
    QEL_BOUND("ui:selector-fps", CSelectorFPS, kUI),
    QEL_BOUND("ui:spotlight-base", CSpotlightBase, kUI),
    QEL_BOUND("ui:ui-event-bridge", CStdEventBridge, kUI),
    QEL_BOUND("ui:value-list-manual", CValueList, kUI),
    QEL_BOUND("ui:window-drag", CWinDrag, kUI),
    QEL_END,
};

// Table number n is found at index n - 1, so the order here fixes the numbers callers use. The
// pointers are constant but the rows are not, which is what lets bind change them. Every slot
// needs a table: an omitted initialiser would be null, and mutableRow reads through each slot
// without a test.
CCreatorTables::CRow* const s_tables[CCreatorTables::kTableCount] = {s_table1, s_table2, s_table3, s_table4,
                                                                     s_table5, s_table6, s_table7, s_table8};

// The one lookup behind findRow, bind and unbind. It compares keys byte by byte, so upper and
// lower case differ, and it goes through the tables in number order. If a key stood in two rows,
// only the first would ever be found or bound. An empty key finds nothing, because the end rows
// are never compared. The key must not be null, since strcmp reads it.
CCreatorTables::CRow* mutableRow(const char* key)
{
    for (CCreatorTables::CRow* table : s_tables)
        for (CCreatorTables::CRow* row = table; row->key[0]; ++row)
            if (std::strcmp(row->key, key) == 0) return row;
    return nullptr;
}

}  // namespace

// Numbers run from 1 to kTableCount; anything outside that range gives null, which rowCount and
// registerTable both treat as a table without rows.
const CCreatorTables::CRow* CCreatorTables::table(int number)
{
    return number >= 1 && number <= kTableCount ? s_tables[number - 1] : nullptr;
}

// Counts rows with a key whether or not they have a creator, and leaves out the end row. Table 3
// gives 17 even before any layer has bound a class, while 0 or 9 gives 0.
int CCreatorTables::rowCount(int number)
{
    const CRow* rows = table(number);
    int n = 0;
    if (rows)
        while (rows[n].key[0]) ++n;
    return n;
}

// Gives callers outside a read-only view of the row, so changes go through the checks in bind and
// unbind. The pointer refers to the live table: a later bind shows through it.
const CCreatorTables::CRow* CCreatorTables::findRow(const char* key) { return mutableRow(key); }

// Fills in the creator and registration of one row that belongs to another layer. The checks come
// before any write, so on an error the row is exactly as it was. Success only means that the table
// has changed; the key becomes known to the type registry when registerTable is next run for that
// row's table.
CError* CCreatorTables::bind(const char* key, CObjectCreator creator, CClassRegistration registration)
{
    CRow* row = mutableRow(key);
    if (!row)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CCreatorTables_bind_UnknownKey No creator table has the type key '%1'.",
                         CString(key));
    // Tested before the creator because Core rows always have one: in the other order, binding
    // "core:object" would be reported as already bound and not as a row that takes no class from
    // another layer.
    if (row->layer == CLayer::kCore || !row->built)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CCreatorTables_bind_NotBindable The row of '%1' does not expect a class from another layer.",
                         CString(key));
    // A non-null creator is the mark of a bound row. A second bind is refused even with the same
    // creator, so a layer that starts up again must call unbind first.
    if (row->creator)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CCreatorTables_bind_Bound The type key '%1' is already bound.",
                         CString(key));
    row->creator = creator;
    row->registration = registration;
    return nullptr;
}

// Returns a row to its unbound state so that bind accepts it again. Unknown keys and rows already
// unbound are passed over without an error, which lets clean-up run after a start-up that stopped
// halfway.
void CCreatorTables::unbind(const char* key)
{
    CRow* row = mutableRow(key);
    // Core rows are kept: bind refuses them, so a creator cleared here could not be put back.
    if (!row || row->layer == CLayer::kCore) return;
    // Only the table forgets the class. If the table has been registered, the type registry keeps
    // its own copy of the creator until releaseTypeRegistry.
    row->creator = nullptr;
    row->registration = nullptr;
}

// Registers the filled rows of one table. An invalid number does nothing and counts as success.
// Each table can be registered once per registry: on a second call the first filled row is
// refused, since its key is already there.
CError* CCreatorTables::registerTable(int number)
{
    const CRow* rows = table(number);
    if (!rows) return nullptr;
    // The registry's own walk, over the rows that have a class.
    constexpr int kMaxRows = 31;  // the largest table has 18
    // One slot more than kMaxRows, so the end entry still fits at index 31 when 31 rows have been
    // copied. A table with more filled rows than that would lose the rest without an error, so the
    // constant must grow with the tables.
    CCreatorTableEntry entries[kMaxRows + 1];
    int n = 0;
    for (const CRow* row = rows; row->key[0] && n < kMaxRows; ++row)
        if (row->creator) entries[n++] = {row->key, row->creator, row->registration};
    // The null creator ends the list. With no layer bound, table 5 yields "core:attr-doubler" at
    // index 0 and this entry at index 1; table 3 has no Core row, so this entry is the whole list
    // and nothing is registered.
    entries[n] = {"", nullptr, nullptr};
    // The local array may go away after the call, as the registry stores the creator pointers and
    // not the entries. On an error, rows registered before the failing one stay registered.
    if (CError* e = CClassInfo::registerCreators(entries)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
