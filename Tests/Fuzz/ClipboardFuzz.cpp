// Text other programs hand over through the X server, on a private Xvfb: a clipboard owner
// of the fuzzer's own offers the input's flavours (targets, reply types, formats, refusals,
// INCR transfers in chunks), which the clipboard reads and decodes; the input's work area
// is published on the root window and the screens are read with it. Each flavour's bytes
// are also decoded directly as every kind of text. Without Xvfb only the decoding runs.
// Input: a flag byte (bits 0-1: offers - 1; bit 2: the owner lists no targets; bit 3: a
// work area follows the offers), then per offer a byte (bits 0-2 target, bits 4-5 format,
// bit 6 refused, bit 7 INCR), a chunk size byte, a 16-bit length and the bytes; then the
// work area: a type byte, a format byte and the values.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../Support/XvfbServer.h"
#include "Core/CArray.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "Platform/CScreenRect.h"
#include "Platform/CX11Clipboard.h"
#include "Platform/CX11Window.h"

using namespace qel;

namespace {

const char* const kTargets[] = {"UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8",
                                "text/plain;charset=utf-16", "text/plain", "TEXT/PLAIN;CHARSET=UTF-16", "image/png"};

struct Offer {
    int target = 0;
    int format = 8;
    bool refused = false;
    bool incr = false;
    size_t chunk = 1;
    std::vector<uint8_t> bytes;
};

// The other program: owns CLIPBOARD on its own connection and thread, and serves the offers.
class COwner {
public:
    bool start(const std::string& display)
    {
        d = XOpenDisplay(display.c_str());
        if (!d) return false;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom(d, "CLIPBOARD", False);
        targets = XInternAtom(d, "TARGETS", False);
        incrAtom = XInternAtom(d, "INCR", False);
        for (const char* t : kTargets) atoms.push_back(XInternAtom(d, t, False));
        thread = std::thread([this] { run(); });
        return true;
    }

    // New offers, owned anew; returns once the owner holds the selection.
    void offer(std::vector<Offer> next, bool listsTargets)
    {
        std::unique_lock<std::mutex> lock(mutex);
        pending = std::move(next);
        pendingListsTargets = listsTargets;
        ++generation;
        changed.wait(lock, [this] { return served == generation; });
    }

private:
    struct Transfer {
        Window requestor;
        Atom property, type;
        std::vector<uint8_t> bytes;
        size_t at, chunk;
    };

    void reply(const XSelectionRequestEvent& r, Atom property)
    {
        XSelectionEvent n{};
        n.type = SelectionNotify;
        n.display = d;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.time = r.time;
        n.property = property;
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&n));
    }

    void answer(const XSelectionRequestEvent& r)
    {
        const Atom property = r.property != None ? r.property : r.target;
        if (r.target == targets) {
            if (!listsTargets) return reply(r, None);
            std::vector<long> list{long(targets)};
            for (const Offer& o : offers) list.push_back(long(atoms[size_t(o.target)]));
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
            return reply(r, property);
        }
        for (const Offer& o : offers) {
            if (atoms[size_t(o.target)] != r.target) continue;
            if (o.refused) return reply(r, None);
            if (o.incr) {
                const long size = long(o.bytes.size());
                XSelectInput(d, r.requestor, PropertyChangeMask);
                XChangeProperty(d, r.requestor, property, incrAtom, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                transfers.push_back({r.requestor, property, r.target, o.bytes, 0, o.chunk});
                return reply(r, property);
            }
            // Format-16 and -32 data go in as the client's shorts and longs.
            const int unit = o.format / 8;
            const int count = int(o.bytes.size()) / unit;
            std::vector<long> longs;
            std::vector<short> shorts;
            const unsigned char* data = o.bytes.data();
            if (o.format == 32) {
                for (int k = 0; k < count; ++k) {
                    int32_t v;
                    std::memcpy(&v, data + 4 * k, 4);
                    longs.push_back(v);
                }
                data = reinterpret_cast<const unsigned char*>(longs.data());
            } else if (o.format == 16) {
                for (int k = 0; k < count; ++k) {
                    int16_t v;
                    std::memcpy(&v, data + 2 * k, 2);
                    shorts.push_back(v);
                }
                data = reinterpret_cast<const unsigned char*>(shorts.data());
            }
            XChangeProperty(d, r.requestor, property, r.target, o.format, PropModeReplace, data, count);
            return reply(r, property);
        }
        reply(r, None);
    }

    // The requestor deleted the property: the next chunk, or the empty one that ends it.
    void nextChunk(const XPropertyEvent& p)
    {
        for (size_t i = 0; i < transfers.size(); ++i) {
            Transfer& t = transfers[i];
            if (t.requestor != p.window || t.property != p.atom) continue;
            const size_t n = std::min(t.chunk, t.bytes.size() - t.at);
            XChangeProperty(d, t.requestor, t.property, t.type, 8, PropModeReplace, t.bytes.data() + t.at, int(n));
            t.at += n;
            if (n == 0) transfers.erase(transfers.begin() + std::ptrdiff_t(i));
            return;
        }
    }

    void run()
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (generation != seen) {
                    seen = generation;
                    offers = pending;
                    listsTargets = pendingListsTargets;
                    transfers.clear();
                    XSetSelectionOwner(d, clipboard, w, CurrentTime);
                    XSync(d, False);
                    served = seen;
                    changed.notify_all();
                }
            }
            while (XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
                if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) nextChunk(ev.xproperty);
            }
            XFlush(d);
            pollfd pfd{ConnectionNumber(d), POLLIN, 0};
            poll(&pfd, 1, 1);
        }
    }

    Display* d = nullptr;
    Window w = 0;
    Atom clipboard = 0, targets = 0, incrAtom = 0;
    std::vector<Atom> atoms;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t generation = 0, served = 0;
    std::vector<Offer> pending, offers;
    bool pendingListsTargets = true, listsTargets = true;
    std::vector<Transfer> transfers;
};

struct Server {
    qeltest::CXvfb xvfb;
    COwner owner;
    CX11Clipboard clipboard;
    Display* publisher = nullptr;  // sets the root window's work area
    CRunLoop loop;
    bool ready = false;
};

Server* setUp()
{
    auto* s = new Server;
    std::string why;
    if (!s->xvfb.start(why, "640x480x24")) return s;
    setenv("DISPLAY", s->xvfb.display.c_str(), 1);
    s->publisher = XOpenDisplay(s->xvfb.display.c_str());
    if (CError* e = CMainLoopService::initProcess()) {
        CError::release(e);
        return s;
    }
    s->ready = s->publisher && CMainLoopService::instance()->attach(&s->loop) && s->owner.start(s->xvfb.display) &&
               s->clipboard.open(s->xvfb.display.c_str());
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    static Server* server = setUp();
    const uint8_t flags = data[0];
    size_t pos = 1;
    std::vector<Offer> offers;
    for (int i = 0; i <= (flags & 3) && pos + 4 <= size; ++i) {
        Offer o;
        const uint8_t kind = data[pos];
        o.target = kind & 7;
        static const int kFormats[] = {8, 16, 32, 8};
        o.format = kFormats[(kind >> 4) & 3];
        o.refused = (kind & 0x40) != 0;
        o.incr = (kind & 0x80) != 0;
        o.chunk = size_t(data[pos + 1]) + 1;
        size_t length = size_t(data[pos + 2]) | size_t(data[pos + 3]) << 8;
        pos += 4;
        length = std::min(length, size - pos);
        o.bytes.assign(data + pos, data + pos + length);
        pos += length;
        for (int32_t flavour = CClipboard::kNotText; flavour <= CClipboard::kPlain; ++flavour) {
            // Exactly the bytes, so that a read beyond them is caught.
            std::vector<uint8_t> exact(o.bytes);
            CString text;
            CClipboard::decodeFlavour(flavour, exact.empty() ? nullptr : exact.data(), int32_t(exact.size()), text);
        }
        offers.push_back(std::move(o));
    }
    if (!server->ready) return 0;

    server->owner.offer(offers, (flags & 4) == 0);
    CString text;
    server->clipboard.readText(text);

    if ((flags & 8) && pos + 2 <= size) {
        Display* p = server->publisher;
        const Atom workarea = XInternAtom(p, "_NET_WORKAREA", False);
        const Atom type = data[pos] & 1 ? XA_ATOM : XA_CARDINAL;
        const int format = data[pos + 1] & 1 ? 8 : 32;
        pos += 2;
        std::vector<long> values;
        for (; pos + 4 <= size && values.size() < 8; pos += 4) {
            int32_t v;
            std::memcpy(&v, data + pos, 4);
            values.push_back(format == 32 ? long(uint32_t(v)) : long(v));
        }
        if (format == 32)
            XChangeProperty(p, DefaultRootWindow(p), workarea, type, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
        else
            XChangeProperty(p, DefaultRootWindow(p), workarea, type, 8, PropModeReplace, data + pos - 4 * values.size(),
                            int(4 * values.size()));
        XSync(p, False);
        CArray<CScreenRect, 4> frames, visible;
        int main = -1;
        if (CX11Window::getScreens(frames, visible, &main)) {
            if (main < 0 || main >= frames.count() || visible.count() != frames.count()) std::abort();
        }
        XDeleteProperty(p, DefaultRootWindow(p), workarea);
        XSync(p, False);
    }
    return 0;
}
