/*
 * Keeps a set of child views, one per object, in step with a count, a title list and a value for
 * each object. The count comes from the title list, a parameter or an attribute and goes through
 * setObjectCount, which creates or releases children. valueIndex turns an object's value into a
 * position in the value list, and updateObjectValues writes that position and its text to the
 * children whenever values, list or disabled state change. Popup choices and toggles go the other
 * way, into the values parameter or the array's own attribute. init has to run before initChilds,
 * since children are created from the tag it reads.
 */
#include "UI/CControlArray.h"

#include "Audio/CAudioInterfaceClient.h"
#include "UI/CDynListValueList.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewLayoutQueues.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// Parameter values are doubles; rounding instead of truncating keeps 2.9999 at 3.
int32_t nearest(double v) { return int32_t(roundHalfAway(v)); }

}  // namespace

CControlArray::CControlArray() = default;

CControlArray::~CControlArray()
{
    m_client.reset();
    m_titleList.reset();
    m_valueList.reset();
}

void CControlArray::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "element", CControlArray, attrElement);
    QEL_VIEW_ATTR_HANDLER(info, "selected-object", CControlArray, attrSelectedObject);
    // The two list events carry the names that initChilds and initValueListTarget pass when they
    // attach the lists.
    QEL_VIEW_EVENT_HANDLER(info, "object-title-list-update", CControlArray, onObjectTitleListUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "object-value-list-update", CControlArray, onObjectValueListUpdate);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "set-object-value-by-string", CControlArray, onSetObjectValueByString);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "toggle-default-value", CControlArray, onToggleDefaultValue);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "popup-result", CControlArray, onPopupResult);
}

CError* CControlArray::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_client.init(this, CString::empty(), CString::empty(), nullptr, CString("interface-client"));
    if (CAudioInterfaceClient* client = m_client.resolve()) m_undo.init(client);
    m_attrMode = getAttrBool("is-attr-mode");
    m_callPopupResult = getAttrBool("is-call-popup-result");
    m_disableValuesUpdate = getAttrBool("is-disable-values-update");
    m_ignoreInactiveValues = getAttrBool("is-ignore-inactive-values");
    m_uniqueValuesOnly = getAttrBool("is-unique-values-only");
    m_missingText = getAttrString("unknown-value-char");
    m_valueSeparator = getAttrString("value-separator-char");
    m_objectTag = getAttrString("object-tag");
    // setObjectCount creates every child from this tag, so an array without one fails here, before
    // any child is asked for.
    if (m_objectTag.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CControlArray_init_NoTag Object tag not defined.");
    return nullptr;
}

CError* CControlArray::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_titleList.init(this, CString::empty(), CString::empty(), nullptr, CString("object-title-list"));
    m_titleList.listenEvent(CString("values-changed"), CString("object-title-list-update"));
    // A title list that resolves sets the count. Without one, a count parameter is left to deliver
    // it through updateParamState, and only when there is neither does the attribute count, with
    // -1 meaning that no children are made here.
    if (CValueList* titles = m_titleList.resolve()) {
        if (CError* e = setObjectCount(titles->count())) return QEL_PASS(e, getFullName());
    } else if (!m_countParam) {
        const int32_t n = getAttrInt("object-count");
        if (n != -1) {
            if (CError* e = setObjectCount(n)) return QEL_PASS(e, getFullName());
        }
    }
    // Until this is set updateObjectValues returns at once, so parameter and disabled-state
    // changes during setup do not touch the children. Children created before then already got
    // their values from setObjectCount.
    m_built = true;
    if (CError* e = sendEvent(CString("control-array-ready"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CControlArray::uninit()
{
    // The undo group's open step lives on the audio side: remove it while the client is here.
    m_undo.close();
    // The base class takes the view down with these already null, so a late update finds no
    // parameter to read.
    m_countParam = m_selectedParam = m_valuesParam = nullptr;
    CView::uninit();
}

// ---- Disabled state -----------------------------------------------------------------------

bool CControlArray::disabledInTree() const { return isDisabledInTree(); }

// The array is disabled when the flag says so or when any of its registered parameters is
// inactive; a parameter that was never registered has no say.
CError* CControlArray::checkDisabled(bool disabledFlag)
{
    bool disabled = disabledFlag;
    for (CUIParam* param : {m_countParam, m_selectedParam, m_valuesParam}) {
        if (disabled) break;
        if (param && !param->isActive()) disabled = true;
    }
    if (CError* e = setDisabled(disabled)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// The children's value texts depend on the disabled state, being blank while disabled, so they are
// written again after each change.
CError* CControlArray::setDisabled(bool disabled)
{
    if (CError* e = CView::setDisabled(disabled)) return QEL_PASS(e, getFullName());
    if (CError* e = updateObjectValues()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlArray::attrIsDisabled(CAttrValue& value)
{
    if (CError* e = checkDisabled(value.getBool())) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlArray::updateDisabled()
{
    if (CError* e = CView::updateDisabled()) return QEL_PASS(e, getFullName());
    if (CError* e = updateObjectValues()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- UI parameters ----------------------------------------------------------------------------

void CControlArray::onUIParamRegister(CUIParam* param)
{
    const CString name = param->getShortName();
    if (name == "ui-param-count") m_countParam = param;
    else if (name == "ui-param-selected-object") m_selectedParam = param;
    else if (name == "ui-param-values") m_valuesParam = param;
}

// Starts again from the attribute and all three parameters, because one parameter becoming active
// must not enable an array that another one, or the attribute, still keeps disabled.
void CControlArray::onUIParamActivate(CUIParam*) { CError::report(checkDisabled(getAttrBool("is-disabled"))); }

void CControlArray::onUIParamDeactivate(CUIParam*) { CError::report(checkDisabled(getAttrBool("is-disabled"))); }

CError* CControlArray::updateParamState(CUIParam* param, int32_t, int32_t)
{
    CError* e = nullptr;
    if (param == m_countParam) e = setObjectCount(nearest(param->getValue(0)[0]));
    else if (param == m_selectedParam) m_selectedObject = nearest(param->getValue(0)[0]);
    else if (param == m_valuesParam) e = updateObjectValues();
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

CError* CControlArray::attrElement(CAttrValue& value)
{
    m_element = value.getInt();
    return nullptr;
}

CError* CControlArray::attrSelectedObject(CAttrValue& value)
{
    // A selected-object parameter takes precedence: while there is one, the attribute leaves the
    // selection alone.
    if (!m_selectedParam) m_selectedObject = value.getInt();
    return nullptr;
}

CDynListObject* CControlArray::valueList() { return m_valueList.resolve(); }

// ---- Lists ----------------------------------------------------------------------------------

CError* CControlArray::initValueListTarget()
{
    // Callers run this before they use the list, so it has to be cheap and harmless to repeat.
    if (m_valueList.resolve()) return nullptr;
    // A list child that is already there stops a second setup, even while the target does not
    // resolve.
    if (m_valueList.owner() && findChild(CString("dynlist-value-list"))) return nullptr;
    if (CError* e = CDynListValueList::initDynListTarget(this, m_valueList, "object-value-list",
                                                         CString("object-value-list-update"), false))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

// Leaves `out` empty without a list, which callers then treat as no text for any index. The
// compact flag is set on each call because the uses differ: texts shown in children are compact,
// while the search by string needs the full ones.
void CControlArray::valueTexts(CStringArray& out, bool compact)
{
    out.clear();
    CDynListObject* list = m_valueList.resolve();
    if (!list) return;
    list->clearCache(0);
    list->setCompactItems(compact);
    list->getItems(0, out);
}

// The position in the value list for object i, or -1 without a values parameter. The parameter's
// minimum is taken off first: value 3 with minimum -1 looks up list value 4, and onPopupResult
// adds the minimum back. In attribute mode all objects share the array's own "object-value".
// Without a list the shifted value itself is returned.
int32_t CControlArray::valueIndex(int32_t i)
{
    if (m_attrMode) return getAttrInt("object-value");
    if (!m_valuesParam) return -1;
    const int32_t value = nearest(m_valuesParam->getValue(i)[0]) - nearest(m_valuesParam->getMinValue(0));
    if (CDynListObject* list = m_valueList.resolve()) return CDynList::findItemByValue(list, 0, value);
    return value;
}

CView* CControlArray::stateTarget(CView* child)
{
    // A child may name another view, looked up from the child itself, to show its state; a path
    // that leads to no view falls back to the child.
    const CString& path = child->getAttrString("object-state-path");
    if (!path.isEmpty())
        if (auto* view = dynamic_cast<CView*>(child->findObject(path))) return view;
    return child;
}

CError* CControlArray::setErrorState(CView* child, bool error)
{
    CView* target = stateTarget(child);
    CError* e = error ? target->setState(CString("error"), false) : target->unsetState(CString("error"), false);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

// ---- Objects --------------------------------------------------------------------------------

CError* CControlArray::setObjectCount(int32_t n)
{
    const int32_t c = m_objects.count();
    // A negative count is taken as none, which releases all children.
    if (n < 0) n = 0;
    if (n == c) return nullptr;
    if (n > c) {
        CValueList* titleList = m_titleList.resolve();
        // The list has to be attached before the children are made, because each takes its texts
        // and its full name as creation attributes.
        if (CError* e = initValueListTarget()) return QEL_PASS(e, getFullName());
        CStringArray texts;
        valueTexts(texts, true);
        const bool disabled = disabledInTree();
        for (int32_t i = c; i < n; ++i) {
            const int32_t index = valueIndex(i);
            // An index of -1, or one past the end of the list, has no text; the child then shows
            // the missing text unless the array is disabled.
            const bool hasText = !disabled && index >= 0 && index < texts.count();
            CAttrMap params;
            params.setInt("object-index", i);
            params.setInt("object-index-incr", i + 1);
            params.setString("object-title",
                             titleList && i < titleList->count() ? titleList->labels()[i] : m_missingText);
            params.setInt("object-value", index);
            params.setString("object-value-title", disabled ? CString() : hasText ? texts[index] : m_missingText);
            if (CDynListObject* list = m_valueList.resolve()) params.setString("object-value-list", list->getFullName());
            CView* child = nullptr;
            CError* e = createChild(&child, m_objectTag, CString::concatCStrFirst("object", CString::fromInt(i)), false,
                                    &params, nullptr);
            // `params` lives on this stack frame, so the child's hold on it is dropped before the
            // error check; a creation that fails halfway must not keep it either.
            if (child) child->setCreationAttrs(nullptr);  // the map ends here
            if (e) return QEL_PASS(e, getFullName());
            m_objects.add(child);
            if (!hasText) {
                if (CError* se = setErrorState(child, true)) return QEL_PASS(se, getFullName());
            }
        }
    } else {
        // All surplus children are hidden first, since their release comes later and they would
        // stay on screen until then.
        for (int32_t i = n; i < c; ++i) {
            if (CError* e = object(i)->setAttrInt(CString("is-hidden"), 1)) return QEL_PASS(e, getFullName());
        }
        // Runs from the end so that removing an entry does not shift those still to be removed.
        for (int32_t i = c - 1; i >= n; --i) {
            // Released later on the bridge: the child may be what is calling us.
            object(i)->releaseBridged();
            m_objects.removeAt(i);
        }
    }
    // Reached only when the count has changed, as an equal count returns early; the area then has
    // to be laid out for the new set of children.
    if (CViewArea* area = getArea())
        if (CViewLayoutQueues* queues = area->getLayoutQueues()) queues->queueAreaUpdate(area);
    return nullptr;
}

CError* CControlArray::updateObjectValues()
{
    if (!m_built) return nullptr;
    if (CError* e = initValueListTarget()) return QEL_PASS(e, getFullName());
    // The children keep their last values while the values parameter is missing or inactive.
    if (m_ignoreInactiveValues && (!m_valuesParam || !m_valuesParam->isActive())) return nullptr;
    CStringArray texts;
    valueTexts(texts, true);
    const bool disabled = disabledInTree();
    for (int32_t i = 0; i < m_objects.count(); ++i) {
        CView* child = object(i);
        const int32_t index = valueIndex(i);
        if (CError* e = child->setAttrInt(CString("object-value"), index)) return QEL_PASS(e, getFullName());
        CString title = m_missingText;
        {
            if (index >= 0 && index < texts.count()) {
                title = texts[index];
                if (!CDynList::isNormalItem(title)) title = CString::substring(title, 5);
                // Cuts the text at the last separator: with "/" as separator, "Bus/Out/L" is shown
                // as "Bus/Out". An empty separator cuts nothing.
                const int at = m_valueSeparator.isEmpty() ? -1 : title.findLast(m_valueSeparator);
                if (at >= 0) title = CString::substring(title, 0, at);
            }
        }
        // A disabled array blanks the text and leaves the error state as it was. Otherwise the
        // error state follows the text and not the index, so a list item that reads the same as
        // the missing text marks its child too.
        if (disabled) {
            title.clear();
        } else if (CError* e = setErrorState(child, title == m_missingText)) {
            return QEL_PASS(e, getFullName());
        }
        CAttrValue value;
        value.setString(title);
        if (CError* e = child->setAttrValue(CString("object-value-title"), value, true)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CControlArray::onObjectTitleListUpdate()
{
    CValueList* titles = m_titleList.resolve();
    if (titles) {
        if (CError* e = setObjectCount(titles->count())) return QEL_PASS(e, getFullName());
    }
    // All titles are written again even when the count is unchanged, because setObjectCount
    // returns early then and never retitles children that exist. Without a list the count stays
    // and each title becomes the missing text.
    for (int32_t i = 0; i < m_objects.count(); ++i) {
        CAttrValue value;
        value.setString(titles && i < titles->count() ? titles->labels()[i] : m_missingText);
        if (CError* e = object(i)->setAttrValue(CString("object-title"), value, true)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CControlArray::onObjectValueListUpdate()
{
    // Without attribute mode or a values parameter valueIndex gives -1 for each object, so a new
    // list would change nothing.
    if (m_attrMode || m_valuesParam) {
        if (CError* e = updateObjectValues()) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CControlArray::onSetObjectValueByString(CAttrMap& params)
{
    const CString s = params.getString("string");
    if (!m_valueList.resolve()) {
        if (CError* e = initValueListTarget()) return QEL_PASS(e, getFullName());
        if (!m_valueList.resolve()) return nullptr;
    }
    CStringArray texts;
    valueTexts(texts, false);
    const int found = texts.indexOf(s);
    // The position found goes to the array's own "object-value", not to the values parameter. An
    // unknown string leaves the value alone, and the children are refreshed in both cases.
    if (found >= 0) {
        if (CError* e = setAttrInt(CString("object-value"), found)) return QEL_PASS(e, getFullName());
    }
    if (CError* e = updateObjectValues()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Switches one object between its default and the value it had before. With default 0 and value 5,
// the first call remembers 5 and writes 0, and the second finds 0 and writes 5 back. Values are
// remembered separately for each m_element.
CError* CControlArray::onToggleDefaultValue(CAttrMap& params)
{
    const int32_t k = params.getInt("object-index");
    if (!m_valuesParam || k < 0) return nullptr;
    const double v = m_valuesParam->getValue(k)[0];
    CMap<int32_t, double>& remembered = m_remembered[m_element];
    // Fills the gaps up to k with defaults, so the keys always run from 0 without holes and the
    // count is the next free key. An object toggled at its default with nothing remembered
    // therefore stays there.
    while (remembered.count() < k + 1) {
        const int32_t j = remembered.count();
        remembered[j] = m_valuesParam->getDefaultValue(j, 0);
    }
    const double d = m_valuesParam->getDefaultValue(k, 0);
    CUIParamValue next = m_valuesParam->getValue(k);
    if (nearlyEqual(v, d)) {
        next[0] = remembered[k];
    } else {
        remembered[k] = v;
        next[0] = d;
    }
    if (CError* e = m_valuesParam->setValue(k, -1, next)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlArray::onPopupResult(CAttrMap& params)
{
    const bool combine = params.findValue("combine-changes") && params.getBool("combine-changes");
    int32_t k = 0;
    const CString& source = params.getString("source");
    // The view that opened the popup tells which object is meant through its "object-index"; with
    // no source, or one that is not found, it is object 0.
    if (!source.isEmpty()) {
        if (CObject* sender = findObject(source)) k = sender->getAttrInt("object-index");
    }
    if (k < 0) return nullptr;
    const int32_t r = params.getInt("index");
    int32_t c = r;
    if (CDynListObject* list = m_valueList.resolve()) {
        // The popup reports a position in the list, while the parameter stores the item's value;
        // -1 means the item has none, and the position is used as it is.
        const int32_t value = CDynList::getItemValue(list, 0, r);
        if (value != -1) c = value;
    }

    if (m_attrMode) {
        // The attribute is set before the refresh because valueIndex reads it back in this mode.
        // The command then gets the chosen value and its text added to the popup's own parameters.
        if (CError* e = setAttrInt(CString("object-value"), c)) return QEL_PASS(e, getFullName());
        if (CError* e = updateObjectValues()) return QEL_PASS(e, getFullName());
        params.setInt("object-value", c);
        CDynListObject* list = m_valueList.resolve();
        params.setString("object-value-string", list ? CDynList::getItemField(list, 0, c, false) : CString());
        if (CError* e = runCommand(CString("popup-result"), &params)) return QEL_PASS(e, getFullName());
    }

    if (m_valuesParam && !m_disableValuesUpdate) {
        // Reverses the shift in valueIndex: list value 4 with minimum -1 is stored as 3.
        const double v = c + nearest(m_valuesParam->getMinValue(0));
        if (combine) {
            // Whatever the undo group already holds is submitted first, so this choice gets a step
            // of its own.
            m_undo.submitAndRestart();
            m_undo.addUIParam(m_valuesParam);
            // The group's step carries the edit; the parameter opens none of its own.
            m_valuesParam->beginChange(false, -1, nullptr, true);
        } else {
            m_valuesParam->beginChange();
        }
        CError* e = nullptr;
        CUIParamValue chosen = m_valuesParam->getValue(k);
        chosen[0] = v;
        // An error is kept in `e` from here on instead of being returned, so that the undo group
        // is closed and beginChange gets its endChange on every path.
        e = m_valuesParam->setValue(k, -1, chosen);
        // Any other object holding the chosen value is set to 0: choosing 3 for object 1 while
        // object 2 has 3 leaves object 2 at 0. The resets fall inside the same beginChange and
        // endChange pair as the choice.
        if (!e && m_uniqueValuesOnly) {
            for (int32_t i = 0; i < m_objects.count() && !e; ++i) {
                if (i == k) continue;
                CUIParamValue other = m_valuesParam->getValue(i);
                if (!nearlyEqual(other[0], v)) continue;
                other[0] = 0.0;
                e = m_valuesParam->setValue(i, -1, other);
            }
        }
        if (combine) {
            if (e) m_undo.cancel();
            else m_undo.submit(CString::empty());
        }
        m_valuesParam->endChange();
        if (e) return QEL_PASS(e, getFullName());
    }

    // Runs after the parameter is written and its change has ended, and not at all if that failed.
    // With value updates disabled, this command can be the only effect of the choice.
    if (m_callPopupResult) {
        if (CError* e = runCommand(CString("popup-result"), &params)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

}  // namespace qel
