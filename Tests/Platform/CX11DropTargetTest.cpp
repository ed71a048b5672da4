// The paths a dropped "text/uri-list" names: local "file:" URIs only, escapes decoded, one
// path per line whatever the line ends with. The host's window that answers for an embedded
// one (on a private Xvfb): the top-level a drag source looks at, unless the host takes drops.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Platform/CX11DropTarget.h"
#include "../Support/XvfbServer.h"

using namespace qel;

TEST(CX11DropTargetUris, LocalFileUrisBecomePaths)
{
    const struct {
        const char* list;
        std::vector<std::string> paths;
        // Files that were dropped and name no file the system opens by that name, as the user
        // reads them: said, not passed over.
        std::vector<std::string> unopenable;
    } cases[] = {
        {"file:///tmp/a.wav\r\n", {"/tmp/a.wav"}, {}},
        {"file:///tmp/a.wav\r\nfile:///tmp/b.csv", {"/tmp/a.wav", "/tmp/b.csv"}, {}},
        {"file://localhost/home/x/tone%20one.wav\n", {"/home/x/tone one.wav"}, {}},
        {"file:/tmp/short.aspc\n", {"/tmp/short.aspc"}, {}},
        {"# a comment\r\nfile:///tmp/%C3%A9t%C3%A9.wav\r\n", {"/tmp/\xC3\xA9t\xC3\xA9.wav"}, {}},
        {"file:///tmp/100%25.wav\r\nfile:///tmp/bad%zz.wav\r\n", {"/tmp/100%.wav", "/tmp/bad%zz.wav"}, {}},
        {"file://otherhost/tmp/a.wav\r\nhttp://example.org/a.wav\r\nfile:relative.wav\r\n\r\n", {}, {}},
        {"file:///tmp/a%00.wav\r\nfile:///tmp/c%C0%80.wav\r\nfile:///tmp/b.wav\r\n", {"/tmp/b.wav"},
         {"/tmp/a?.wav", "/tmp/c\xC3\x80?.wav"}},
        // A name in Latin-1, escaped or not, shows as the user named it.
        {"file:///tmp/%E9t%E9.csv\r\nfile:///tmp/\xE9t\xE9 \xE0 %C3%A9.csv\r\n", {},
         {"/tmp/\xC3\xA9t\xC3\xA9.csv", "/tmp/\xC3\xA9t\xC3\xA9 \xC3\xA0 \xC3\xA9.csv"}},
        {"", {}, {}},
    };
    auto utf8Of = [](const CStringArray& names) {
        std::vector<std::string> got;
        for (int i = 0; i < names.count(); ++i) {
            CByteBuffer utf8;
            names[i].toUTF8(utf8);
            got.emplace_back(reinterpret_cast<const char*>(utf8.data()));
        }
        return got;
    };
    for (const auto& c : cases) {
        CStringArray paths, unopenable;
        EXPECT_TRUE(CX11DropTarget::parseUriList(c.list, int(std::string(c.list).size()), paths, &unopenable));
        EXPECT_EQ(utf8Of(paths), c.paths) << c.list;
        EXPECT_EQ(utf8Of(unopenable), c.unopenable) << c.list;
    }
}

TEST(CX11DropTargetProxy, TheHostsTopLevelAnswersForAnEmbeddedWindowUnlessItTakesDropsItself)
{
    qeltest::CXvfb server;
    std::string why;
    if (!server.start(why)) GTEST_SKIP() << why;
    Display* d = XOpenDisplay(server.display.c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    auto window = [&](Window parent) { return XCreateSimpleWindow(d, parent, 0, 0, 10, 10, 0, 0, 0); };
    auto mark = [&](Window w, const char* property) {
        const unsigned long v = 5;
        XChangeProperty(d, w, XInternAtom(d, property, False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&v), 1);
    };
    // A host's top-level with the editor two windows down.
    const Window host = window(root), inner = window(host), editor = window(inner);
    EXPECT_EQ(CX11DropTarget::proxiedTopLevel(d, editor), host);
    EXPECT_EQ(CX11DropTarget::proxiedTopLevel(d, host), 0ul) << "a top-level answers for itself";
    // Under a window manager's frame: the managed window, not the frame.
    const Window frame = window(root), client = window(frame), embedded = window(client);
    mark(client, "WM_STATE");
    EXPECT_EQ(CX11DropTarget::proxiedTopLevel(d, embedded), client);
    // A host that takes drops, itself or through a proxy of its own, keeps them.
    for (const char* property : {"XdndAware", "XdndProxy"}) {
        SCOPED_TRACE(property);
        const Window taker = window(root), child = window(taker);
        mark(taker, property);
        EXPECT_EQ(CX11DropTarget::proxiedTopLevel(d, child), 0ul);
    }
    XCloseDisplay(d);
}
