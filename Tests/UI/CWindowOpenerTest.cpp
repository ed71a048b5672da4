// The window opener: requests made at once when nothing is in the way, kept (one per
// requester and template) while the object they replace is still there, dropped after their
// wait, creation errors returned or shown; and a waiting request tried again as soon as the
// window it waits for has been released, without its slow retry timer.
#include <gtest/gtest.h>

#include "UI/CWindowOpener.h"
#include "UI/CWindowSharedData.h"
#include "WindowTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Notes what the opener tells it.
class COpenerTestRequester : public CView {
public:
    CError* onPopupCreated(CAttrMap& params) override
    {
        heard.push_back("popup-created local=" + std::to_string(params.getInt("is-local-popup")) +
                        " tag=" + str(params.getString("window-tag")));
        return CView::onPopupCreated(params);
    }
    std::vector<std::string> heard;
};

// The requester's window object as far as popups go: notes "popup-changed".
class COpenerTestWindow : public CObject {
public:
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        info->addEventHandlerParams("popup-changed", [](CObject* o, CAttrMap& p) -> CError* {
            static_cast<COpenerTestWindow*>(o)->heard.push_back(str(p.getString("opener")) + " " +
                                                                str(p.getString("popup")));
            return nullptr;
        });
    }
    std::vector<std::string> heard;
};

void registerOpenerTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const CCreatorTableEntry table[] = {
            {"openertest:requester", QEL_CREATOR(COpenerTestRequester), CView::registerHandlers},
            {"openertest:window", QEL_CREATOR(COpenerTestWindow), COpenerTestWindow::registerHandlers},
            {"", nullptr, nullptr},
        };
        CError::release(CClassInfo::registerCreators(table));
    });
}

class CWindowOpenerRequests : public CViewFixture {
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        registerOpenerTestTypes();
        popups->release();
        popups = nullptr;
        ASSERT_EQ(build(DefNode::object("ui:window-opener", "window-opener",
                                        {{"interval-timer-tag", "ui:interval-timer"}, {"update-interval", "60"},
                                         {"wait-timeout", "5"}}),
                        shared),
                  "");
        opener = at<CWindowOpener>("window-shared-data.window-opener");
        ASSERT_NE(opener, nullptr);
        ASSERT_EQ(build(DefNode::templ("openertest:panel", "ui:view", {{"title", "made"}})), "");
        ASSERT_EQ(build(DefNode::templ("openertest:popup", "ui:view", {{"is-popup-window", "true"}})), "");
        // A view that cannot be made: its shared colours are nowhere.
        ASSERT_EQ(build(DefNode::templ("openertest:broken", "ui:view", {{"shared-color", "ui.nowhere"}})), "");
        ASSERT_EQ(build(DefNode::object("openertest:window", "popup-window")), "");
        ASSERT_EQ(build(DefNode::object("ui:view", "main", {{"is-root-view", "true"}, {"window", "ui.popup-window"}},
                                        {DefNode::object("openertest:requester", "req"), view("blocker")})),
                  "");
        requester = at<COpenerTestRequester>("main.req");
        ASSERT_NE(requester, nullptr);
    }
    std::string open(const char* tmpl, const char* name, const char* previous = "", bool showErrors = false)
    {
        CAttrMap attrs;
        attrs.setText("tooltip", name);
        return errorText(opener->openWindow(requester->getFullName(), tmpl, name, attrs, previous, showErrors));
    }

    CWindowOpener* opener = nullptr;
    COpenerTestRequester* requester = nullptr;
};

}  // namespace

TEST_F(CWindowOpenerRequests, WithNothingToWaitForTheWindowIsMadeAtOnce)
{
    ASSERT_EQ(open("openertest:panel", "w1"), "");
    CObject* made = at<CObject>("main.req.w1");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(str(made->getAttrString("title")), "made") << "from its template";
    EXPECT_EQ(str(made->getAttrString("tooltip")), "w1") << "with the request's attributes";
    EXPECT_EQ(requester->heard, std::vector<std::string>{"popup-created local=0 tag=openertest:panel"});
    EXPECT_EQ(opener->getRequestCount(), 0);
    EXPECT_EQ(opener->getRetryTimer(), nullptr);

    // A popup is the requester's local popup whatever it says itself, and its opener window
    // learns which view opened it.
    requester->heard.clear();
    ASSERT_EQ(open("openertest:popup", "p1"), "");
    EXPECT_EQ(requester->heard, std::vector<std::string>{"popup-created local=1 tag=openertest:popup"});
    EXPECT_EQ(at<COpenerTestWindow>("popup-window")->heard, std::vector<std::string>{"ui.main.req ui.main.req.p1"});
}

TEST_F(CWindowOpenerRequests, ARequestWaitsForThePreviousObjectOncePerRequesterAndTemplate)
{
    ASSERT_EQ(open("openertest:panel", "w1", "ui.main.blocker"), "");
    ASSERT_EQ(open("openertest:panel", "w2", "ui.main.blocker"), "");
    ASSERT_EQ(opener->getRequestCount(), 1) << "the later request replaces the earlier one";
    EXPECT_EQ(str(opener->getRequest(0).name), "w2");
    EXPECT_EQ(at("main.req.w1"), nullptr);
    EXPECT_NE(opener->getRetryTimer(), nullptr) << "a retry timer exists while requests wait";

    at("main.blocker")->release();
    ASSERT_EQ(errorText(opener->onUpdateTimer()), "");
    EXPECT_NE(at("main.req.w2"), nullptr);
    EXPECT_EQ(opener->getRequestCount(), 0);
    EXPECT_EQ(opener->getRetryTimer(), nullptr);

    // After its wait a request is dropped without a window.
    ASSERT_EQ(errorText(opener->setAttr(CString("wait-timeout"), CString("0.01"), true)), "");
    ASSERT_EQ(build(view("blocker"), at("main")), "");
    ASSERT_EQ(open("openertest:panel", "w3", "ui.main.blocker"), "");
    loop.runFor(0.05);
    ASSERT_EQ(errorText(opener->onUpdateTimer()), "");
    EXPECT_EQ(opener->getRequestCount(), 0);
    EXPECT_EQ(at("main.req.w3"), nullptr);
}

TEST_F(CWindowOpenerRequests, CreationErrorsAreReturnedOrShown)
{
    EXPECT_EQ(open("openertest:broken", "bad"), "Unable to find shared color.");
    EXPECT_EQ(at("main.req.bad"), nullptr) << "a half-made window does not stay";
    EXPECT_EQ(opener->getRequestCount(), 0) << "and is not tried again";
    EXPECT_TRUE(requester->heard.empty());
    // Shown to the user instead (through the requester's error popup): not returned.
    EXPECT_EQ(open("openertest:broken", "bad", "", true), "");
    EXPECT_EQ(at("main.req.bad"), nullptr);
    EXPECT_EQ(opener->getRequestCount(), 0);
}

namespace {

class CWindowOpenerRetry : public CWindowTestFixture {
protected:
    void SetUp() override
    {
        CWindowTestFixture::SetUp();
        if (IsSkipped()) return;
        // A retry timer far too slow to make the window during the test.
        useRealOpenerAndCloser("60");
    }
};

}  // namespace

TEST_F(CWindowOpenerRetry, AWaitingRequestIsMadeOnceTheOldWindowsReleaseHasRun)
{
    ASSERT_EQ(build(DefNode::templ("openertest:next", "ui:view", {{"title", "next"}})), "");
    ASSERT_EQ(build(window("main", 300, 200, {box("viewtest:swatch", "o", 10, 10, 60, 20)}, {}, {{"is-main-window", "true"}})),
              "");
    ASSERT_EQ(build(window("old", 60, 40, {}, {{"is-popup-window", "true"}, {"opener", "ui.main.o"}}), at("main.o")), "");
    CAttrMap attrs;
    ASSERT_EQ(errorText(shared->openPopup(CString("ui.main.o"), CString("openertest:next"), CString("next"), attrs,
                                          CString("ui.main.o.old.window-renderer"), false)),
              "");
    auto* opener = at<CWindowOpener>("window-shared-data.window-opener");
    ASSERT_EQ(opener->getRequestCount(), 1) << "the old popup is still there";

    ASSERT_EQ(errorText(renderer("main.o.old")->runEvent("close-window")), "");
    ASSERT_TRUE(runUntil([&] { return at("main.o.next") != nullptr; }, 5.0))
        << "made as soon as the old popup went, not at the next tick of the retry timer";
    EXPECT_EQ(at("main.o.old"), nullptr);
    EXPECT_EQ(opener->getRequestCount(), 0);
}

#include "../Support/XlibMacrosEnd.h"
