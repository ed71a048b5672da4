// Headless view trees for the view-layer tests: the editor's "ui" objects (the shared window
// state whose frame clock the tests set, a palette), a window object that raises "render",
// a view that records what the layers ask of it, and trees built from definition data.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "../Core/DefinitionTestSupport.h"
#include "Core/CCreatorTables.h"
#include "Core/CMemoryReader.h"
#include "UI/CDynamicPalette.h"
#include "UI/CView.h"
#include "UI/CViewColors.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/UIClasses.h"
#include "UIApplicationSupport.h"
#include "UITestSupport.h"

namespace qeltest {

// A window as far as views see it: it raises "render" each frame and notes the events the
// views run on it. It skips the window's own set-up (it may sit anywhere in a test tree) and
// never opens a native side; its origin is what the test sets.
class CTestWindow : public qel::CWindowRenderer {
public:
    qel::CError* init() override { return qel::CObject::init(); }
    qel::CError* initAttrs() override { return qel::CObject::initAttrs(); }
    qel::CError* initChilds() override { return qel::CObject::initChilds(); }
    void detach() override { qel::CObject::detach(); }
    qel::CError* updateActualPos(bool) override
    {
        if (qel::CError* e = setAttrDouble("actual-x", getContentX())) return e;
        return setAttrDouble("actual-y", getContentY());
    }
    qel::CError* onFocusLost() override
    {
        ++focusLost;
        return nullptr;
    }
    qel::CError* onCloseWindow() override { return noteEvent("close-window"); }
    qel::CError* onMinimizeWindow() override { return noteEvent("minimize-window"); }
    qel::CError* onContentReady() override { return noteEvent("content-ready"); }
    qel::CError* onPopupClose() override { return noteEvent("popup-close"); }
    qel::CError* onUpdateWindowOrigin() override { return noteEvent("update-window-origin"); }
    qel::CError* onUpdateWindowBounds(qel::CAttrMap&) override { return noteEvent("update-window-bounds"); }
    qel::CError* onMoveMouseCursor(qel::CAttrMap& params) override
    {
        return noteEvent("move-mouse-cursor " + std::to_string(params.getDouble("x")) + " " +
                         std::to_string(params.getDouble("y")));
    }
    qel::CError* noteEvent(const std::string& what)
    {
        events.push_back(what);
        return failEvent == what ? QEL_ERROR(nullptr, getFullName(), "@qelstr_CTestWindow_noteEvent_Fail Window event failed.")
                                 : nullptr;
    }
    static void registerHandlers(qel::CClassInfo* info)
    {
        qel::CWindowRenderer::registerHandlers(info);
        // Key focus moves are the window system's; the tests only note them.
        info->addEventHandlerParams("change-key-focus", [](qel::CObject* o, qel::CAttrMap& p) -> qel::CError* {
            return static_cast<CTestWindow*>(o)->noteEvent("change-key-focus " + str(p.getString("key-focus-view")) +
                                                           " " + std::to_string(p.getInt("is-tab")));
        });
    }
    int focusLost = 0;
    std::vector<std::string> events;
    std::string failEvent;
};

// A window opener that only keeps what it is asked for: the view tests look at the requests
// and make the windows themselves when they need them.
class CRecordingWindowOpener : public qel::CWindowOpener {
public:
    struct CPopupRequest {
        qel::CString opener;
        qel::CString tag;
        qel::CString name;
        qel::CAttrMap params;
        qel::CString waitFor;
        bool showError = false;
    };
    qel::CError* openWindow(const qel::CString& requester, const qel::CString& tmpl, const qel::CString& name,
                            const qel::CAttrMap& attrs, const qel::CString& previous, bool showErrors) override
    {
        requests.push_back(CPopupRequest{requester, tmpl, name, attrs, previous, showErrors});
        return nullptr;
    }
    int32_t getPopupRequestCount() const { return int32_t(requests.size()); }
    const CPopupRequest& getPopupRequest(int32_t i) const { return requests[size_t(i)]; }
    void clearPopupRequests() { requests.clear(); }
    std::vector<CPopupRequest> requests;
};

// A view that notes what the layers ask of it; everything else is the plain view's.
class CProbeView : public qel::CView {
public:
    void invalidateChild(const qel::CViewRect& rect, qel::CViewBasePlacement* child) override
    {
        note(str(getShortName()) + " invalidateChild " + (child ? str(child->getShortName()) : "-"));
        lastInvalidated = rect;
        qel::CView::invalidateChild(rect, child);
    }
    qel::CError* updateMouseOver() override
    {
        note(str(getShortName()) + " updateMouseOver");
        return qel::CView::updateMouseOver();
    }
    qel::CError* updateDisabled() override
    {
        note(str(getShortName()) + " updateDisabled");
        return qel::CView::updateDisabled();
    }
    qel::CError* onMousePress(qel::CAttrMap& params) override
    {
        note(str(getShortName()) + " press x=" + str(params.getString("x")));
        return qel::CView::onMousePress(params);
    }
    qel::CViewRect lastInvalidated;
};

inline void registerViewTestTypes()
{
    registerUITestTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // The product's keys are registered by the start, the test's own here.
        startUIApplication();
        std::vector<qel::CCreatorTableEntry> table;
        table.push_back({"viewtest:probe", QEL_CREATOR(CProbeView), qel::CView::registerHandlers});
        table.push_back({"viewtest:window-shared-data", QEL_CREATOR(qel::CWindowSharedData), qel::CObject::registerHandlers});
        table.push_back({"viewtest:palette", QEL_CREATOR(qel::CDynamicPalette), qel::CObject::registerHandlers});
        table.push_back({"viewtest:window", QEL_CREATOR(CTestWindow), CTestWindow::registerHandlers});
        table.push_back({"viewtest:window-opener", QEL_CREATOR(CRecordingWindowOpener), qel::CWindowOpener::registerHandlers});
        table.push_back({"", nullptr, nullptr});
        qel::CError* e = qel::CClassInfo::registerCreators(table.data());
        EXPECT_EQ(e, nullptr);
        qel::CError::release(e);
    });
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

// A palette as the editor declares one: its colour list beside it, no colours.
inline DefNode testPalette(const std::string& tag = "viewtest:palette")
{
    return DefNode::object(tag, "palette", {{"color-list", ".color-list"}},
                           {DefNode::object("ui:value-list-manual", "color-list")});
}
inline DefNode view(const std::string& name, Attrs attrs = {}, std::vector<DefNode> children = {})
{
    return DefNode::object("ui:view", name, std::move(attrs), std::move(children));
}
inline DefNode probe(const std::string& name, Attrs attrs = {}, std::vector<DefNode> children = {})
{
    return DefNode::object("viewtest:probe", name, std::move(attrs), std::move(children));
}
// A window's root view named "main", tied to the window object "ui.win".
inline DefNode rootView(std::vector<DefNode> children = {}, Attrs attrs = {}, const std::string& tag = "ui:view")
{
    attrs.insert(attrs.begin(), {{"is-root-view", "true"}, {"window", "ui.win"}});
    return DefNode::object(tag, "main", std::move(attrs), std::move(children));
}
inline DefNode command(const std::string& name, Attrs attrs, std::vector<DefNode> children = {})
{
    return DefNode::object("ui:view-command", name, std::move(attrs), std::move(children));
}
inline DefNode viewState(const std::string& name, Attrs attrs)
{
    return DefNode::object("ui:view-state", name, std::move(attrs));
}

class CViewFixture : public CUIFixture {
protected:
    void SetUp() override
    {
        CUIFixture::SetUp();
        registerViewTestTypes();
        // "ui" is the fixture's bridge object, as in the editor's tree, where events reach
        // only objects below a bridge.
        shared = add<qel::CWindowSharedData>(bridge, "viewtest:window-shared-data", "window-shared-data");
        popups = add<CRecordingWindowOpener>(shared, "viewtest:window-opener", "window-opener");
        ASSERT_EQ(build(testPalette()), "");
        palette = at<qel::CDynamicPalette>("palette");
        window = add<CTestWindow>(bridge, "viewtest:window", "win");
        takeTrace();
    }

    // Builds `def` under "ui" (or `owner`); the error's first line, or "".
    std::string build(const DefNode& def, qel::CObject* owner = nullptr)
    {
        const std::vector<uint8_t> bytes = DefinitionWriter::compile(DefNode::object("", "", {}, {def}));
        qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        return errorText((owner ? owner : bridge)->loadXMLDataStream(&reader, "views.xml", false));
    }
    // An object under "ui".
    template <class T = qel::CView>
    T* at(const char* path)
    {
        return dynamic_cast<T*>(bridge->findObject(qel::CString(("." + std::string(path)).c_str())));
    }
    // One frame at time t: the clock moves, then the window raises "render".
    std::string frame(double t)
    {
        shared->setCurrentTime(t);
        return errorText(window->sendEvent("render"));
    }
    std::string set(qel::CObject* o, const char* name, const char* value)
    {
        return errorText(o->setAttr(name, value, true));
    }
    static bool queuedForRedraw(const qel::CView* v)
    {
        return v->getArea()->getLayoutQueues()->isQueued(v->getArea(), qel::CViewLayoutQueues::kRedrawList);
    }
    // Empties the window's redraw list as the renderer does, clearing the views' marks.
    static void drainRedraws(qel::CView* anyView)
    {
        qel::CViewLayoutQueues* q = anyView->getArea()->getLayoutQueues();
        qel::CViewAreaList* list = q->takeList(qel::CViewLayoutQueues::kRedrawList);
        if (!list) return;
        qel::CArray<qel::CViewRect, 8> rects;
        for (int32_t s = 0; s < list->slotCount(); ++s)
            if (list->at(s))
                if (auto* v = qel::CViewBasePlacement::fromArea(list->at(s))) v->collectRedrawRects(rects);
        qel::CViewLayoutQueues::releaseList(list);
    }

    qel::CWindowSharedData* shared = nullptr;
    CRecordingWindowOpener* popups = nullptr;
    qel::CDynamicPalette* palette = nullptr;
    CTestWindow* window = nullptr;
};

}  // namespace qeltest
