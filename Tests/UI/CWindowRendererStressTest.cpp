// The window's paints with render workers, frame after frame, on a private X server: the
// workers take tiles while the UI thread paints its own, the UI thread waits for them before
// the tiles reach the window, and what the window shows is what one thread paints (run under
// ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include "../Support/XvfbServer.h"
#include "PaintTestSupport.h"
#include "Platform/CX11ContentView.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CWindowRenderer.h"

using namespace qel;
using namespace qeltest;

namespace {

class CWindowRendererStress : public CPaintFixture {};

}  // namespace

TEST_F(CWindowRendererStress, WorkersAndTheUIThreadPaintEveryFrameAsOneThreadDoes)
{
    std::string why;
    CXvfb* server = sharedXvfb(why);
    if (!server) GTEST_SKIP() << why;
    CDisplayEnv display(server->display);
    ASSERT_EQ(build(DefNode::templ("ui:update-timer-group", "ui:update-timer-group", {{"timer-tag", "wrstress-timer"}})), "");
    ASSERT_EQ(build(DefNode::templ("wrstress-timer", "core:timer")), "");
    paletteColor("Back", 10, 12, 16);
    paletteColor("Gold", 240, 190, 60);
    std::vector<DefNode> views;
    views.push_back(DefNode::object("ui:window-renderer", "window-renderer", {{"fps", "50"}},
                                    {DefNode::object("ui:update-timer", "render-timer", {{"fps", "50"}, {"order-asc", "1000"}}),
                                     DefNode::object("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}})}));
    for (int i = 0; i < 40; ++i)
        views.push_back(box("viewtest:swatch", "s" + std::to_string(i), (i % 8) * 100, (i / 8) * 120, 90, 110,
                            {{"color", "Gold"}, {"is-dynamic", i % 3 ? "false" : "true"}}));
    views.push_back(box("viewtest:curve", "curve", 0, 0, 800, 600, {{"gradient", "true"}, {"color-slots", "/Gold"}}));
    ASSERT_EQ(build(DefNode::object("viewtest:swatch", "main",
                                    {{"is-root-view", "true"}, {"width", "800"}, {"height", "600"}, {"color", "Back"}, {"window-alignment", "bottom"}},
                                    views)),
              "");
    CView* main = at("main");
    auto* w = at<CWindowRenderer>("main.window-renderer");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isOpen());
    w->setRenderThreadLimit(4);

    CAttrMap all;
    all.setDouble("x", 0);
    all.setDouble("y", 0);
    all.setDouble("width", 800);
    all.setDouble("height", 600);
    auto frame = [&](int shade) {
        for (int i = 0; i < 40; ++i) at(("main.s" + std::to_string(i)).c_str())->setAttr("shade", std::to_string(shade).c_str(), true);
        main->invalidate();
        for (int i = 0; i < 40; ++i) at(("main.s" + std::to_string(i)).c_str())->invalidate();
        ASSERT_EQ(errorText(w->processRedrawList()), "");
        ASSERT_EQ(errorText(w->runEvent("paint", all)), "");
    };
    // What one thread paints, kept to compare.
    w->setRenderThreadLimit(0);
    frame(200);
    CLinearBitmap single;
    compose(main, single);
    w->setRenderThreadLimit(4);
    int withWorkers = 0;
    for (int f = 0; f < 60; ++f) {
        frame(f % 2 ? 200 : 120);  // the last frame is the one kept
        withWorkers += w->getLastPaintWorkers() > 0;
    }
    EXPECT_GT(withWorkers, 0);
    CLinearBitmap parallel;
    compose(main, parallel);
    ASSERT_EQ(parallel.width(), single.width());
    ASSERT_EQ(parallel.height(), single.height());
    int differing = 0;
    for (int y = 0; y < single.height(); ++y)
        for (int x = 0; x < single.width(); ++x) differing += single.pixel(x, y) != parallel.pixel(x, y);
    EXPECT_EQ(differing, 0);
}
