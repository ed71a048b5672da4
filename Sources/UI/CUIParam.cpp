/*
 * Ties one control to one value, so that the control need not know where the value is kept: in a
 * shared attribute, in a text value with its own range, or behind a parameter bridge, as init
 * settles. Changes from the bridge, the group selector or the attribute pass through deliver to
 * the owner's handler, at once or gathered until flushDeferredUpdates. Edits go the other way:
 * beginChange only records the options, and takePendingEdit opens the change on the bridge with
 * the first write. Calls that read or write current values ask isActive first, which also tells
 * the handler when activity has changed.
 */
#include "UI/CUIParam.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CByteBuffer.h"
#include "Core/CSharedAttribute.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CViewNumbers.h"

namespace qel {

CUIParam::CUIParam() = default;

CUIParam::~CUIParam()
{
    m_deferred.clear();
}

// The two event names must match the ones init, initChilds and attrBridge give to listenObject, or
// the changes no longer arrive here.
void CUIParam::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "bridge", CUIParam, attrBridge);
    QEL_ATTR_HANDLER(info, "element", CUIParam, attrElement);
    QEL_ATTR_HANDLER(info, "shared-attribute-value", CUIParam, attrSharedAttributeValue);
    QEL_EVENT_HANDLER_PARAMS(info, "group-change", CUIParam, onGroupChange);
    QEL_EVENT_HANDLER_PARAMS(info, "param-change", CUIParam, onParamChange);
}

// ---- Building -----------------------------------------------------------------------------------

CError* CUIParam::findBridge(CParamBridge** out)
{
    *out = nullptr;
    if (CError* e = findObjectByAttr(out, CString("bridge"), false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// The shared attribute takes precedence: when its path is set, neither the bridge nor the group
// selector is looked up, and m_bridge stays null.
CError* CUIParam::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_updateOnAnyGroup = getAttrBool("is-update-on-any-group");
    m_simple = getAttrBool("is-simple-attr");
    m_simpleMin = m_simple ? getAttrDouble("simple-min-value") : 0.0;
    m_simpleMax = m_simple ? getAttrDouble("simple-max-value") : 1.0;

    // The owner has to implement the handler interface; without it there is nobody to deliver to,
    // so the initialisation fails.
    m_handler = dynamic_cast<CUIParamUpdateHandler*>(owner());
    if (!m_handler)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CUIParam_init_InvalidParent Parent object does not support ui-param.");

    const CString& sharedPath = getAttrString("shared-attribute");
    if (!sharedPath.isEmpty()) {
        m_sharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(sharedPath));
        if (!m_sharedAttribute)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.", sharedPath);
        m_active = true;
    } else {
        if (CError* e = findBridge(&m_bridge)) return QEL_PASS(e, getFullName());
        m_elementOffset = getAttrInt("element");
        m_active = m_bridge != nullptr;
        const CString& selector = getAttrString("group-selector");
        bool fixed = false;
        // "group-selector" has two forms: a number such as 2 fixes the group for good, other text
        // names a selector object whose index is followed through "group-change".
        const int32_t group = selector.toInt(0, &fixed);
        if (fixed) {
            m_group = group;
        } else {
            if (CError* e = findObjectByAttr(&m_groupSelector, CString("group-selector"), false))
                return QEL_PASS(e, getFullName());
            // With no selector found, the parameter stays on group 0.
            m_group = m_groupSelector ? m_groupSelector->getIndex() : 0;
            if (m_groupSelector) listenObject(m_groupSelector->getFullName(), CString("group-change"), CString("group-change"));
        }
    }

    // Registration comes before the activity notice, so the handler already knows this parameter
    // when it is told about it.
    if (CError* e = m_handler->registerUIParam(this)) return QEL_PASS(e, getFullName());
    // A simple parameter that is not shared gets no notice here. If it has no bridge, m_active is
    // still false, and the first isActive call finds the difference and tells the handler.
    if (isShared()) {
        if (CError* e = m_handler->notifyUIParamActivate(this)) return QEL_PASS(e, getFullName());
    } else if (!m_simple) {
        m_active = computeActive();
        CError* e = m_active ? m_handler->notifyUIParamActivate(this) : m_handler->notifyUIParamDeactivate(this);
        if (e) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CUIParam::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    // Listening starts before the first delivery. The delivery with count 0 asks for a full
    // update, and "ui-param-ready" follows once the handler has taken it.
    if (m_bridge) listenObject(m_bridge->getFullName(), CString("param-change"), CString("param-change"));
    if (CError* e = deliver(0, 0)) return QEL_PASS(e, getFullName());
    if (CError* e = sendEvent(CString("ui-param-ready"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CUIParam::uninit()
{
    // The handler outlives its children; it must not keep a pointer to this one.
    if (m_handler) m_handler->unregisterUIParam(this);
    CObject::uninit();
}

// ---- Activity and delivery ---------------------------------------------------------------------

bool CUIParam::computeActive() const
{
    // Shared and simple values need no bridge and are active at all times. A bridge parameter also
    // needs a non-negative offset and a bridge that has its info, which getMinValue and
    // getMaxValue dereference.
    if (isShared() || m_simple) return true;
    return m_bridge && m_elementOffset >= 0 && m_bridge->hasInfo();
}

// More than a query: it recomputes the activity and tells the handler when it differs from the
// last known state, so a plain read can trigger a notice.
bool CUIParam::isActive()
{
    const bool active = computeActive();
    if (active != m_active) {
        // Stored before the handler is told, so a handler that calls back into isActive sees no
        // change and does not recurse.
        m_active = active;
        if (m_handler) {
            CError* e = active ? m_handler->notifyUIParamActivate(this) : m_handler->notifyUIParamDeactivate(this);
            // The caller expects a bool, so a handler's error is reported here instead of being
            // passed up.
            if (e) CError::report(e);
        }
    }
    return active;
}

// A count of 0 or less means the whole parameter, otherwise the range starts at first. While
// deferring, nothing reaches the handler: the whole is noted under key -1, and a range under each
// of its elements, so first 4 with count 3 marks 4, 5 and 6. Repeated changes to one element
// collapse into one entry.
CError* CUIParam::deliver(int32_t first, int32_t count)
{
    if (m_deferring) {
        if (count <= 0) {
            m_deferred[-1] = true;
        } else {
            // The 64-bit counter keeps first + count from overflowing.
            for (int64_t e = first; e < int64_t(first) + count; ++e) m_deferred[int32_t(e)] = true;
        }
        return nullptr;
    }
    if (!m_handler) return nullptr;
    if (CError* e = m_handler->handleUIParam(this, first, count)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CUIParam::deferUpdates()
{
    // A second call while already deferring keeps what has been gathered; clearing here would lose
    // those updates.
    if (m_deferring) return;
    m_deferring = true;
    m_deferred.clear();
}

CError* CUIParam::flushDeferredUpdates()
{
    // Deferring ends before the handler is told, otherwise anything it sets off would be gathered
    // again instead of delivered.
    m_deferring = false;
    // Taken first: a handler may start deferring again while it is told.
    CMap<int32_t, bool> pending;
    pending.swap(m_deferred);
    if (pending.isEmpty() || !m_handler) return nullptr;
    // A noted full update covers every single element, so the runs are not sent as well.
    if (pending.find(-1)) {
        if (CError* e = m_handler->handleUIParam(this, 0, 0)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    // Joins neighbouring elements into runs to save handler calls: keys 3, 4, 5 and 9 give the
    // calls (3, 3) and (9, 1). This relies on the map being walked in ascending key order.
    int32_t runStart = 0, runLength = 0;
    for (auto& node : pending) {
        if (runLength > 0 && node.key == runStart + runLength) {
            ++runLength;
            continue;
        }
        if (runLength > 0) {
            if (CError* e = m_handler->handleUIParam(this, runStart, runLength)) return QEL_PASS(e, getFullName());
        }
        runStart = node.key;
        runLength = 1;
    }
    // The last run is still open when the loop ends. The map was not empty, so runLength is at
    // least 1 here.
    if (CError* e = m_handler->handleUIParam(this, runStart, runLength)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Attributes and events ---------------------------------------------------------------------

CError* CUIParam::attrBridge(CAttrValue&)
{
    // The initialisation reads the attribute itself.
    if (state() < kChildsDone) return nullptr;
    // The old bridge's name is needed to stop listening, so this must come before the pointer is
    // cleared.
    if (m_bridge) unlistenObject(m_bridge->getFullName(), CString("param-change"));
    m_bridge = nullptr;
    if (CError* e = findBridge(&m_bridge)) return QEL_PASS(e, getFullName());
    // The state is set directly and the handler told in either case, even if the activity is the
    // same as before, because the bridge behind it has been replaced.
    m_active = computeActive();
    if (m_handler) {
        CError* e = m_active ? m_handler->notifyUIParamActivate(this) : m_handler->notifyUIParamDeactivate(this);
        if (e) return QEL_PASS(e, getFullName());
    }
    if (CError* e = deliver(0, 0)) return QEL_PASS(e, getFullName());
    if (m_bridge) listenObject(m_bridge->getFullName(), CString("param-change"), CString("param-change"));
    return nullptr;
}

CError* CUIParam::attrElement(CAttrValue& value)
{
    const int32_t offset = value.getInt();
    if (offset == m_elementOffset) return nullptr;
    m_elementOffset = offset;
    if (!m_handler) return nullptr;
    // The new offset can change the activity, for example when it turns negative, and the handler
    // should learn that before it is asked to update.
    isActive();
    // Never deferred: the element a control shows has changed under it.
    if (CError* e = m_handler->handleUIParam(this, 0, 0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Booleans are stored as "0" and "1" so that textNumber and getValue can read them as numbers.
// Before init has found the handler, only the text is stored.
CError* CUIParam::attrSharedAttributeValue(CAttrValue& value)
{
    const CString& text = value.getString();
    if (text.equalsCStr("false"))
        m_textValue = "0";
    else if (text.equalsCStr("true"))
        m_textValue = "1";
    else
        m_textValue = text;
    if (!m_handler) return nullptr;
    if (CError* e = deliver(0, 0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CUIParam::onGroupChange(CAttrMap& params)
{
    // An event without an index counts as group -1.
    const int32_t index = params.findValue("index") ? params.getInt("index") : -1;
    if (index == m_group) return nullptr;
    m_group = index;
    isActive();
    if (CError* e = deliver(0, 0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CUIParam::onParamChange(CAttrMap& params)
{
    const int32_t group = params.getInt("group");
    // An event passes if its group is 9999, if it is the group shown, if this parameter follows
    // all groups, or if the bridge has just one group.
    const bool relevant = group == 9999 || group == m_group || m_updateOnAnyGroup || (m_bridge && m_bridge->isSingleGroup());
    if (!relevant) return nullptr;
    isActive();
    // A replacing change may alter the number of elements, so it is sent on with count 0, as a
    // full update, whatever "element-count" says.
    const int32_t count = params.getBool("is-replacing") ? 0 : params.getInt("element-count");
    if (CError* e = deliver(params.getInt("element-offset"), count)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Reading ------------------------------------------------------------------------------------

double CUIParam::normalizeSimple(double v) const
{
    // An empty range would divide by zero, so it reads 0. With a range of -10 to 10, a value of 5
    // gives 15 / 20 = 0.75.
    if (m_simpleMax == m_simpleMin) return 0.0;
    return CViewNumbers::clamp01((v - m_simpleMin) / (m_simpleMax - m_simpleMin));
}

double CUIParam::textNumber() const
{
    const double v = m_textValue.toDouble(nullptr);
    // Only a simple value is scaled by its range; the number of a shared attribute that is not
    // simple is taken as it stands.
    return m_simple ? normalizeSimple(v) : v;
}

// Elements are counted from m_elementOffset: with an offset of 4, element 2 is the bridge's
// element 6. An inactive parameter returns a default-constructed value.
CUIParamValue CUIParam::getNormalizedValue(int32_t element, int32_t group)
{
    CUIParamValue out;
    if (!isActive()) return out;
    if (isShared() || m_simple)
        out[0] = textNumber();
    else
        m_bridge->getNormalizedValues(groupOf(group), element + m_elementOffset, out);
    return out;
}

CUIParamValue CUIParam::getValue(int32_t element, int32_t group)
{
    CUIParamValue out;
    if (!isActive()) return out;
    if (isShared() || m_simple)
        out[0] = m_textValue.toDouble(nullptr);
    else
        m_bridge->getValues(groupOf(group), element + m_elementOffset, out);
    return out;
}

void CUIParam::getValueText(int32_t element, CString& out, int32_t mode, int32_t group, int32_t component)
{
    // Cleared first, so an inactive parameter leaves an empty text and not the caller's old one.
    out.clear();
    if (!isActive()) return;
    if (isShared() || m_simple)
        out = m_textValue;
    else
        m_bridge->getValueText(groupOf(group), element + m_elementOffset, component, out, mode < 1 ? 0 : mode);
}

int32_t CUIParam::getElementCount(int32_t group)
{
    if (!isActive()) return 0;
    if (isShared() || m_simple) return 1;
    return m_bridge->getElementCount(groupOf(group));
}

int32_t CUIParam::getValueCount()
{
    if (!isActive()) return 0;
    if (isShared() || m_simple) return 1;
    return m_bridge->elementSize();
}

double CUIParam::getMinValue(int32_t component)
{
    // The isActive test also guarantees that the bridge is there and has its info, which the next
    // call dereferences.
    if (!isActive() || isShared() || m_simple) return 0.0;
    double lo = 0.0, hi = 0.0;
    CAudioParamConverter::getRange(*m_bridge->info(), component, &lo, &hi);
    return lo;
}

double CUIParam::getMaxValue(int32_t component)
{
    // A shared attribute's maximum reads 0: its range is its own business.
    if (m_simple && !isShared()) return 1.0;
    if (!isActive() || isShared()) return 0.0;
    double lo = 0.0, hi = 0.0;
    CAudioParamConverter::getRange(*m_bridge->info(), component, &lo, &hi);
    return hi;
}

// Hands out the address of the bridge's own block, not a copy, so the caller must not free it.
// Null stands for a parameter without raw data or an element outside the current group.
const CByteBuffer* CUIParam::getRawValue(int32_t element, int32_t component)
{
    if (!isActive() || isShared() || m_simple) return nullptr;
    const int32_t e = element + m_elementOffset;
    if (e < 0 || e >= m_bridge->getElementCount(m_group)) return nullptr;
    return &m_bridge->getRawValue(m_group, e, component);
}

double CUIParam::getDefaultNormalized(int32_t element, int32_t component) const
{
    if (isShared() || m_simple) return 0.0;
    // Without a bridge the default is the middle of the normalised range.
    return m_bridge ? m_bridge->getDefaultNormalized(element + m_elementOffset, component) : 0.5;
}

double CUIParam::getDefaultValue(int32_t element, int32_t component) const
{
    if (isShared() || m_simple || !m_bridge) return 0.0;
    return m_bridge->getDefaultValue(element + m_elementOffset, component);
}

CString CUIParam::getDefaultValueText(int32_t element, int32_t component, int32_t mode) const
{
    CString out;
    if (isShared() || m_simple || !m_bridge) return out;
    // The bridge formats its plain default, so the text follows the same component and mode rules
    // as its other values.
    m_bridge->formatPlain(out, component, mode, m_bridge->getDefaultValue(element + m_elementOffset, component));
    return out;
}

double CUIParam::normalizedToDisplay(int32_t component, double normalized) const
{
    if (isShared() || m_simple || !m_bridge) return 0.0;
    return m_bridge->toDisplay(component, normalized);
}

double CUIParam::displayToNormalized(int32_t component, double display) const
{
    if (isShared() || m_simple || !m_bridge) return 0.0;
    return m_bridge->fromDisplay(component, display);
}

// ---- Edits --------------------------------------------------------------------------------------

void CUIParam::clearPendingEdit()
{
    m_editPending = false;
    m_pendingMergeable = false;
    m_pendingNoUndo = false;
    m_pendingMergeId = -1;
    m_pendingGroups.clear();
}

// Called at the start of a write. The first write of an edit opens the change on the bridge; the
// request is then cleared, so later writes in the same edit join that change instead of opening
// another.
void CUIParam::takePendingEdit()
{
    if (m_editPending && m_bridge && !isShared() && !m_simple && isActive()) {
        m_bridge->beginChange(m_group, m_pendingMergeable, m_pendingMergeId,
                              m_pendingGroups.isEmpty() ? nullptr : &m_pendingGroups, m_pendingNoUndo);
        m_undoOpen = true;
    }
    clearPendingEdit();
}

// Only the outermost call's options count; nested calls just raise the depth. The group list is
// copied because it is used later, at the first write.
void CUIParam::beginChange(bool mergeable, int32_t mergeId, const CIntArray* groups, bool noUndo)
{
    if (m_depth == 0) {
        m_editPending = true;
        m_pendingMergeable = mergeable;
        m_pendingMergeId = mergeId;
        m_pendingNoUndo = noUndo;
        if (groups)
            m_pendingGroups.assign(*groups);
        else
            m_pendingGroups.clear();
    }
    ++m_depth;
}

void CUIParam::endChange(bool skipSubmit)
{
    // An unbalanced end must not leave the depth below zero, or the next edit never closes.
    if (m_depth > 0) --m_depth;
    // Only the outermost end closes the edit, and only if a write opened it. Begin, begin, write,
    // end, end submits one undo step, at the second end.
    if (m_depth > 0 || !m_undoOpen) return;
    // With skipSubmit the edit is closed here without submitting anything to the bridge.
    if (!skipSubmit && m_bridge && !isShared() && !m_simple && isActive()) m_bridge->submitUndo();
    m_undoOpen = false;
    clearPendingEdit();
}

// ---- Writing ------------------------------------------------------------------------------------

CError* CUIParam::setNormalizedValue(int32_t element, int32_t group, const CUIParamValue& value)
{
    takePendingEdit();
    if (!isActive()) return nullptr;
    if (isShared() || m_simple) return setSimpleValue(value[0]);
    m_bridge->setNormalizedValues(groupOf(group), element + m_elementOffset, value);
    return nullptr;
}

CError* CUIParam::setValue(int32_t element, int32_t group, const CUIParamValue& value)
{
    takePendingEdit();
    if (!isActive()) return nullptr;
    if (isShared() || m_simple) return setSimpleValue(value[0]);
    m_bridge->setPlainValues(groupOf(group), element + m_elementOffset, value);
    return nullptr;
}

CError* CUIParam::setNormalizedRows(int32_t first, int32_t count, const CUIParamValueArray& rows, bool replacing,
                                    int32_t group)
{
    takePendingEdit();
    if (!isActive()) return nullptr;
    // A shared or simple parameter holds one number, so only the first component of the first row
    // is used, and an empty set of rows writes nothing.
    if (isShared() || m_simple) return count > 0 && rows.count() > 0 ? setSimpleValue(rows[0][0]) : nullptr;
    m_bridge->setNormalizedRows(groupOf(group), first + m_elementOffset, count, rows, replacing);
    return nullptr;
}

CError* CUIParam::setValueText(int32_t element, const CString& text, int32_t component)
{
    takePendingEdit();
    if (!isActive()) return nullptr;
    if (isShared() || m_simple) return setStringValue(text);
    if (CError* e = m_bridge->setValueText(m_group, element + m_elementOffset, component, text))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

void CUIParam::setRawValue(int32_t element, int32_t component, const CByteBuffer& block)
{
    takePendingEdit();
    if (!isActive() || isShared() || m_simple) return;
    m_bridge->setRawValue(m_group, element + m_elementOffset, component, block);
}

// Does not go through takePendingEdit: the bridge gets the undo choice directly in createUndo and
// undoId.
CError* CUIParam::resetToDefault(int32_t element, bool createUndo, bool useFirstElement, int32_t group, int32_t undoId)
{
    if (!isShared() && !m_simple && m_bridge && isActive()) {
        // -1 asks for every element; the offset must not turn it into one of them.
        const int32_t e = element < 0 ? -1 : element + m_elementOffset;
        m_bridge->resetValues(groupOf(group), e, undoId, createUndo, useFirstElement);
        return nullptr;
    }
    double d = isShared() ? m_sharedAttribute->getAttrDouble("def-value") : getAttrDouble("simple-def-value");
    // setSimpleValue expands a normalised number to the simple range, so the plain default is
    // normalised first. With a range of 0 to 4, a default of 1 becomes 0.25 and is written as 1
    // again.
    if (m_simple) d = normalizeSimple(d);
    return setSimpleValue(d);
}

// Copies every element of the group, without m_elementOffset, as one undo step of its own, opened
// on the bridge directly and apart from m_depth. Copying a group onto itself does nothing.
CError* CUIParam::copyGroup(int32_t source, int32_t destination)
{
    if (isShared() || m_simple || !m_bridge || source == destination || !isActive()) return nullptr;
    m_bridge->beginChange(destination, false, -1, nullptr, false);
    const int32_t n = m_bridge->getElementCount(source);
    CUIParamValueArray rows;
    rows.grow(n);
    for (int32_t e = 0; e < n; ++e) {
        CUIParamValue* row = rows.addNew();
        if (!row) break;
        m_bridge->getNormalizedValues(source, e, *row);
    }
    // The rows have all been read before this write, which replaces the destination's elements
    // with them.
    m_bridge->setNormalizedRows(destination, 0, rows.count(), rows, true);
    m_bridge->submitUndo();
    return nullptr;
}

void CUIParam::copyToGroup(int32_t group) { copyGroup(m_group, group); }

void CUIParam::copyFromGroup(int32_t group) { copyGroup(group, m_group); }

CError* CUIParam::setSimpleValue(double value)
{
    double x = value;
    // The input is clamped to 0..1 before it is expanded, so a simple value cannot leave its
    // range.
    if (m_simple) x = m_simpleMin + (m_simpleMax - m_simpleMin) * CViewNumbers::clamp01(x);
    // Rounds to four decimals: with a range of -10 to 10, 0.75 becomes 5, which is scaled to 50000
    // and formatted with four decimals.
    const int64_t r = CAudioParamConverter::roundToInt64(x * 10000.0);
    return setStringValue(CString::formatFixed(r, 4));
}

CError* CUIParam::setStringValue(const CString& text)
{
    if (isShared()) {
        // The new value comes back through the live binding of "shared-attribute-value".
        if (CError* e = m_sharedAttribute->setValue(text)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    // An inactive bridge parameter gets here through resetToDefault; it has no text value to
    // write, so the call ends without error.
    if (!m_simple) return nullptr;
    // The attribute's handler stores the text value and tells the handler.
    if (CError* e = setAttr(CString("shared-attribute-value"), text, true)) return QEL_PASS(e, getFullName());
    // Sent after the attribute is set, so a listener that reads the parameter gets the new value.
    // Shared attributes return earlier and do not send it.
    if (CError* e = sendEvent(CString("value-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
