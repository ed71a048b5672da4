// The window closer: every queued root view is asked; the window closes once, after the last
// confirmation; one denial, whenever it comes, abandons the close and frees the queue; a view
// that fails to answer keeps the window open, and the failure is logged.
#include <gtest/gtest.h>

#include "UI/CWindowCloser.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

std::vector<std::string>& closerTestEvents()
{
    static std::vector<std::string> events;
    return events;
}

// Answers "pre-close-window" as its "answer" says: "confirm" or "deny" at once, "fail", or
// "later" (kept until the test answers).
class CCloserTestView : public CView {
public:
    CError* onPreCloseWindow(CAttrMap& params) override
    {
        closerTestEvents().push_back(str(getShortName()) + " asked " + std::to_string(params.getInt("queue-id")) + " " +
                                     str(params.getString("window-closer")));
        const CString& answer = getAttrString("answer");
        if (answer == "fail")
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CCloserTestView_onPreCloseWindow_Fail The view cannot answer.");
        if (answer == "later") {
            asked = params;
            return nullptr;
        }
        return replyToWindowCloser(params, answer == "confirm", false);
    }
    std::string answer(bool confirm) { return errorText(replyToWindowCloser(asked, confirm, false)); }
    CAttrMap asked;
};

// The object the closer closes.
class CCloserTestWindow : public CObject {
public:
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        info->addEventHandler("perform-close-window", [](CObject* o) -> CError* {
            closerTestEvents().push_back(str(o->getShortName()) + " closed");
            return nullptr;
        });
    }
};

class CWindowCloserQueues : public CViewFixture {
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"closertest:view", QEL_CREATOR(CCloserTestView), CView::registerHandlers},
                {"closertest:window", QEL_CREATOR(CCloserTestWindow), CCloserTestWindow::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError::release(CClassInfo::registerCreators(table));
        });
        ASSERT_EQ(build(DefNode::object("ui:window-closer", "window-closer"), shared), "");
        closer = at<CWindowCloser>("window-shared-data.window-closer");
        ASSERT_NE(closer, nullptr);
        ASSERT_EQ(build(DefNode::object("closertest:window", "target")), "");
        closerTestEvents().clear();
    }
    // A queue closing "ui.target" after asking views "v1", "v2" ... answering as given.
    int32_t queue(std::vector<const char*> answers)
    {
        const int32_t id = closer->createQueue(CString("ui.target"));
        for (size_t i = 0; i < answers.size(); ++i) {
            const std::string name = "v" + std::to_string(id) + "-" + std::to_string(i + 1);
            EXPECT_EQ(build(DefNode::object("closertest:view", name, {{"is-root-view", "true"}, {"answer", answers[i]}})), "");
            closer->addView(id, CString(("ui." + name).c_str()));
        }
        return id;
    }
    CCloserTestView* v(int32_t id, int i) { return at<CCloserTestView>(("v" + std::to_string(id) + "-" + std::to_string(i)).c_str()); }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(closerTestEvents());
        return out;
    }

    CWindowCloser* closer = nullptr;
};

using Steps = std::vector<std::string>;

}  // namespace

TEST_F(CWindowCloserQueues, TheWindowClosesOnceAfterTheLastConfirmation)
{
    const int32_t id = queue({"later", "later"});
    EXPECT_EQ(id, 1) << "the first queue";
    ASSERT_EQ(errorText(closer->queueClose(id)), "");
    EXPECT_EQ(take(), (Steps{"v1-1 asked 1 ui.window-shared-data.window-closer", "v1-2 asked 1 ui.window-shared-data.window-closer"}));
    ASSERT_EQ(v(id, 2)->answer(true), "");
    EXPECT_EQ(take(), Steps{}) << "the first has not answered";
    ASSERT_EQ(v(id, 1)->answer(true), "");
    EXPECT_EQ(take(), Steps{"target closed"});
    EXPECT_FALSE(closer->hasQueue(id));
    ASSERT_EQ(v(id, 1)->answer(true), "");
    EXPECT_EQ(take(), Steps{}) << "once";

    // Views that agree at once close it before queueClose returns.
    const int32_t now = queue({"confirm", "confirm"});
    EXPECT_EQ(now, 2);
    ASSERT_EQ(errorText(closer->queueClose(now)), "");
    EXPECT_EQ(take().back(), "target closed");
    EXPECT_EQ(closer->getQueueCount(), 0);
}

TEST_F(CWindowCloserQueues, OneDenialWhenEverItComesAbandonsTheCloseAndFreesTheQueue)
{
    const struct {
        std::vector<const char*> answers;
        int denier;  // 0: denies while asked
        int other;
        const char* why;
    } kCases[] = {
        {{"later", "later"}, 1, 2, "the first denies"},
        {{"later", "later"}, 2, 1, "the second denies before the first answered"},
        {{"confirm", "deny"}, 0, 0, "the second denies while asked"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const int32_t id = queue(c.answers);
        ASSERT_EQ(errorText(closer->queueClose(id)), "");
        if (c.denier) {
            ASSERT_EQ(v(id, c.denier)->answer(false), "");
        }
        EXPECT_FALSE(closer->hasQueue(id)) << "nothing is left waiting";
        if (c.other) {
            ASSERT_EQ(v(id, c.other)->answer(true), "");
        }
        for (const std::string& step : take()) EXPECT_EQ(step.find("closed"), std::string::npos) << step;
    }
    EXPECT_EQ(closer->getQueueCount(), 0);
}

TEST_F(CWindowCloserQueues, AViewThatFailsToAnswerKeepsTheWindowOpenAndTheFailureIsLogged)
{
    const int32_t id = queue({"fail", "confirm"});
    CCaptureConsole console;
    ASSERT_EQ(errorText(closer->queueClose(id)), "") << "the caller is not failed";
    EXPECT_EQ(take(), Steps{"v1-1 asked 1 ui.window-shared-data.window-closer"}) << "nobody else is asked";
    EXPECT_FALSE(closer->hasQueue(id));
    bool logged = false;
    for (const std::string& line : console.lines) logged |= line == "The view cannot answer.";
    EXPECT_TRUE(logged);
}
