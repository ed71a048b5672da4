// The mouse-move notifier hands each mouse event on: to its parent under the event's own name
// with the event's parameters, to its target under the configured name, silently nowhere
// without a name, and stops at a failing parent.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "UI/Controls/CMouseMoveNotifier.h"

using namespace qel;
using namespace qeltest;

namespace {

// A view that notes every mouse event it runs, with "x" when there is one.
class CMouseNotingView : public CView {
public:
    // Notes the event before it looks at the fail switch, so a refused event is still in the list.
    // The line is the event's name, followed by " x=7" when the parameters hold an x of 7; the
    // number is cut to an integer.
    CError* note(const char* event, const CAttrMap& p)
    {
        std::string line = event;
        if (p.findValue("x")) line += " x=" + std::to_string(int(p.getDouble("x")));
        heard.push_back(line);
        return fail ? QEL_ERROR(nullptr, getFullName(), "@qelstr_CMouseNotingView_note_Fail Refused.") : nullptr;
    }
// The name must be a string literal. It is pasted into the body of a lambda that captures nothing,
// where a local variable would not compile. The cast relies on these handlers being registered for
// this class only.
#define QEL_NOTING_HANDLER(info, name)                                                              \
    (info)->addEventHandlerParams(name, [](CObject* o, CAttrMap& p) -> CError* {                    \
        return static_cast<CMouseNotingView*>(o)->note(name, p);                                     \
    })
    // An event is noted only if its name is listed here. "readout-enter" is the name the test
    // configures for the target, so the view needs a handler for it too.
    static void registerHandlers(CClassInfo* info)
    {
        CView::registerHandlers(info);
        QEL_NOTING_HANDLER(info, "mouse-press");
        QEL_NOTING_HANDLER(info, "mouse-enter");
        QEL_NOTING_HANDLER(info, "readout-enter");
        QEL_NOTING_HANDLER(info, "mouse-wheel");
    }
#undef QEL_NOTING_HANDLER
    // Hands over the noted lines and leaves the list empty, so each check sees only what arrived
    // since the last one. A check that skips take() leaves its lines for the next.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }
    std::vector<std::string> heard;
    bool fail = false;
};

// Places the notifier between two noting views: its parent, and a target that is the parent's
// sibling. Each event run on the notifier can then be read off at both recipients.
class CMouseNotifier : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        static std::once_flag once;
        // SetUp() runs for each test, but the creator table is registered once per process. It is
        // static, so it stays alive after the lambda returns.
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"notifiertest:view", QEL_CREATOR(CMouseNotingView), CMouseNotingView::registerHandlers},
                {"", nullptr, nullptr},
            };
            EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
        });
    }
    // From the notifier, "^^target" goes up through the parent to the window and down to the
    // sibling. The parent and target pointers are set anew here and are good only until "main" is
    // released.
    CMouseMoveNotifier* make(Attrs attrs)
    {
        EXPECT_EQ(buildWindow({DefNode::object("notifiertest:view", "parent", {},
                                               {DefNode::object("ui:mouse-move-notifier", "n", attrs)}),
                               DefNode::object("notifiertest:view", "target")}),
                  "");
        parent = at<CMouseNotingView>("main.parent");
        target = at<CMouseNotingView>("main.target");
        return at<CMouseMoveNotifier>("main.parent.n");
    }
    CMouseNotingView* parent = nullptr;
    CMouseNotingView* target = nullptr;
};

}  // namespace

TEST_F(CMouseNotifier, EventsGoToTheParentUnderTheirNameAndToTheTargetUnderTheChosenOne)
{
    // The three events cover three cases: press keeps its name at the target, enter is renamed,
    // and the wheel has no name configured.
    CMouseMoveNotifier* n = make({{"is-send-to-parent", "true"},
                                  {"target-view", "^^target"},
                                  {"mouse-enter-event", "readout-enter"},
                                  {"mouse-press-event", "mouse-press"}});
    ASSERT_NE(n, nullptr);
    CAttrMap press;
    press.setDouble("x", 7);
    ASSERT_EQ(errorText(n->runEvent("mouse-press", press)), "");
    EXPECT_EQ(parent->take(), std::vector<std::string>{"mouse-press x=7"});
    EXPECT_EQ(target->take(), std::vector<std::string>{"mouse-press x=7"}) << "the same parameters";
    ASSERT_EQ(errorText(n->runEvent("mouse-enter")), "");
    EXPECT_EQ(parent->take(), std::vector<std::string>{"mouse-enter"});
    EXPECT_EQ(target->take(), std::vector<std::string>{"readout-enter"});
    CAttrMap wheel;
    wheel.setDouble("x", 1);
    ASSERT_EQ(errorText(n->runEvent("mouse-wheel", wheel)), "");
    EXPECT_EQ(parent->take(), std::vector<std::string>{"mouse-wheel x=1"});
    EXPECT_TRUE(target->take().empty()) << "no name, nothing to the target";
    EXPECT_FALSE(n->isStateActive("hover")) << "the notifier takes no hover of its own";

    // A failing parent stops the event there.
    parent->fail = true;
    // The caller gets the parent's own error back, with its text in the first line.
    const std::vector<std::string> lines = errorLines(n->runEvent("mouse-press", press));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Refused.");
    EXPECT_TRUE(target->take().empty());
    // The second make() builds the same paths again, so the old window goes first. Until then n,
    // parent and target point into the released window and must not be used.
    at<CView>("main")->release();

    // Without a parent recipient and names, the events stop at the notifier.
    n = make({});
    // The new parent starts with fail off, so an empty list here means the notifier sent nothing,
    // and the empty error text shows that having no recipient counts as success.
    ASSERT_EQ(errorText(n->runEvent("mouse-press", press)), "");
    EXPECT_TRUE(parent->take().empty());
    EXPECT_TRUE(target->take().empty());
    at<CView>("main")->release();
}
