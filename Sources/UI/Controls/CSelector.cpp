/*
 * Builds a row of buttons from attributes and an optional title list, and keeps one index as the
 * active one. rebuildButtons() drops the old row, gathers the attributes common to the new buttons
 * and has createButton() make each one with its commands, which send the button's mouse events
 * back to the selector as named events. The mark is set through the virtual setActiveButton(),
 * reached from the "active-button" attribute, from a click and from the steps after a rebuild. The
 * separator must be read before the first rebuild, because the titles are split with it.
 */
#include "UI/Controls/CSelector.h"

#include "UI/CValueList.h"

namespace qel {

namespace {

// The commands of each button: child name, the button's event, the selector's event and the
// button event's parameters passed on.
const struct {
    const char* name;
    const char* onEvent;
    const char* runEvent;
    const char* forward;
} kCommands[] = {
    {"cmd-release", "mouse-release", "button-released", nullptr},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r", nullptr},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r", nullptr},
    {"cmd-release-r", "mouse-release-r", "button-released-r", nullptr},
    {"cmd-enter", "mouse-enter", "button-enter", nullptr},
    {"cmd-exit", "mouse-exit", "button-exit", nullptr},
    {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton", "xbutton"},
};

}  // namespace

CSelector::CSelector() = default;

CSelector::~CSelector() { m_titleList.reset(); }

void CSelector::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "active-button", CSelector, attrActiveButton);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "button-released", CSelector, onButtonReleased);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "button-enter", CSelector, onButtonEnter);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "button-exit", CSelector, onButtonExit);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "button-cancelled-r", CSelector, onButtonCancelledR);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "button-pressed-r", CSelector, onButtonPressedR);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "button-released-r", CSelector, onButtonReleasedR);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "button-xbutton", CSelector, onButtonXButton);
    QEL_VIEW_EVENT_HANDLER(info, "rebuild-buttons", CSelector, onRebuildButtons);
}

CError* CSelector::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_separator = getAttrString("separator-char");
    m_titleList.init(this, CString(), CString(), nullptr, CString("button-title-list"));
    m_titleList.listenEvent(CString("values-changed"), CString("rebuild-buttons"));
    if (CError* e = rebuildButtons()) return QEL_PASS(e, getFullName());
    // Comes after the rebuild, because the base setActiveButton() accepts an index only when a
    // button stands there: on an empty row it would store -1.
    if (CError* e = setActiveButton(getAttrInt("active-button"), false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// With ";" as the separator, "Drums;3" gives "3": the separator is found at 5 and the text from 6
// on is kept. An empty separator counts as not found.
CString CSelector::titleKey(const CString& realTitle) const
{
    const int at = m_separator.isEmpty() ? -1 : realTitle.findLast(m_separator);
    return at < 0 ? realTitle : CString::substring(realTitle, at + m_separator.length());
}

CError* CSelector::rebuildButtons()
{
    // Taken from the old row before it goes. It stays empty when no button was active, and
    // restoreActiveButton() then does nothing.
    CString previousTitle;
    for (int32_t i = 0; i < m_buttons.count(); ++i) {
        CView* old = m_buttons[i];
        if (i == m_activeIndex) previousTitle = old->getAttrString("real-title");
        // Gone from sight at once, freed after the current event.
        if (CError* e = old->setAttrInt(CString("is-hidden"), 1)) return QEL_PASS(e, getFullName());
        old->releaseBridged();
    }
    // The array holds plain pointers to the buttons just released, so it is emptied before
    // createButton() appends; a button's place in the array must equal its "index".
    m_buttons.clear();

    // A title list that resolves overrides "button-count", even when it is empty: the row then has
    // no buttons. Without a list, the counted buttons get the title "?".
    int32_t count = getAttrInt("button-count");
    CStringArray titles;
    if (CValueList* list = m_titleList.resolve()) {
        titles = list->labels();
        count = titles.count();
    }
    CAttrMap shared;
    // The inner border, height and colour are passed on only when they are set, so an empty string
    // does not replace what a button has by itself.
    const CString& innerBorder = getAttrString("button-inner-border");
    if (!innerBorder.isEmpty()) shared.setString("inner-border", innerBorder);
    shared.setInt("is-right-click-allowed", getAttrBool("is-right-click-allowed") ? 1 : 0);
    shared.setText("placement", "left");
    shared.setText("width", getAttrString("button-width"));
    const CString& height = getAttrString("button-height");
    if (!height.isEmpty()) shared.setString("height", height);
    const CString& color = getAttrString("button-color");
    if (!color.isEmpty()) shared.setString("color", color);

    for (int32_t i = 0; i < count; ++i)
        if (CError* e = createButton(i, shared, titles)) return QEL_PASS(e, getFullName());
    if (CError* e = updateViewArea()) return QEL_PASS(e, getFullName());
    // The steps for the mark come last because they index into the finished row: first the mark is
    // updated, then the title now at the active position is compared with the earlier one.
    if (CError* e = updateActiveButton()) return QEL_PASS(e, getFullName());
    if (CError* e = restoreActiveButton(previousTitle)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Makes the button, then a holder with its "index" parameter, then one command for each row of
// kCommands. The holder must exist before the commands, since they refer to it by its full name.
// The button joins m_buttons only when all of this has succeeded; after a failure it is released
// and the error goes to the caller.
CError* CSelector::createButton(int32_t index, const CAttrMap& shared, const CStringArray& titles)
{
    CAttrMap attrs(shared);
    // A new button must be made with its mark already set: after a rebuild the index is unchanged,
    // so the base setActiveButton() returns early and writes nothing.
    attrs.setInt("is-active", index == m_activeIndex ? 1 : 0);
    CString realTitle("?"), title("?");
    if (index < titles.count()) {
        realTitle = titles[index];
        const int at = m_separator.isEmpty() ? -1 : realTitle.findLast(m_separator);
        // The visible title is the part before the last separator, so "Drums;3" shows "Drums",
        // while "real-title" keeps the whole text for titleKey().
        title = at < 0 ? realTitle : CString::substring(realTitle, 0, at);
    }
    attrs.setText("real-title", realTitle);
    attrs.setText("title", title);
    CString name("button");
    name.append(CString::fromInt(index));
    CView* button = nullptr;
    CError* e = createChild(&button, getAttrString("button-tag"), name, true, &attrs, nullptr);
    if (e) {
        // A half-made button must not stay in the row's place.
        if (button) button->release();
        return QEL_PASS(e, getFullName());
    }
    // The attribute map is local to this call, so the button's pointer to its creation attributes
    // is cleared before the map goes away.
    button->setCreationAttrs(nullptr);

    CObject* holder = nullptr;
    if (CError* e2 = button->createChild(&holder, getAttrString("run-event-params-tag"), CString("run-event-params"), true,
                                         nullptr, nullptr)) {
        button->release();
        return QEL_PASS(e2, getFullName());
    }
    CAttrMap paramAttrs;
    // This parameter tells the selector which button an event came from: the third button sends
    // "index" 2, which onButtonReleased() reads back.
    paramAttrs.setText("attr", "index");
    paramAttrs.setInt("value", index);
    CObject* param = nullptr;
    CError* e3 = holder->createChild(&param, getAttrString("param-data-tag"), CString("param"), true, &paramAttrs, nullptr);
    if (param) param->setCreationAttrs(nullptr);
    if (e3) {
        button->release();
        return QEL_PASS(e3, getFullName());
    }
    for (const auto& row : kCommands) {
        CAttrMap commandAttrs;
        commandAttrs.setText("on-event", row.onEvent);
        commandAttrs.setText("run-event", row.runEvent);
        commandAttrs.setText("run-event-target", getFullName());
        commandAttrs.setText("run-event-params", holder->getFullName());
        if (row.forward) commandAttrs.setText("run-event-forward-params", row.forward);
        CObject* command = nullptr;
        CError* e4 = button->createChild(&command, getAttrString("view-command-tag"), CString(row.name), true,
                                         &commandAttrs, nullptr);
        if (command) command->setCreationAttrs(nullptr);
        if (e4) {
            button->release();
            return QEL_PASS(e4, getFullName());
        }
    }
    m_buttons.append(button);
    return nullptr;
}

// Drops to -1 first and takes the new index only when the loop meets a button there: index 9 in a
// row of 4 clears the marks and leaves -1. An unchanged index returns at once. The base ignores
// the second argument, but overrides use it to tell a click apart.
CError* CSelector::setActiveButton(int32_t index, bool)
{
    if (index == m_activeIndex) return nullptr;
    m_activeIndex = -1;
    for (int32_t i = 0; i < m_buttons.count(); ++i) {
        if (i == index) m_activeIndex = i;
        if (CError* e = m_buttons[i]->setAttrInt(CString("is-active"), i == index ? 1 : 0)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// Passing the current index makes the base setActiveButton() return early, so the mark stays. A
// derived row overrides this to take the mark from elsewhere.
CError* CSelector::updateActiveButton()
{
    if (CError* e = setActiveButton(m_activeIndex, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Compares keys, not whole titles: with ";" as the separator, "Drums;3" renamed to "Kit;3" keeps
// its mark, while "Bass;4" in the same position moves the mark to button 0.
CError* CSelector::restoreActiveButton(const CString& previousTitle)
{
    if (m_activeIndex < 0 || m_activeIndex >= m_buttons.count() || previousTitle.isEmpty()) return nullptr;
    const CString now = titleKey(m_buttons[m_activeIndex]->getAttrString("real-title"));
    if (titleKey(previousTitle) == now) return nullptr;
    // Button 0 may be the active index already; -2 differs from it, so the call below does not
    // take the early return and writes the marks.
    m_activeIndex = -2;
    if (CError* e = setActiveButton(0, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelector::attrActiveButton(CAttrValue& value)
{
    if (CError* e = setActiveButton(value.getInt(), false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelector::onButtonReleased(CAttrMap& params)
{
    // An "index" that is no number reads as -1, which clears the mark. The true flag lets derived
    // rows pass a click on, where the attribute handler above passes false.
    if (CError* e = setActiveButton(params.getString("index").toInt(-1), true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelector::onRebuildButtons() { return rebuildButtons(); }

// These do nothing in the base. registerHandlers() binds them once here, and a derived row
// overrides those it needs.
CError* CSelector::onButtonEnter(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonExit(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonCancelledR(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonPressedR(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonReleasedR(CAttrMap&) { return nullptr; }
CError* CSelector::onButtonXButton(CAttrMap&) { return nullptr; }

}  // namespace qel
