/*
 * Stands between the user interface and one audio parameter reached through an interface client.
 * Naming the parameter starts a listener that brings its description into m_info and, once that is
 * there, value records into m_values. Reads look in the mirrored values and fall back to defaults;
 * conversions go through the converter of the requested component. The value setters all end in
 * sendValues, which builds one record, hands it to the client under the listener and undo ids, and
 * can apply it to the mirror at once. beginChange opens the undo step that such edits are tagged
 * with, and submitUndo closes it.
 */
#include "UI/CParamBridge.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CParamInterfaceClientConnector.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CByteBuffer.h"

namespace qel {

namespace {

// A function-local static, so getRawValue can return a reference on its failure paths without
// anyone having to own the block.
const CByteBuffer& emptyBlock()
{
    static const CByteBuffer block;
    return block;
}

}  // namespace

CParamBridge::CParamBridge() = default;

CParamBridge::~CParamBridge()
{
    m_client.reset();
    m_values.clear();
    m_info.reset();
}

void CParamBridge::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "param", CParamBridge, attrParam);
    QEL_EVENT_HANDLER_PARAMS(info, "reset", CParamBridge, onReset);
}

CError* CParamBridge::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_client.init(this, CString::empty(), CString::empty(), nullptr, CString("interface-client"));
    m_client.required = true;
    return nullptr;
}

// The listener and an open undo step are known to the client by id, so both are given back before
// the base class shuts down. The step is removed, not submitted. Clearing the ids keeps a second
// call from giving them back twice.
void CParamBridge::uninit()
{
    if (CAudioInterfaceClient* client = m_client.resolve()) {
        if (m_listenerId != -1) client->unlistenParam(m_listenerId);
        if (m_undoId != -1) client->removeUndoData(m_undoId);
    }
    m_listenerId = -1;
    m_undoId = -1;
    CObject::uninit();
}

CAudioInterfaceClient* CParamBridge::client() { return m_client.resolve(); }

// ---- Following the audio parameter ------------------------------------------------------------

CError* CParamBridge::attrParam(CAttrValue& value)
{
    // A new name replaces the old listener instead of adding one. The description goes with the
    // old listener, so edits and value reads that need m_info do nothing until the next
    // description arrives. An empty name only stops listening.
    CAudioInterfaceClient* client = m_client.resolve();
    if (m_listenerId != -1) {
        if (client) client->unlistenParam(m_listenerId);
        m_listenerId = -1;
        m_info.reset();
    }
    const CString& name = value.getString();
    if (!name.isEmpty() && client) m_listenerId = client->listenParam(name, this);
    return nullptr;
}

CError* CParamBridge::onParamInfo(CInputStream& stream)
{
    // The stream opens with a flag: zero means there is no description and empties the mirror,
    // anything else is followed by the description itself. Loading a description raises no event
    // here; the records accepted after it do.
    int32_t present = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, present)) return QEL_PASS(e, getFullName());
    if (!present) {
        m_info.reset();
        m_values.clear();
        // Told as a whole-parameter change, so that the UI parameters find themselves
        // inactive now rather than at some later, unrelated change.
        announce(CAudioParamChange::kWholeParameter, 0, 0, true);
        return nullptr;
    }
    if (CError* e = CAudioParamInfo::loadNew(m_info, stream)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CParamBridge::onParamData(const CAudioParamChange& change)
{
    // A record can only be read against the layout it was built for, so one that does not match
    // the current description, or comes while there is none, is dropped without an event.
    if (!m_info || change.layout() != m_info->layout()) return;
    applyRecord(change);
}

// Records from the client and local edits from sendValues meet here. The mirror is updated before
// the event goes out, so a handler that reads the bridge sees the new values.
void CParamBridge::applyRecord(const CAudioParamChange& change)
{
    m_values.applyChange(change);
    announce(change.group, change.elementOffset, change.elementCount, change.isReplacing);
}

void CParamBridge::announce(int32_t group, int32_t first, int32_t count, bool replacing)
{
    CAttrMap params;
    params.setInt("group", group);
    params.setInt("element-offset", first);
    params.setInt("element-count", count);
    params.setBool("is-replacing", replacing);
    // A handler's error is reported rather than passed on, so it cannot interrupt the update that
    // raised the event.
    if (CError* e = sendEvent(CString("param-change"), params)) CError::report(e);
}

CError* CParamBridge::onReset(CAttrMap& params)
{
    if (!m_info) return nullptr;
    const CAttrValue* undo = params.findValue("undo-id");
    // A missing undo-id leaves this false, as does one that does not read as an integer. Both end
    // as -1, and resetValues then goes by do-create-undo.
    bool ok = false;
    const int32_t undoId = undo ? undo->getInt(&ok) : -1;
    resetValues(params.getInt("group"), params.getInt("element"), ok ? undoId : -1, params.getBool("do-create-undo"),
                params.getBool("use-first-element"));
    return nullptr;
}

// ---- Conversions ------------------------------------------------------------------------------

double CParamBridge::toPlain(int32_t component, double normalized) const
{
    // The component picks the converter. A component without one gives 0, just as a missing
    // description does, so the caller cannot tell that 0 from a real result.
    CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->normalizedToValue(*m_info, component, normalized) : 0.0;
}

double CParamBridge::toNormalized(int32_t component, double plain) const
{
    CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->valueToNormalized(*m_info, component, plain) : 0.0;
}

double CParamBridge::toDisplay(int32_t component, double normalized) const
{
    CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->normalizedToDisplay(*m_info, component, normalized) : 0.0;
}

double CParamBridge::fromDisplay(int32_t component, double display) const
{
    CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->displayToNormalized(*m_info, component, display) : 0.0;
}

double CParamBridge::parseText(const CString& text, int32_t component) const
{
    CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    return c ? c->textToValue(*m_info, component, text, nullptr) : 0.0;
}

void CParamBridge::formatPlain(CString& out, int32_t component, int32_t mode, double plain) const
{
    CAudioParamConverter* c = m_info ? m_info->converter(component) : nullptr;
    if (!c) {
        out.clear();
        return;
    }
    // The mirror's table goes along because the plain value of a string or raw component is an
    // index into a table, not the item itself. Any mode below 1 is passed as 0.
    out = c->valueToText(*m_info, component, &m_values.data, mode < 1 ? 0 : mode, plain);
}

void CParamBridge::formatNormalized(CString& out, int32_t component, int32_t mode, double normalized) const
{
    formatPlain(out, component, mode, toPlain(component, normalized));
}

// ---- Reading ----------------------------------------------------------------------------------

CParamBridge::CLookup CParamBridge::lookupDefault(int32_t element) const
{
    // Looks for the element's default row in the mirror first and in the description second, and
    // returns it together with the item table it belongs to. Null values mean that neither has a
    // row. Once the mirror has a layout, its element size decides how the rows are cut.
    CLookup found;
    const int32_t es = m_values.hasLayout ? m_values.elementSize : (m_info ? m_info->elementSize : 0);
    if (es < 1) return found;
    // The mirror's defaults come with the whole-parameter record; until it arrives, the
    // description's own.
    const CDoubleArray& mirrored = m_values.groupTemplate;
    if (mirrored.count() >= es) {
        const int32_t n = mirrored.count() / es;
        // Elements without a default row of their own use row 0. Six numbers at element size 2
        // make 3 rows: element 2 starts at offset 4, elements 5 and -1 at offset 0.
        found.values = mirrored.data() + int64_t(element >= 0 && element < n ? element : 0) * es;
        found.data = &m_values.data;
        return found;
    }
    if (m_info) {
        const CAudioParamStorage& d = m_info->defaultValues;
        const int32_t n = d.elementCount(0);
        // Defaults with another element size are passed over, since their rows would be cut in the
        // wrong places.
        if (n > 0 && d.elementSize == es) {
            found.values = d.groupData(0) + int64_t(element >= 0 && element < n ? element : 0) * es;
            found.data = &d.data;
        }
    }
    return found;
}

CParamBridge::CLookup CParamBridge::lookup(int32_t group, int32_t element) const
{
    // A group or element outside the mirror ends in the defaults instead of failing, so readers
    // need no range check of their own for these two. The returned pointers lead into the mirror
    // or the description and must not be kept across a change of either.
    const int32_t g = effectiveGroup(group);
    if (m_values.hasLayout && g >= 0 && g < m_values.groupCount && element >= 0 && element < m_values.elementCount(g)) {
        CLookup found;
        found.values = m_values.groupData(g) + int64_t(element) * m_values.elementSize;
        found.data = &m_values.data;
        return found;
    }
    return lookupDefault(element);
}

void CParamBridge::getValues(int32_t group, int32_t element, CUIParamValue& out) const
{
    // Cleared first, so that the early returns leave zeros and not the caller's old content.
    out = CUIParamValue();
    if (!m_info) return;
    const CLookup found = lookup(group, element);
    if (!found.values) return;
    const int32_t n = m_info->elementSize < CUIParamValue::kComponents ? m_info->elementSize : CUIParamValue::kComponents;
    for (int32_t c = 0; c < n; ++c) out[c] = found.values[c];
}

void CParamBridge::getNormalizedValues(int32_t group, int32_t element, CUIParamValue& out) const
{
    getValues(group, element, out);
    if (!m_info) return;
    const int32_t n = m_info->elementSize < CUIParamValue::kComponents ? m_info->elementSize : CUIParamValue::kComponents;
    // Components the element does not have stay 0 and are not converted: on a linear range from
    // -10 to 10, a plain 0 would turn into 0.5.
    for (int32_t c = 0; c < n; ++c) out[c] = toNormalized(c, out[c]);
}

void CParamBridge::getValueText(int32_t group, int32_t element, int32_t component, CString& out, int32_t mode) const
{
    out.clear();
    if (!m_info || component < 0 || component >= m_info->elementSize) return;
    const CLookup found = lookup(group, element);
    CAudioParamConverter* c = m_info->converter(component);
    if (!c) return;
    const double v = found.values ? found.values[component] : 0.0;
    // Value and table come from the same lookup. An index taken from the description's defaults
    // would point at the wrong item in the mirror's table.
    out = c->valueToText(*m_info, component, found.data, mode < 1 ? 0 : mode, v);
}

const CByteBuffer& CParamBridge::getRawValue(int32_t group, int32_t element, int32_t component) const
{
    if (!m_info || component < 0 || component >= m_info->elementSize) return emptyBlock();
    const CLookup found = lookup(group, element);
    if (!found.values || !found.data) return emptyBlock();
    // The stored number is the index of the block in its table, kept as a double like other
    // values, hence the rounding.
    return found.data->getRaw(int32_t(CAudioParamConverter::roundToInt32(found.values[component])));
}

double CParamBridge::getDefaultNormalized(int32_t element, int32_t component) const
{
    // Without a description this is the middle of the normalized range, whereas getDefaultValue
    // answers 0.
    if (!m_info) return 0.5;
    return toNormalized(component, getDefaultValue(element, component));
}

double CParamBridge::getDefaultValue(int32_t element, int32_t component) const
{
    if (!m_info || component < 0 || component >= m_info->elementSize) return 0.0;
    const CLookup found = lookupDefault(element);
    return found.values ? found.values[component] : 0.0;
}

int32_t CParamBridge::getElementCount(int32_t group) const
{
    // Counts mirrored elements only. Reads beyond this count still succeed, with defaults.
    return m_values.elementCount(effectiveGroup(group));
}

// ---- Editing ----------------------------------------------------------------------------------

void CParamBridge::setValues(int32_t group, int32_t first, int32_t count, const double* values, bool replacing,
                             bool applyLocally)
{
    // For string and raw parameters the numbers passed in must be indices into the mirror's own
    // table, because their items are copied from there.
    sendValues(group, first, count, values, &m_values.data, replacing, applyLocally);
}

// Builds one self-contained record, sends it, and optionally applies the same record to the
// mirror. The group is used as given, without effectiveGroup, and `values` must hold count times
// element size numbers. With no description, a negative position or a record too large for a
// group, nothing is sent.
void CParamBridge::sendValues(int32_t group, int32_t first, int32_t count, const double* values,
                              const CAudioParamData* table, bool replacing, bool applyLocally)
{
    if (!m_info || count < 0 || first < 0) return;
    m_changed = true;
    const CAudioParamLayout layout = m_info->layout();
    const int32_t es = layout.elementSize;
    if (es < 1) return;
    const int32_t n = m_values.hasLayout ? m_values.elementCount(group) : 0;
    // The record starts no later than the group's end, so that it leaves no hole. With 4 elements
    // present, first 6 and count 2, start is 4 and total is 4: elements 4 and 5 carry defaults, 6
    // and 7 the caller's values. With first 1, start is 1 and total equals count.
    const int32_t start = first > n ? n : first;
    const int64_t total = int64_t(first) + count - start;
    // Checked in 64 bits, before the sizes are narrowed to int below.
    if (!CAudioParamStorage::fitsGroup(es, layout.dataType, int64_t(start) + total)) return;

    CDoubleArray record;
    record.resize(int(total * es));
    // A record that did not get its full size is given up here, before the loops write into it.
    if (record.count() != total * es) return;
    // String and raw components travel with a table holding just their items, so that an
    // edit leaves nothing behind in the mirror's table.
    CAudioParamData recordItems;
    const bool itemLayout = layout.holdsItems();
    int64_t k = 0;
    for (int32_t e = start; e < first; ++e) {
        const CLookup d = lookupDefault(e);
        for (int32_t c = 0; c < es; ++c, ++k) {
            const double v = d.values ? d.values[c] : 0.0;
            // For items, copyItem puts the item into the record's own table, and the index it
            // returns there replaces the old one.
            record[int(k)] = itemLayout && d.data ? double(recordItems.copyItem(CAudioParamData::roundIndex(v), *d.data)) : v;
        }
    }
    for (int64_t i = 0; i < int64_t(count) * es; ++i, ++k) {
        // Values run element by element, so the remainder is the component: with 3 per element,
        // value 4 is component 1 of the second element. It is clamped to that component's own
        // range.
        const int32_t c = int32_t(i % es);
        double lo = 0.0, hi = 0.0;
        CAudioParamConverter::getRange(*m_info, c, &lo, &hi);
        const double v = CAudioParamConverter::clampToRange(values[i], lo, hi);
        record[int(k)] = itemLayout && table ? double(recordItems.copyItem(CAudioParamData::roundIndex(v), *table)) : v;
    }

    CAudioParamChange change;
    change.group = group;
    change.elementOffset = start;
    change.elementCount = int32_t(total);
    change.isReplacing = replacing;
    change.source = this;
    change.setLayout(layout);
    // The change only points at the local arrays, so it must not be used after this method
    // returns.
    change.values = record.data();
    change.data = itemLayout ? &recordItems : nullptr;
    CAudioInterfaceClient* client = m_client.resolve();
    if (client) client->changeParam(m_listenerId, change, m_undoId);
    // Applied before the connector is polled, so that whatever the poll delivers lands on top of
    // this edit and is not overwritten by it.
    if (applyLocally) applyRecord(change);
    if (client && client->connector()) {
        if (CError* e = client->connector()->poll()) CError::report(e);
    }
}

void CParamBridge::setPlainValues(int32_t group, int32_t element, const CUIParamValue& values)
{
    // Negative groups are refused before effectiveGroup is asked, since it would turn -1 into 0
    // for a single-group parameter.
    if (!m_info || group < 0) return;
    const int32_t g = effectiveGroup(group);
    const int32_t es = m_info->elementSize;
    if (es < 1) return;
    CDoubleArray row;
    row.resize(es);
    if (row.count() != es) return;
    // A record carries whole elements, so components the caller cannot supply are filled from the
    // current row. With 6 per element, 0 to 3 come from `values`, 4 and 5 from here.
    const CLookup current = lookup(g, element);
    for (int32_t c = 0; c < es; ++c)
        row[c] = c < CUIParamValue::kComponents ? values[c] : (current.values ? current.values[c] : 0.0);
    setValues(g, element, 1, row.data(), false, true);
}

void CParamBridge::setNormalizedValues(int32_t group, int32_t element, const CUIParamValue& normalized)
{
    if (!m_info || group < 0) return;
    CUIParamValue plain;
    for (int32_t c = 0; c < CUIParamValue::kComponents && c < m_info->elementSize; ++c) {
        double x = normalized[c];
        // The order of the comparisons also catches NaN, which fails the first one and becomes 0.
        // 1.3 becomes 1 and -0.2 becomes 0.
        x = x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
        plain[c] = toPlain(c, x);
    }
    setPlainValues(group, element, plain);
}

// Sends the first `count` rows as a single record, not as one edit per row. A count above the
// number of rows is refused, as it would read past the array.
void CParamBridge::setNormalizedRows(int32_t group, int32_t first, int32_t count, const CUIParamValueArray& rows,
                                     bool replacing)
{
    if (!m_info || group < 0 || count < 0 || count > rows.count()) return;
    const int32_t es = m_info->elementSize;
    if (es < 1) return;
    CDoubleArray values;
    values.resize(int(int64_t(count) * es));
    if (values.count() != int64_t(count) * es) return;
    for (int32_t r = 0; r < count; ++r) {
        for (int32_t c = 0; c < es; ++c) {
            double x = c < CUIParamValue::kComponents ? rows[r][c] : 0.0;
            x = x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
            // Rows lie back to back: with 2 components per element, component 1 of row 3 lands at
            // index 7.
            values[int(int64_t(r) * es + c)] = toPlain(c, x);
        }
    }
    setValues(effectiveGroup(group), first, count, values.data(), replacing, true);
}

// The caller must have checked m_info and the component, as neither is tested here. The other
// components are read back first because the element is sent as a whole.
void CParamBridge::setComponent(int32_t group, int32_t element, int32_t component, double value, CAudioParamData* table)
{
    const int32_t es = m_info->elementSize;
    CDoubleArray row;
    row.resize(es);
    if (row.count() != es) return;
    const CLookup current = lookup(group, element);
    const bool items = m_info->layout().holdsItems();
    for (int32_t c = 0; c < es; ++c) {
        const double v = current.values ? current.values[c] : 0.0;
        row[c] = items && current.data ? double(table->copyItem(CAudioParamData::roundIndex(v), *current.data)) : v;
    }
    // Set after the loop, so that it replaces the current value copied for this component. The old
    // item may remain in `table`, but sendValues copies only the items the row refers to.
    row[component] = value;
    sendValues(group, element, 1, row.data(), table, false, true);
}

CError* CParamBridge::setValueText(int32_t group, int32_t element, int32_t component, const CString& text)
{
    if (!m_info || group < 0 || component < 0 || component >= m_info->elementSize) return nullptr;
    const int32_t g = effectiveGroup(group);
    CAudioParamData table;
    // A string component's value is the index its text receives in the local table, so no
    // converter is involved. Raw parameters take no text and return without an error.
    if (m_info->dataType == CAudioParamInfo::kDataString) {
        setComponent(g, element, component, double(table.addString(text)), &table);
        return nullptr;
    }
    if (m_info->dataType != CAudioParamInfo::kDataNumeric) return nullptr;
    CAudioParamConverter* c = m_info->converter(component);
    if (!c) return nullptr;
    double v = 0.0;
    if (CError* e = c->readTypedText(*m_info, component, text, v)) return QEL_PASS(e, getFullName());
    setComponent(g, element, component, v, &table);
    return nullptr;
}

void CParamBridge::setRawValue(int32_t group, int32_t element, int32_t component, const CByteBuffer& block)
{
    if (!m_info || group < 0 || component < 0 || component >= m_info->elementSize) return;
    if (m_info->dataType != CAudioParamInfo::kDataRaw) return;
    CAudioParamData table;
    // addRaw is handed a copy, which leaves the caller's block untouched.
    CByteBuffer copy(block);
    setComponent(effectiveGroup(group), element, component, double(table.addRaw(copy)), &table);
}

// Sends the mirrored source group as a replacement for the destination, under the caller's undo id
// and not m_undoId. Unlike sendValues it applies nothing locally: the mirror takes the copy only
// from a record that reaches onParamData.
void CParamBridge::copyGroupValues(int32_t sourceGroup, int32_t destinationGroup, int32_t undoId)
{
    if (!m_info || m_info->isSingleGroup) return;
    CAudioParamChange change;
    change.group = destinationGroup;
    change.elementOffset = 0;
    change.elementCount = m_values.elementCount(sourceGroup);
    change.isReplacing = true;
    change.source = this;
    change.setLayout(m_info->layout());
    // An empty source is sent as zero elements with no values, still marked as replacing.
    change.values = change.elementCount > 0 ? m_values.groupData(sourceGroup) : nullptr;
    change.data = &m_values.data;
    if (CAudioInterfaceClient* client = m_client.resolve()) client->changeParam(m_listenerId, change, undoId);
}

// The reset is tagged in one of three ways. A given undo id, or no wish for a step, goes straight
// to the client. Otherwise a step opened by beginChange is reused and stays open, and if there is
// none, a step is created, used and submitted within this call.
void CParamBridge::resetValues(int32_t group, int32_t element, int32_t undoId, bool createUndo, bool useFirstElement)
{
    if (!m_info) return;
    CAudioInterfaceClient* client = m_client.resolve();
    if (!client) return;
    // -1 is passed on as it is, even for a single-group parameter, and the step's title then names
    // no group.
    const int32_t g = group == -1 ? -1 : effectiveGroup(group);
    if (undoId != -1 || !createUndo) {
        client->resetParam(m_listenerId, g, element, undoId, useFirstElement);
        return;
    }
    int32_t step = m_undoId;
    const bool own = step == -1;
    if (own) {
        CString title = m_info->visualName;
        if (g == -1 || m_info->isSingleGroup) {
            title.appendCStr(" reset");
        } else {
            title.appendCStr(" reset (");
            title.append(client->getGroupName(g));
            title.appendCStr(")");
        }
        step = client->createUndoData(title, false, -1);
    } else {
        // The reset becomes part of the open step, so isChanged has to report that the step is no
        // longer empty.
        m_changed = true;
    }
    client->resetParam(m_listenerId, g, element, step, useFirstElement);
    // Only a step created here is submitted. Submitting the open one would end it in the middle of
    // its owner's change.
    if (own) client->submitUndoData(step, CString::empty());
}

// ---- Undo steps -------------------------------------------------------------------------------

void CParamBridge::beginChange(int32_t group, bool mergeable, int32_t mergeId, const CIntArray* groups, bool noUndo)
{
    // A step still open is removed, not submitted, before the new one is created, so the bridge
    // holds one at most. With noUndo no step is created and an id already held stays in place;
    // only the changed flag is cleared.
    if (!m_info) return;
    if (!noUndo) {
        if (CAudioInterfaceClient* client = m_client.resolve()) {
            if (m_undoId != -1) client->removeUndoData(m_undoId);
            CString title = m_info->visualName;
            if (m_info->isSingleGroup) {
                title.appendCStr(" change");
            } else {
                title.appendCStr(" change (");
                // The list takes precedence over the single group: a parameter titled Level with
                // groups Left and Right gives "Level change (Left, Right)". A missing or empty
                // list falls back to `group`.
                if (groups && groups->count() > 0) {
                    for (int i = 0; i < groups->count(); ++i) {
                        if (i) title.appendCStr(", ");
                        title.append(client->getGroupName((*groups)[i]));
                    }
                } else {
                    title.append(client->getGroupName(group));
                }
                title.appendCStr(")");
            }
            m_undoId = client->createUndoData(title, mergeable, mergeId);
        }
    }
    m_changed = false;
}

// Submits whether or not anything was edited; a caller that minds can ask isChanged first. The id
// is forgotten even when there is no client, so later edits are not tagged with it.
void CParamBridge::submitUndo()
{
    if (m_undoId == -1) return;
    if (CAudioInterfaceClient* client = m_client.resolve()) client->submitUndoData(m_undoId, CString::empty());
    m_undoId = -1;
}

void CParamBridge::setUndoId(int32_t undoId)
{
    // Must come first: adopting the id already held would otherwise remove that very step below.
    if (undoId == m_undoId) return;
    // -1 lets go of the step without removing or submitting it, and works even without a
    // description.
    if (undoId == -1) {
        m_undoId = -1;
        return;
    }
    if (!m_info) return;
    if (m_undoId != -1) {
        if (CAudioInterfaceClient* client = m_client.resolve()) client->removeUndoData(m_undoId);
    }
    m_undoId = undoId;
    m_changed = false;
}

}  // namespace qel
