/*
 * Keeps a set of slots (main, underlay, imports, static) and turns each into child spectrum views
 * that follow UI parameters. A parameter change enters through `updateParamState`, is written into
 * the slot records, and `updateSlot` then creates, adjusts or releases the views to match. Static
 * slots also load a stored block from the data parameter, and label lists elsewhere in the view
 * tree are rebuilt from the result. Load failures are collected per slot and told to the user
 * later through events the container posts to itself. An import writes its parameters as one undo
 * step and shares `m_importingSlot` and `m_importFailure` with the static update that runs inside
 * it.
 */
#include "UI/Controls/CSpectrumContainer.h"

#include <cmath>
#include <initializer_list>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CVizExchange.h"
#include "Core/CMemPool.h"
#include "Core/QelMath.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynListAudioExportSlots.h"
#include "UI/CParamBridge.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CSpectrumData.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUndoGroup.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CSpectrum.h"

namespace qel {

namespace {

// The first component of an element's value, rounded to an integer, since parameters hold indices
// and counts as floating-point values. `group` is handed on to `getValue`, -1 when the caller
// names none.
int32_t elementInt(CUIParam* param, int32_t element, int32_t group = -1)
{
    return CViewNumbers::roundToInt(param->getValue(element, group)[0]);
}

// What `edit` writes into the stored spectra's parameters, as one step of the undo history
// titled `title`. Unrecorded, it was lost to the next undo or redo of a step before it (a preset
// load), which puts back the stored spectra it recorded.
template <class Edit>
CError* asOneUndoStep(std::initializer_list<CUIParam*> params, const char* title, Edit&& edit)
{
    // The undo step needs one client; the first listed parameter that has a bridge supplies it.
    // Optional parameters may be passed as null: they are skipped here and below.
    CAudioInterfaceClient* client = nullptr;
    for (CUIParam* p : params)
        if (p && p->bridge() && !client) client = p->bridge()->client();
    CUIParamUndoGroup step;
    step.init(client);
    // The parameters join the step before `edit` runs, so its writes fall inside the step.
    for (CUIParam* p : params)
        if (p) step.addUIParam(p);
    // Only a successful edit is submitted to the history. The error goes back to the caller
    // unchanged, who then owns it.
    CError* e = edit();
    if (e)
        step.cancel();
    else
        step.submit(CString(title));
    return e;
}

}  // namespace

CSpectrumContainer::CSpectrumContainer() = default;

// The slot records are held by pointer, so shrinking both arrays to zero is what frees them.
CSpectrumContainer::~CSpectrumContainer()
{
    resizeSlots(m_importSlots, 0);
    resizeSlots(m_staticSlots, 0);
}

void CSpectrumContainer::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    // Three kinds of sender reach these handlers: "freeze" comes from outside, the ready and name
    // events are wired up in `init`, and the two "static-spectrum" events are posted by this
    // object to itself. The names must match the strings used there.
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "freeze", CSpectrumContainer, onFreeze);
    QEL_VIEW_EVENT_HANDLER(info, "spec-import-list-ready", CSpectrumContainer, onSpecImportListReady);
    QEL_VIEW_EVENT_HANDLER(info, "spec-static-list-ready", CSpectrumContainer, onSpecStaticListReady);
    QEL_VIEW_EVENT_HANDLER(info, "update-slot-names", CSpectrumContainer, onUpdateSlotNames);
    QEL_VIEW_EVENT_HANDLER(info, "static-spectrum-damaged", CSpectrumContainer, onStaticSpectrumDamaged);
    QEL_VIEW_EVENT_HANDLER(info, "static-spectrum-unshown", CSpectrumContainer, onStaticSpectrumUnshown);
}

// A negative count, as an attribute may give, counts as zero. False means that memory ran out.
bool CSpectrumContainer::resizeSlots(CPtrArray& slots, int32_t n)
{
    return resizeOwned<CSlot>(slots, n < 0 ? 0 : n);
}

// Binds a target to the path in attribute `attr`. A list that cannot be found yet is awaited
// through its "view-ready" event, which runs `handler`; an empty path means the layout has no such
// list, and nothing is awaited.
void CSpectrumContainer::listenWhenReady(CTarget<CObject*>& target, const char* attr, const char* handler)
{
    target.init(this, CString::empty(), CString::empty(), nullptr, CString(attr));
    if (!target.resolve() && !target.getPath().isEmpty())
        listenObject(resolveFullName(target.getPath()), CString("view-ready"), CString(handler));
}

CError* CSpectrumContainer::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_colorSwatch.init(this, CString::empty(), CString::empty(), nullptr, CString("color-swatch"));
    m_colorSwatch.required = true;
    // Only a starting size: `applyImportSlots` adds slots when the parameter has more elements. A
    // negative count is ignored.
    const int32_t imports = getAttrInt("import-slot-count");
    if (imports >= 0 && !resizeSlots(m_importSlots, imports))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrumContainer_init_NoMemory Out of memory.");
    m_useUnderlay = getAttrBool("use-underlay");
    m_exchange.init(this, CString("ui.viz-exchange"));
    m_exchange.required = true;
    // A renamed export slot comes back as "update-slot-names", which reads all import slots again.
    m_exchange.listenEvent(CString("export-slot-names-changed"), CString("update-slot-names"));
    // The main slot is always shown, while the underlay slot is enabled only when a second group
    // selector is named. A non-empty "viz-name-extra" gives both a secondary view.
    m_mainSlot.enabled = true;
    m_mainSlot.secondaryName = getAttrString("viz-name-extra");
    const CString& extra = getAttrString("group-selector-extra");
    if (!extra.isEmpty()) {
        m_underlaySlot.groupSelector = extra;
        m_underlaySlot.enabled = true;
        m_underlaySlot.secondaryName = getAttrString("viz-name-extra");
    }
    if (!resizeSlots(m_staticSlots, getAttrInt("static-spectrum-count-max")))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrumContainer_init_NoMemory Out of memory.");
    // Set once, here: `updateSlot` then creates a static view for the slot and no secondary one.
    for (int32_t i = 0; i < m_staticSlots.count(); ++i) slotAt(m_staticSlots, i).isStatic = true;
    listenWhenReady(m_importList, "export-specimport-list", "spec-import-list-ready");
    listenWhenReady(m_staticList, "export-specstatic-list", "spec-static-list-ready");
    return nullptr;
}

// The slot views are children too, so they are created after the base class has made its own.
// Static slots are not touched here; they wait for their parameters.
CError* CSpectrumContainer::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = updateAllSlots()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Maps the short name to the member that keeps the parameter; other names are ignored. A layout
// may leave some out, which is why the methods below test these members for null.
void CSpectrumContainer::onUIParamRegister(CUIParam* param)
{
    const CString name = param->getShortName();
    CUIParam** member = name == "ui-param-import-slots"          ? &m_importSlotsParam
                        : name == "ui-param-import-color"        ? &m_importColorParam
                        : name == "ui-param-spec-underlay-group" ? &m_underlayGroupParam
                        : name == "ui-param-static-color"        ? &m_staticColorParam
                        : name == "ui-param-static-data"         ? &m_staticDataParam
                        : name == "ui-param-static-enable"       ? &m_staticEnableParam
                        : name == "ui-param-static-name"         ? &m_staticNameParam
                        : name == "ui-param-static-shift"        ? &m_staticShiftParam
                                                                 : nullptr;
    if (member) *member = param;
}

// The changed element range is ignored: every slot of the kind concerned is worked out again from
// the parameters.
CError* CSpectrumContainer::updateParamState(CUIParam* param, int32_t, int32_t)
{
    CError* e = nullptr;
    // Tested first because a member whose parameter was never registered is null too and would
    // compare equal to a null `param`.
    if (!param)
        return nullptr;
    else if (param == m_importColorParam || (param == m_underlayGroupParam && m_importColorParam))
        e = applyImportColors();
    else if (param == m_importSlotsParam)
        e = applyImportSlots();
    else if (param == m_staticColorParam || param == m_staticDataParam || param == m_staticEnableParam ||
             param == m_staticNameParam || param == m_staticShiftParam)
        e = updateStaticSlots();
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

// Takes the colours of the main and underlay slots from the colour parameter, then refreshes the
// import labels and views. Import slots have their colour from the exchange, set in
// `applyImportSlots`.
CError* CSpectrumContainer::applyImportColors()
{
    CUIParam* colors = m_importColorParam;
    m_mainSlot.colorIndex = elementInt(colors, 0);
    if (m_useUnderlay) {
        if (!m_underlayGroupParam)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CSpectrumContainer_updateParamState_NoUnderlayGroup Unable to find underlay group UI parameter.");
        // The group parameter counts from 1, with 0 for none: a value of 3 reads the colour stored
        // for group index 2, and 0 falls back to colour 0.
        const int32_t group = elementInt(m_underlayGroupParam, 0);
        m_underlaySlot.colorIndex = group > 0 ? elementInt(colors, 0, group - 1) : 0;
    } else {
        // Without the underlay option the second element of the colour parameter holds the colour
        // of the underlay slot.
        m_underlaySlot.colorIndex = elementInt(colors, 1);
    }
    if (CError* e = rebuildImportList()) return QEL_PASS(e, getFullName());
    if (CError* e = updateAllSlots()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Reads which export slot each import slot shows, with its colour and fill, then refreshes views
// and labels. Also run when export slots are renamed, so it must stay repeatable.
CError* CSpectrumContainer::applyImportSlots()
{
    const int32_t elements = m_importSlotsParam->getElementCount();
    // The slot array grows to the element count but never shrinks here: two slots and a parameter
    // of four elements end as four slots.
    const int32_t n = m_importSlots.count() > elements ? m_importSlots.count() : elements;
    for (int32_t i = 0; i < m_importSlots.count(); ++i) {
        slotAt(m_importSlots, i).enabled = false;
        slotAt(m_importSlots, i).secondaryName = m_mainSlot.secondaryName;
    }
    // Resolved once for the whole loop and handed to each `getSlotInfo` call.
    CVizExchange* exchange = m_exchange.resolve();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = elementInt(m_importSlotsParam, i);
        if (i >= m_importSlots.count()) {
            if (!resizeSlots(m_importSlots, i + 1))
                return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrumContainer_applyImportSlots_NoMemory Out of memory.");
            slotAt(m_importSlots, i).secondaryName = m_mainSlot.secondaryName;
        }
        CSlot& slot = slotAt(m_importSlots, i);
        // The parameter counts export slots from 1, with 0 for unused: a value of 3 gives export
        // slot 2 and enables the slot, while 0 gives -1 and disables it, so that `updateSlot`
        // releases its views.
        slot.exportSlot = v - 1;
        slot.enabled = v > 0;
        slot.imported = true;
        CString name;
        // Starting at -1 marks "not told": a negative result leaves the slot's present colour or
        // fill as it is.
        int32_t opt1 = -1, opt2 = -1;
        CDynListAudioExportSlots::getSlotInfo(exchange, slot.exportSlot, name, &opt1, &opt2);
        if (opt1 >= 0) slot.colorIndex = opt1;
        if (opt2 >= 0) slot.filled = opt2 != 0;
    }
    // `applyImportColors` ends with the same label and view refresh as the lines below, so nothing
    // is left to do after it.
    if (m_importColorParam) return applyImportColors();
    // Without a colour parameter the slots still get their views and labels.
    if (CError* e = rebuildImportList()) return QEL_PASS(e, getFullName());
    if (CError* e = updateAllSlots()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// The colour name for an index, or an empty string while the swatch cannot be resolved.
CString CSpectrumContainer::swatchColor(int32_t index)
{
    CColorSwatch* swatch = m_colorSwatch.resolve();
    return swatch ? swatch->colorName(index) : CString();
}

// ---- Views ---------------------------------------------------------------------------------

CError* CSpectrumContainer::createSpectrum(CSpectrum** out, const CSlot& slot, const CString& secondaryName,
                                           bool isStatic)
{
    // Everything the view needs from its slot is passed at creation. `updateSlot` later sets only
    // visibility, colour, fill, the imported flag and gain; a changed export slot therefore needs
    // a new view, and another selector or visualisation name is not carried over to an existing
    // one.
    CAttrMap attrs;
    attrs.setInt("is-hidden", slot.visible ? 0 : 1);
    attrs.setInt("color-index", slot.colorIndex);
    attrs.setInt("is-filled", slot.filled ? 1 : 0);
    attrs.setInt("is-imported", slot.imported ? 1 : 0);
    attrs.setInt("export-slot", slot.exportSlot);
    attrs.setInt("export-group", -1);
    attrs.setDouble("gain-shift", slot.gainShift);
    // Curves bound to an export slot get a lower z-index number than the others.
    attrs.setText("z-index", CString(slot.exportSlot >= 0 ? "1 ^" : "100 ^"));
    if (!slot.groupSelector.isEmpty()) attrs.setString("group-selector", slot.groupSelector);
    // A secondary name decides first: such a view is live and marked secondary even if `isStatic`
    // were set. A live primary view gets no "viz-name" from here.
    if (!secondaryName.isEmpty()) {
        attrs.setInt("is-secondary", 1);
        attrs.setString("viz-name", secondaryName);
    } else if (isStatic) {
        attrs.setInt("is-static", 1);
        attrs.setString("viz-name", CString());
    }
    *out = nullptr;
    // On failure the caller's pointer is null unless `createChild` set it, because it was cleared
    // just before.
    if (CError* e = createChild(out, getAttrString("spectrum-tag"), CString("spectrum"), true, &attrs, nullptr))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

// Brings the views of one slot in line with its record by one of three ways: release them, push
// the changed attributes to them, or create them. It can be called after any change to the record,
// as often as needed.
CError* CSpectrumContainer::updateSlot(CSlot& slot)
{
    // A view is tied to its export slot from creation, so another export slot means dropping both
    // views and, if the slot is still enabled, making new ones below.
    if (slot.viewExportSlot != slot.exportSlot || !slot.enabled) {
        for (CSpectrum** view : {&slot.primary, &slot.secondary}) {
            // The pointer is cleared along with the release; otherwise the code below would go on
            // setting attributes on a view that is on its way out.
            if (*view) (*view)->releaseBridged();
            *view = nullptr;
        }
        if (!slot.enabled) return nullptr;
    }
    // The primary view stands for the pair: if it exists, only attributes are set, and a missing
    // secondary view is skipped, not created.
    if (slot.primary) {
        for (CSpectrum* view : {slot.primary, slot.secondary}) {
            if (!view) continue;
            CError* e = view->setAttrInt(CString("is-hidden"), slot.visible ? 0 : 1);
            if (!e) e = view->setAttrInt(CString("color-index"), slot.colorIndex);
            if (!e) e = view->setAttrInt(CString("is-filled"), slot.filled ? 1 : 0);
            if (!e) e = view->setAttrInt(CString("is-imported"), slot.imported ? 1 : 0);
            if (!e) e = view->setAttrDouble(CString("gain-shift"), slot.gainShift);
            if (e) return QEL_PASS(e, getFullName());
        }
        return nullptr;
    }
    if (CError* e = createSpectrum(&slot.primary, slot, CString(), slot.isStatic)) return QEL_PASS(e, getFullName());
    // The secondary view shows the same slot under the extra visualisation name; a static slot
    // holds one stored spectrum and gets none.
    if (!slot.secondaryName.isEmpty() && !slot.isStatic)
        if (CError* e = createSpectrum(&slot.secondary, slot, slot.secondaryName, false)) return QEL_PASS(e, getFullName());
    // Recorded only once creation succeeded. If making views for a new export slot fails, the
    // mismatch remains and the next call releases whatever was made and starts again.
    slot.viewExportSlot = slot.exportSlot;
    return nullptr;
}

// Covers the live slots only. Static ones go through `updateStaticSlots`, which also loads their
// data.
CError* CSpectrumContainer::updateAllSlots()
{
    if (CError* e = updateSlot(m_underlaySlot)) return QEL_PASS(e, getFullName());
    if (CError* e = updateSlot(m_mainSlot)) return QEL_PASS(e, getFullName());
    for (int32_t i = 0; i < m_importSlots.count(); ++i)
        if (CError* e = updateSlot(slotAt(m_importSlots, i))) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Labels and static slots ---------------------------------------------------------------

CError* CSpectrumContainer::rebuildImportList()
{
    // Needs the list and both parameters. Until all are there it does nothing, and
    // "spec-import-list-ready" or the next parameter update runs it again.
    CObject* list = m_importList.resolve();
    if (!list || !m_importSlotsParam || !m_importColorParam) return nullptr;
    // Each old label is hidden at once and released through the bridge. The walk moves on by
    // index, so it counts on the label still being in the list after `releaseBridged`.
    for (int i = 0; i < list->childCount(); ++i) {
        CObject* child = list->childAt(i);
        if (CError* e = child->setAttrInt(CString("is-hidden"), 1)) return QEL_PASS(e, getFullName());
        child->releaseBridged();
    }
    CVizExchange* exchange = m_exchange.resolve();
    for (int32_t i = 0; i < m_importSlots.count(); ++i) {
        const CSlot& slot = slotAt(m_importSlots, i);
        // A slot that shows no curve gets no label, so label positions do not match slot indices.
        if (!slot.enabled || !slot.visible) continue;
        CString name;
        int32_t opt1 = -1, opt2 = -1;
        // Title, colour and fill come from the exchange, not from the slot record, so a label
        // follows what the export slot reports now.
        CDynListAudioExportSlots::getSlotInfo(exchange, slot.exportSlot, name, &opt1, &opt2);
        CAttrMap attrs;
        attrs.setString("title", name);
        attrs.setString("color", swatchColor(opt1));
        attrs.setInt("is-filled", opt2 != 0 ? 1 : 0);
        CObject* label = nullptr;
        if (CError* e = list->createChild(&label, getAttrString("export-label-tag"), CString("label"), true, &attrs, nullptr))
            return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// Brings every static slot in line with the five static parameters, loads its spectrum and
// rebuilds the labels. The spectra are loaded again on each call, even if only a name or colour
// changed.
CError* CSpectrumContainer::updateStaticSlots()
{
    // The parameters register one by one, so nothing happens until the last of the five is
    // present. The list is optional: without it the views are updated and only the labels are left
    // out.
    if (!m_staticColorParam || !m_staticDataParam || !m_staticEnableParam || !m_staticNameParam || !m_staticShiftParam)
        return nullptr;
    CObject* list = m_staticList.resolve();
    CStringArray names, colors;
    for (int32_t i = 0; i < m_staticSlots.count(); ++i) {
        CSlot& slot = slotAt(m_staticSlots, i);
        // The enable parameter drives visibility only. A switched-off slot keeps its view and its
        // loaded spectrum, hidden, and switching it on just shows it.
        slot.enabled = true;
        slot.visible = m_staticEnableParam->getValue(i)[0] >= 0.5;
        slot.colorIndex = elementInt(m_staticColorParam, i);
        CString shift;
        // The shift is read from the parameter's text, which may be wide or narrow. Text that does
        // not parse as a number gives a shift of 0.
        m_staticShiftParam->getValueText(i, shift);
        bool ok = false;
        const double gain = shift.isWide() ? strToDoubleWide(shift.data32(), &ok) : strToDouble(shift.cstr(), &ok);
        slot.gainShift = ok ? gain : 0.0;
        if (CError* e = updateSlot(slot)) return QEL_PASS(e, getFullName());
        if (!slot.primary) continue;
        bool unheld = false;
        // A failure takes one of three ways: the import now running keeps it for its own message,
        // a lack of memory is noted while the data stays stored, and anything else counts as
        // damaged. None of them stops the remaining slots.
        if (CError* e = slot.primary->loadFromData(m_staticDataParam, i, &unheld)) {
            // The import filling the slot now says its own failure: no state's spectrum is
            // damaged, and none is left out unsaid. (A spectrum the view could not hold is
            // sound, and stays stored as any other.)
            if (i == m_importingSlot && !unheld) {
                // One import can bring the load here several times, as each parameter it writes
                // may trigger an update. The first failure is kept and later ones are released.
                if (m_importFailure)
                    CError::release(e);
                else
                    m_importFailure = e;
                continue;
            }
            if (unheld) {
                noteUnshownStatic(i, e);
                continue;
            }
            noteDamagedStatic(i, e);
            // Loading no block clears the view, so a damaged slot does not go on showing the
            // spectrum it had before.
            if (CError* none = slot.primary->loadFromBlock(nullptr)) return QEL_PASS(none, getFullName());
            continue;
        }
        // A label needs a visible curve with exactly one channel record and real data; an empty or
        // cleared slot is not listed.
        if (!list || !slot.visible || slot.primary->curve()->channelRecordCount() != 1 || !slot.primary->hasData())
            continue;
        // A name and its colour are listed together (out of memory the label is left out).
        const int32_t listed = names.count();
        m_staticNameParam->getValueText(i, names.addNew());
        // `addNew` leaves the count unchanged when it cannot add, which is how a lack of memory
        // shows here.
        if (names.count() == listed) continue;
        CColorSwatch* swatch = dynamic_cast<CColorSwatch*>(slot.primary->findObject(slot.primary->getAttrString("color-swatch")));
        colors.add(swatch ? swatch->colorName(slot.primary->getAttrInt("color-index")) : CString());
        // Names and colours are read by the same index below, so a name whose colour could not be
        // added is taken out again.
        if (colors.count() != names.count()) names.remove(listed);
    }
    // Labels are reused here: surplus ones are released from the front, missing ones are created,
    // and then all get their text anew. With three labels and one name, the first two go and the
    // third takes the name.
    if (!list) return nullptr;
    while (list->childCount() > names.count()) list->childAt(0)->release();
    while (list->childCount() < names.count()) {
        CObject* label = nullptr;
        if (CError* e = list->createChild(&label, getAttrString("export-label-tag"), CString("label"), true, nullptr, nullptr))
            return QEL_PASS(e, getFullName());
    }
    for (int32_t i = 0; i < names.count(); ++i) {
        CError* e = list->childAt(i)->setAttr(CString("title"), names[i], true);
        if (!e) e = list->childAt(i)->setAttr(CString("color"), colors[i], true);
        if (e) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// Remembers a damaged slot with its reason for `onStaticSpectrumDamaged`. The two arrays run in
// parallel, one reason per slot index.
void CSpectrumContainer::noteDamagedStatic(int32_t index, CError* error)
{
    // The bytes came with a state (a project, a preset): the slot shows nothing, and once the
    // tree is up they are dropped from the state and the user is told which slot it was.
    CString reason;
    // Takes the error over before the test for duplicates, so it is used up even when the slot is
    // already listed.
    CError::takeText(error, reason, false);
    for (int32_t i = 0; i < m_damagedSlots.count(); ++i)
        if (m_damagedSlots[i] == index) return;
    m_damagedSlots.append(index);
    m_damagedReasons.add(CString::trim(reason));
    // Only the first entry posts the event, so several damaged slots end in one message. The
    // handler empties the list, which lets later damage post again.
    if (m_damagedSlots.count() == 1) {
        CAttrMap params;
        postEventBridged(getFullName(), CString("static-spectrum-damaged"), params);
    }
}

// Like `noteDamagedStatic`, but only the index is kept: the cause is always a lack of memory, and
// the message has its own text.
void CSpectrumContainer::noteUnshownStatic(int32_t index, CError* error)
{
    CError::release(error);
    if (m_unshownSlots.contains(index)) return;
    m_unshownSlots.append(index);
    if (m_unshownSlots.count() == 1) {
        CAttrMap params;
        postEventBridged(getFullName(), CString("static-spectrum-unshown"), params);
    }
}

// Only tells the user; the stored data is left alone because the spectra themselves are sound.
CError* CSpectrumContainer::onStaticSpectrumUnshown()
{
    if (m_unshownSlots.isEmpty()) return nullptr;
    CString slots;
    // Slots are counted from 1 for the user: indices 0 and 2 give "Slot 1, 3".
    for (int32_t i = 0; i < m_unshownSlots.count(); ++i) {
        slots.appendCStr(i > 0 ? ", " : "Slot ");
        slots.append(CString::fromInt(m_unshownSlots[i] + 1));
    }
    // Emptied before the message is shown, so a slot noted from then on counts as the first again
    // and posts a new event.
    m_unshownSlots.clear();
    showError(QEL_ERROR(nullptr, CString::empty(),
                        "@qelstr_CSpectrumContainer_onStaticSpectrumUnshown_NoMemory There was not enough memory to show a stored spectrum; it stays stored and shows when the editor opens again.\n%1",
                        slots),
              CString("Stored spectrum not shown"), true);
    return nullptr;
}

// Runs later than the load that found the damage, so each slot is examined afresh before its data
// is dropped. The message still names every slot noted, including one that has received another
// spectrum since.
CError* CSpectrumContainer::onStaticSpectrumDamaged()
{
    if (m_damagedSlots.isEmpty()) return nullptr;
    CString text;
    const CByteBuffer none;
    // Both counts bound the loop because a reason may be missing if memory ran out while it was
    // added.
    for (int32_t i = 0; i < m_damagedSlots.count() && i < m_damagedReasons.count(); ++i) {
        const int32_t index = m_damagedSlots[i];
        // Only a spectrum that is still damaged: the slot may have been given another meanwhile.
        const CByteBuffer* now = m_staticDataParam ? m_staticDataParam->getRawValue(index, 0) : nullptr;
        // A trial load into a scratch object decides: an error means the bytes are still
        // unreadable. An absent or empty block has nothing to drop.
        CSpectrumData probe;
        CError* still = now && !now->isEmpty() ? probe.loadFromBuffer(*now) : nullptr;
        // An empty block is the stored form of "no spectrum"; loading it clears a view without an
        // error.
        if (still) m_staticDataParam->setRawValue(index, 0, none);
        CError::release(still);
        if (i > 0) text.appendChar('\n');
        text.appendCStr("Slot ");
        text.append(CString::fromInt(index + 1));
        text.appendCStr(": ");
        text.append(m_damagedReasons[i]);
    }
    // Both arrays are emptied together to stay in step, and so that the next damaged slot posts
    // its event again.
    m_damagedSlots.clear();
    m_damagedReasons.clear();
    CError* message = QEL_ERROR(nullptr, CString::empty(),
                                "@qelstr_CSpectrumContainer_onStaticSpectrumDamaged_Dropped A stored spectrum of the saved state is damaged and was left out; the rest of the state was loaded.\n%1",
                                text);
    showError(message, CString("Damaged stored spectrum"), true);
    return nullptr;
}

// The level in dB of reference curve `type` at `f` Hz. The curves all pass through about -45 dB at
// 1 kHz, so they can be compared on one display. `f` must be above 0, as its logarithm is taken.
double CSpectrumContainer::referenceLevel(int32_t type, double f)
{
    const double f2 = f * f, octaves = std::log(f / 1000.0) / std::log(2.0);
    auto db = [](double v) { return 20.0 * std::log10(v); };
    switch (type) {
    // Types 0 to 3 are straight lines over octaves from 1 kHz: flat, -3, -6 and -4.5 dB per
    // octave. At 2 kHz, one octave up, type 1 gives -48 dB.
    case 0: return -45.0;
    case 1: return -3.0 * octaves - 45.0;
    case 2: return -6.0 * octaves - 45.0;
    case 3: return -4.5 * octaves - 45.0;
    case 4:
        // Types 4, 5 and 6 are the standard A, B and C frequency weightings, with the squared
        // corner frequencies multiplied out (148840000 is 12200 squared). Their usual normalising
        // gains of 2.0, 0.17 and 0.06 dB are already added to -45, hence -43, -44.83 and -44.94.
        return db(148840000.0 * f2 * f2 /
                  ((f2 + 424.36) * (f2 + 148840000.0) * std::sqrt((f2 + 11599.29) * (f2 + 544496.41)))) - 43.0;
    case 5: return db(148840000.0 * f2 * f / ((f2 + 424.36) * std::sqrt(f2 + 25122.25) * (f2 + 148840000.0))) - 44.83;
    case 6: return db(148840000.0 * f2 / ((f2 + 424.36) * (f2 + 148840000.0))) - 44.94;
    // Type 7: the -4.5 dB per octave line rolled off at both ends, with corners at 40 Hz (1600 is
    // 40 squared) and 11500 Hz. Each factor is one half at its corner, about -6 dB. The offset of
    // -44.94 roughly makes up for the small loss at 1 kHz.
    default: return -4.5 * octaves - 44.94 + db(132250000.0 * f2 / ((f2 + 132250000.0) * (f2 + 1600.0)));
    }
}

// ---- Events and operations -------------------------------------------------------------------

CError* CSpectrumContainer::onFreeze(CAttrMap& params)
{
    // Gathers the live views, primary and secondary, and passes the event on to each. Static slots
    // are left out, since they hold a stored spectrum and receive nothing to freeze.
    CPtrArray views;
    for (const CSlot* slot : {&m_mainSlot, &m_underlaySlot}) {
        views.append(slot->primary);
        views.append(slot->secondary);
    }
    for (int32_t i = 0; i < m_importSlots.count(); ++i) {
        views.append(slotAt(m_importSlots, i).primary);
        views.append(slotAt(m_importSlots, i).secondary);
    }
    // Slots without a view put null entries in the array, which are skipped. The first view that
    // fails ends the pass, and those after it do not get the event.
    for (void* v : views)
        if (v)
            if (CError* e = static_cast<CSpectrum*>(v)->runEvent(CString("freeze"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSpectrumContainer::onSpecImportListReady()
{
    if (CError* e = rebuildImportList()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Parameter updates that came before the list existed filled the views but made no labels; running
// the whole update again adds them.
CError* CSpectrumContainer::onSpecStaticListReady()
{
    if (CError* e = updateStaticSlots()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Colour and fill of the import slots are read again along with the names. Without the slots
// parameter there is nothing to read.
CError* CSpectrumContainer::onUpdateSlotNames()
{
    if (!m_importSlotsParam) return nullptr;
    if (CError* e = applyImportSlots()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Drops the channels of the main and underlay views; imported and static curves stay. An error is
// reported instead of returned, so one failing view does not keep the others from being reset.
void CSpectrumContainer::clearLiveSpectra()
{
    for (const CSlot* slot : {&m_mainSlot, &m_underlaySlot}) {
        if (!slot->enabled) continue;
        for (CSpectrum* view : {slot->primary, slot->secondary})
            if (view)
                if (CError* e = view->resetChannels()) CError::report(e);
    }
}

// Null for an index out of range, and also for a slot whose view has not been created yet.
CSpectrum* CSpectrumContainer::getStaticSpectrum(int32_t index) const
{
    return index >= 0 && index < m_staticSlots.count() ? slotAt(m_staticSlots, index).primary : nullptr;
}

// 0 asks about the primary view, any other value about the secondary one, as in
// `storeToStaticSlot`.
bool CSpectrumContainer::hasMainSlotData(int32_t which) const
{
    const CSpectrum* view = which == 0 ? m_mainSlot.primary : m_mainSlot.secondary;
    return view && view->hasData();
}

// Computes a reference curve as if it were a measured spectrum, stores it in a static slot and
// switches the slot on. An index or type out of range is ignored without an error.
CError* CSpectrumContainer::setStaticReference(int32_t index, int32_t type)
{
    if (!m_staticDataParam || type < 0 || type > 7 || index < 0 || index >= m_staticSlots.count()) return nullptr;
    CAudioVizDataSpectrum record;
    // A block of 4096 samples has 4096 / 2 + 1 = 2049 bins, from 0 Hz up to half the sample rate.
    // This must agree with the rate and block size set below.
    if (!record.setBinCount(2049))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrumContainer_setStaticReference_NoMemory No memory for the reference curve.");
    record.sampleRate = 44100.0;
    record.blockSize = 4096;
    record.averagingMode = 2;
    record.averagingTime = 60.0;
    record.window = 0;
    double* bins = record.bins();
    // Bin i lies at i * 44100 / 4096 Hz: bin 1 at about 10.8 Hz, bin 2048 at 22050 Hz.
    for (int32_t i = 1; i <= 2048; ++i) bins[i] = referenceLevel(type, i * 44100.0 / 4096.0);
    // Bin 0 is 0 Hz, where the curves have no finite value, so it repeats its neighbour.
    bins[0] = bins[1];
    CSpectrumData data;
    if (!data.fromVizData(record, CString("1"), CString("C"), false))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrumContainer_setStaticReference_NoMemory No memory for the reference curve.");
    CByteBuffer block;
    if (CError* e = data.saveToBuffer(block)) return QEL_PASS(e, getFullName());
    m_staticDataParam->setRawValue(index, 0, block);
    // Enabled after the data is in place, so the slot does not appear with its former spectrum.
    // Without an enable parameter only the data is stored.
    if (m_staticEnableParam) {
        CUIParamValue on;
        on[0] = 1.0;
        if (CError* e = m_staticEnableParam->setValue(index, -1, on)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// Copies the combined spectrum of a main view into a static slot and switches the slot on.
// `saveToData` writes nothing while the view has no spectrum; `hasMainSlotData` tells that
// beforehand.
CError* CSpectrumContainer::storeToStaticSlot(int32_t index, int32_t which)
{
    CSpectrum* view = which == 0 ? m_mainSlot.primary : m_mainSlot.secondary;
    if (!view || !m_staticDataParam) return nullptr;
    if (CError* e = view->saveToData(m_staticDataParam, index)) return QEL_PASS(e, getFullName());
    if (m_staticEnableParam) {
        CUIParamValue on;
        on[0] = 1.0;
        if (CError* e = m_staticEnableParam->setValue(index, -1, on)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CSpectrumContainer::importToStaticSlot(const CByteBuffer& block, const CString& name, int32_t* slot)
{
    *slot = -1;
    // Nothing can be imported without the data and enable parameters or without slots. That is no
    // error: the caller sees it by `slot` staying -1.
    const int32_t n = m_staticSlots.count();
    if (!m_staticDataParam || !m_staticEnableParam || n == 0) return nullptr;
    // The first switched-off slot is used. When all are on, the last one is overwritten: with
    // eight slots in use that is index 7.
    int32_t index = n - 1;
    for (int32_t i = 0; i < n; ++i)
        if (m_staticEnableParam->getValue(i)[0] < 0.5) {
            index = i;
            break;
        }
    // The slot's spectrum is loaded as its data changes, within this call.
    m_importingSlot = index;
    // The name and colour parameters are optional and may be null here.
    CError* e = asOneUndoStep({m_staticDataParam, m_staticNameParam, m_staticColorParam, m_staticEnableParam},
                              "Spectrum import", [&]() -> CError* {
        // The data first: the slot is shown once it is enabled, with its spectrum in place.
        const uint64_t refused = CMemPool::refusedAllocations();
        m_staticDataParam->setRawValue(index, 0, block);
        CError* failed = nullptr;
        if (m_staticNameParam) failed = m_staticNameParam->setValueText(index, name);
        if (!failed && m_staticColorParam) {
            CUIParamValue color;
            // Each slot has its own colour from index 4 up: slot 0 gets colour 4, slot 2 colour 6.
            color[0] = 4 + index;
            failed = m_staticColorParam->setValue(index, -1, color);
        }
        CUIParamValue on;
        on[0] = 1.0;
        if (!failed) failed = m_staticEnableParam->setValue(index, -1, on);
        const bool noMemory = CMemPool::refusedAllocations() != refused;
        // Three signs of failure are checked: an error from a parameter, a refused allocation, and
        // a load failure left in `m_importFailure` by `updateStaticSlots`.
        if (!failed && !noMemory && !m_importFailure) return nullptr;
        // A slot that met no memory on the way (its data, its name) is not left shown half
        // filled; one whose spectrum the display cannot take is not kept either.
        CUIParamValue off;
        off[0] = 0.0;
        // An error from switching the slot off is dropped, because the first failure is the one to
        // be told.
        CError::release(m_staticEnableParam->setValue(index, -1, off));
        if (failed) return failed;
        if (noMemory)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CSpectrumContainer_importToStaticSlot_NoMemory Out of memory while importing '%1': "
                             "it is not shown.",
                             name);
        // The unreadable block is removed from the parameter, so it is not stored with the state
        // or reported later as damaged.
        m_staticDataParam->setRawValue(index, 0, CByteBuffer());
        CString reason;
        CError::takeText(m_importFailure, reason, false);
        // `takeText` has used up the error, so the pointer is cleared before the release after the
        // step can reach it again.
        m_importFailure = nullptr;
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CSpectrumContainer_importToStaticSlot_Unreadable '%1' could not be shown: %2", name,
                         CString::trim(reason));
    });
    // From here on, a failed load is again treated as a damaged stored spectrum. An import failure
    // that no message took over is released.
    m_importingSlot = -1;
    CError::release(m_importFailure);
    m_importFailure = nullptr;
    if (e) return QEL_PASS(e, getFullName());
    *slot = index;
    return nullptr;
}

// Searches from the last slot down for one that is switched on and holds data, and copies its
// block. `out` stays empty when there is none.
void CSpectrumContainer::lastStaticSpectrum(CByteBuffer& out)
{
    out.clear();
    if (!m_staticDataParam || !m_staticEnableParam) return;
    for (int32_t i = m_staticSlots.count() - 1; i >= 0; --i) {
        if (m_staticEnableParam->getValue(i)[0] < 0.5) continue;
        const CByteBuffer* block = m_staticDataParam->getRawValue(i, 0);
        if (!block || block->isEmpty()) continue;
        out = *block;
        return;
    }
}

CError* CSpectrumContainer::clearStaticSlots()
{
    if (!m_staticDataParam || !m_staticEnableParam) return nullptr;
    // A slot counts as held if it is switched on or still has data, so hidden leftovers are
    // cleared as well.
    bool held = false;
    for (int32_t i = 0; i < m_staticSlots.count() && !held; ++i) {
        const CByteBuffer* block = m_staticDataParam->getRawValue(i, 0);
        held = m_staticEnableParam->getValue(i)[0] >= 0.5 || (block && !block->isEmpty());
    }
    // Nothing to clear is no step of the history.
    if (!held) return nullptr;
    CError* e = asOneUndoStep({m_staticEnableParam, m_staticDataParam}, "Imported spectra clear", [&]() -> CError* {
        CUIParamValue off;
        const CByteBuffer none;
        // Each slot is switched off before its data is emptied. The first error ends the loop, and
        // the step is then cancelled instead of submitted.
        for (int32_t i = 0; i < m_staticSlots.count(); ++i) {
            if (CError* se = m_staticEnableParam->setValue(i, -1, off)) return se;
            m_staticDataParam->setRawValue(i, 0, none);
        }
        return nullptr;
    });
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Writes the main view's combined spectrum in the stored block format, with the group and channel
// names it shows. An empty `out` without an error means there was nothing to save.
CError* CSpectrumContainer::saveMainSpectrum(CByteBuffer& out)
{
    out.clear();
    const CAudioVizDataSpectrum* combined = m_mainSlot.primary ? m_mainSlot.primary->curve()->combined() : nullptr;
    // A block size of 0 marks a spectrum without an analysis behind it, which is not worth
    // storing.
    if (!combined || combined->blockSize == 0 || !m_mainSlot.primary->hasData()) return nullptr;
    CSpectrumData data;
    if (!data.fromVizData(*combined, m_mainSlot.primary->groupNameText(), m_mainSlot.primary->channelNamesText(), false))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrumContainer_saveMainSpectrum_NoMemory No memory for the spectrum.");
    if (CError* e = data.saveToBuffer(out)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
