/*
 * Keeps the row's mark in step with the current group of a group selector, and lets a right-button
 * gesture choose in a second row. buttonGroup() turns a button into a group and selectGroup() does
 * the reverse, so positions and group numbers need not agree. A click reaches setActiveButton()
 * with byUser true and sets the selector's index; a change reported by the selector comes through
 * onGroupChange() with byUser false and touches only the mark and the label.
 */
#include "UI/Controls/CSelectorGroup.h"

#include "UI/CParamGroupSelector.h"
#include "UI/CTextView.h"

namespace qel {

namespace {

int32_t indexParam(const CAttrMap& params) { return params.getString("index").toInt(-1); }

}  // namespace

CSelectorGroup::CSelectorGroup() = default;

CSelectorGroup::~CSelectorGroup()
{
    m_groupSelector.reset();
    m_groupLabel.reset();
}

void CSelectorGroup::registerHandlers(CClassInfo* info)
{
    CSelector::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "group-change", CSelectorGroup, onGroupChange);
}

CError* CSelectorGroup::initChilds()
{
    if (CError* e = CSelector::initChilds()) return QEL_PASS(e, getFullName());
    m_groupLabel.init(this, CString(), CString(), nullptr, CString("group-label"));
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.listenEvent(CString("group-change"), CString("group-change"));
    // The base initChilds() built the row before this target was set up, so the mark is looked up
    // again now that the selector can be found.
    if (m_groupSelector.resolve())
        if (CError* e = updateActiveButton()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Titles count groups from 1 and the selector from 0: "Drums;3" gives 3 - 1 = 2. A title without
// ';' is read whole, and text that is no number gives 0 - 1 = -1. The ';' is fixed here and does
// not follow separator().
int32_t CSelectorGroup::buttonGroup(int32_t index) const
{
    const CString& title = button(index)->getAttrString("real-title");
    const int at = title.findLast(CString(";"));
    const CString number = at < 0 ? title : CString::substring(title, at + 1);
    return number.toInt(0) - 1;
}

CError* CSelectorGroup::updateActiveButton()
{
    CParamGroupSelector* selector = m_groupSelector.resolve();
    if (!selector) return nullptr;
    if (CError* e = selectGroup(selector->getIndex(), false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroup::selectGroup(int32_t group, bool byUser)
{
    // An empty row still goes through setActiveButton(), because that is where the label changes
    // to "No groups".
    if (buttonCount() == 0) {
        if (CError* e = setActiveButton(-1, false)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    for (int32_t i = 0; i < buttonCount(); ++i)
        if (buttonGroup(i) == group) {
            if (CError* e = setActiveButton(i, byUser)) return QEL_PASS(e, getFullName());
            return nullptr;
        }
    return nullptr;
}

CError* CSelectorGroup::setActiveButton(int32_t index, bool byUser)
{
    const int32_t before = m_activeIndex;
    if (CError* e = CSelector::setActiveButton(index, byUser)) return QEL_PASS(e, getFullName());
    // An unchanged index stops here. This also ends the round trip of a click: a "group-change"
    // for the group just set finds its button already active.
    if (m_activeIndex == before) return nullptr;
    // The index can be -1 here; the group is then -1 too and the selector is left as it is.
    const int32_t group = m_activeIndex >= 0 && m_activeIndex < buttonCount() ? buttonGroup(m_activeIndex) : -1;
    if (byUser && group >= 0)
        if (CParamGroupSelector* selector = m_groupSelector.resolve())
            if (CError* e = selector->setIndex(group)) return QEL_PASS(e, getFullName());
    if (CTextView* label = m_groupLabel.resolve())
        if (CError* e = label->setAttr(CString("title"), CString(m_activeIndex == -1 ? "No groups" : "Group"), true))
            return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroup::restoreActiveButton(const CString&) { return nullptr; }

CError* CSelectorGroup::onGroupChange(CAttrMap& params)
{
    if (CError* e = selectGroup(params.getInt("index", -1), false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- The right-button gesture towards the opposite row ------------------------------------------

CError* CSelectorGroup::setOppositeTempPushed(int32_t index, bool pushed)
{
    // The opposite row is found on first use and kept. While a given path leads to no such row,
    // each call looks again and logs again.
    if (!m_opposite) {
        const CString& path = getAttrString("group-selector-opposite");
        if (!path.isEmpty()) {
            m_opposite = dynamic_cast<CSelectorGroup*>(findObject(path));
            if (!m_opposite) {
                CString line("Opposite group selector not found: ");
                line.append(path);
                logNamed(line);
            }
        }
    }
    if (!m_opposite || index < 0 || index >= m_opposite->buttonCount()) return nullptr;
    if (CError* e = m_opposite->button(index)->setAttrInt(CString("is-temp-pushed"), pushed ? 1 : 0))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonPressedR(CAttrMap& params)
{
    // Remembers where the right press began. Enter and exit compare against it, so the opposite
    // button looks pushed only while the pointer is over that same position.
    m_pressedRight = indexParam(params);
    if (CError* e = setOppositeTempPushed(m_pressedRight, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonEnter(CAttrMap& params)
{
    const int32_t index = indexParam(params);
    // With no right press under way, m_pressedRight is -1, which equals no button's index, so
    // plain hovering changes nothing.
    if (index != m_pressedRight) return nullptr;
    if (CError* e = setOppositeTempPushed(index, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonExit(CAttrMap& params)
{
    const int32_t index = indexParam(params);
    if (index != m_pressedRight) return nullptr;
    if (CError* e = setOppositeTempPushed(index, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonCancelledR(CAttrMap& params)
{
    // A cancelled gesture takes back the pushed look but chooses nothing in the opposite row.
    m_pressedRight = -1;
    if (CError* e = setOppositeTempPushed(indexParam(params), false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroup::onButtonReleasedR(CAttrMap& params)
{
    const int32_t index = indexParam(params);
    m_pressedRight = -1;
    if (CError* e = setOppositeTempPushed(index, false)) return QEL_PASS(e, getFullName());
    // The call above has looked up m_opposite if it was still unset. Passing true makes the choice
    // count as a click there, so that row sets its own group selector.
    if (m_opposite)
        if (CError* e = m_opposite->setActiveButton(index, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
