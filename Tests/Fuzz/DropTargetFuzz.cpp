// Hands arbitrary drag-and-drop traffic to an editor window's drop target, as any program on
// the desktop may send it. Every input first goes to the uri-list reader as it is (no server
// needed): each path it gives is absolute and holds no NUL. With a private Xvfb
// the input is then a conversation: XDND messages of a source window of the fuzzer's own
// (enter, position, leave, drop, other types; any fields) and the data the selection's answer
// puts on the window (any type, format and bytes). Paths reach the receiver only after a drop
// the target accepted, at least one and each absolute.
// Input: records of a kind byte (bits 0-2: 0 enter, 1 position, 2 leave, 3 drop, 4 the
// selection's answer with data, 5-6 a message of the type in a sixth field, 7 an answer without
// data; bit 3: the message names another source; bit 5: enter and position fields as they come;
// bits 4-5 the answer's format; bit 6: a message not of format 32, data not typed as a uri-list)
// and a 16-bit length, then the record's bytes: the message's fields (missing ones zero), or the
// answer's data. Each input meets a drop target of its own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../Support/XvfbServer.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "FuzzInstanceSupport.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "Platform/CX11Display.h"
#include "Platform/CX11DropTarget.h"

using namespace qel;

namespace {

void checkPaths(const CStringArray& paths)
{
    for (int i = 0; i < paths.count(); ++i) {
        const CString& p = paths[i];
        if (p.length() == 0 || p.charAt(0) != '/') fuzzsupport::fail("a dropped path that is not absolute");
        for (int k = 0; k < p.length(); ++k)
            if (p.charAt(k) == 0) fuzzsupport::fail("a dropped path with a NUL");
    }
}

void onDrop(void*, const CStringArray& paths, const CStringArray& unopenable, int, int)
{
    if (paths.isEmpty() && unopenable.isEmpty()) fuzzsupport::fail("a drop without paths or names reached the receiver");
    checkPaths(paths);
    for (int i = 0; i < unopenable.count(); ++i)
        if (unopenable[i].length() == 0) fuzzsupport::fail("an unopenable file reported without a name");
}

struct Server {
    qeltest::CXvfb xvfb;
    CRunLoop loop;  // attached, never run: nothing reads the connection behind the fuzzer's back
    CX11Display* display = nullptr;
    Window window = 0;
    Display* other = nullptr;  // the drag source's own connection
    Window source = 0;
    CX11DropTarget* target = nullptr;
    Atom atoms[6] = {};
    Atom property = 0;
};

Server* setUp()
{
    auto* s = new Server;
    std::string why;
    if (!s->xvfb.start(why, "320x240x24")) return s;
    setenv("DISPLAY", s->xvfb.display.c_str(), 1);
    if (CError* e = CMainLoopService::initProcess()) {
        CError::release(e);
        return s;
    }
    if (!CMainLoopService::instance()->attach(&s->loop)) return s;
    if (CError* e = CX11Display::acquire(&s->display)) {
        CError::release(e);
        s->display = nullptr;
        return s;
    }
    Display* d = s->display->display();
    s->window = XCreateSimpleWindow(d, s->display->root(), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(d, s->window);
    s->other = XOpenDisplay(s->xvfb.display.c_str());
    if (!s->other) return s;
    s->source = XCreateSimpleWindow(s->other, DefaultRootWindow(s->other), 0, 0, 10, 10, 0, 0, 0);
    XSync(s->other, False);
    const char* names[] = {"XdndEnter", "XdndPosition", "XdndLeave", "XdndDrop", "XdndStatus", "text/uri-list"};
    XInternAtoms(d, const_cast<char**>(names), 6, False, s->atoms);
    s->property = XInternAtom(d, "QEL_XDND_DATA", False);
    s->target = new CX11DropTarget(s->display, s->window, onDrop, nullptr);
    XSync(d, False);
    return s;
}

// The events the target's own calls brought (its selection request's empty answer): dropped.
void drain(Display* d)
{
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent ignored;
        XNextEvent(d, &ignored);
    }
}

long fieldAt(const uint8_t* p, size_t n, int i)
{
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) {
        const size_t at = size_t(i) * 4 + size_t(b);
        if (at < n) v |= uint32_t(p[at]) << (8 * b);
    }
    return long(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    CStringArray direct;
    CX11DropTarget::parseUriList(reinterpret_cast<const char*>(data), int(size), direct);
    checkPaths(direct);

    static Server* server = setUp();
    if (!server->target) return 0;
    Display* d = server->display->display();
    delete server->target;
    server->target = new CX11DropTarget(server->display, server->window, onDrop, nullptr);
    for (size_t pos = 0; pos + 3 <= size;) {
        const uint8_t kind = data[pos];
        size_t length = size_t(data[pos + 1]) | size_t(data[pos + 2]) << 8;
        pos += 3;
        if (length > size - pos) length = size - pos;
        const uint8_t* body = data + pos;
        pos += length;
        const int what = kind & 7;
        XEvent event{};
        if (what == 4 || what == 7) {
            // The selection's answer: the data on the window (or none), then its notice.
            static const int kFormats[] = {8, 16, 32, 8};
            const int format = kFormats[(kind >> 4) & 3];
            const int unit = format == 8 ? 1 : (format == 16 ? 2 : 4);
            const bool none = what == 7;
            if (!none) {
                const Atom type = (kind & 0x40) ? XA_STRING : server->atoms[5];
                // Xlib takes 16- and 32-bit items as shorts and longs.
                const int count = int(length) / unit;
                std::string buffer(size_t(count) * (format == 32 ? sizeof(long) : size_t(unit)), '\0');
                for (int i = 0; i < count; ++i) {
                    if (format == 32) {
                        const long v = fieldAt(body, length, i);
                        std::memcpy(&buffer[size_t(i) * sizeof(long)], &v, sizeof(long));
                    } else if (format == 16) {
                        const short v = short(body[2 * i] | body[2 * i + 1] << 8);
                        std::memcpy(&buffer[size_t(i) * 2], &v, 2);
                    } else {
                        buffer[size_t(i)] = char(body[i]);
                    }
                }
                XChangeProperty(d, server->window, server->property, type, format, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(buffer.data()), count);
            }
            event.xselection.type = SelectionNotify;
            event.xselection.requestor = server->window;
            event.xselection.selection = XInternAtom(d, "XdndSelection", False);
            event.xselection.target = server->atoms[5];
            event.xselection.property = none ? None : server->property;
        } else {
            XClientMessageEvent& m = event.xclient;
            m.type = ClientMessage;
            m.window = server->window;
            m.format = (kind & 0x40) ? 8 : 32;
            m.message_type = what < 4 ? server->atoms[what] : Atom(fieldAt(body, length, 5));
            for (int i = 0; i < 5; ++i) m.data.l[i] = fieldAt(body, length, i);
            // The source names itself unless the record says otherwise; positions over the
            // window are likely.
            if (!(kind & 8)) m.data.l[0] = long(server->source);
            if (what == 1 && !(kind & 0x20))
                m.data.l[2] = long((length > 0 ? body[0] % 200 : 0) << 16 | (length > 1 ? body[1] % 100 : 0));
            if (what == 0 && !(kind & 0x20)) {
                m.data.l[1] = long(5ul << 24);
                m.data.l[2] = long(server->atoms[5]);
            }
        }
        server->target->handleXEvent(event);
        drain(d);
    }
    drain(server->other);
    return 0;
}
