// X11 clipboard on a private Xvfb server: text round trips between two connections, what
// other clients may request from us, the order in which offered flavours are tried, INCR
// transfers, and the bounded wait when an owner does not answer.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CClipboard.h"
#include "Platform/CX11Clipboard.h"
#include "../Support/XvfbServer.h"

using namespace qel;

namespace {

// Shared by the whole suite. Null means the private server did not start, and SetUp() then skips
// each test with g_skipReason.
qeltest::CXvfb* g_server = nullptr;
std::string g_skipReason;

// toUTF8() ends the buffer with a zero byte that counts in its length, so the last byte is left
// off; an empty string gives an empty vector.
std::vector<uint8_t> utf8Of(const CString& s)
{
    CByteBuffer b;
    s.toUTF8(b);
    return std::vector<uint8_t>(b.data(), b.data() + b.length() - 1);
}

// Holds exactly the given bytes with no terminator added, the form in which the tests pass text to
// writeText().
CByteBuffer bufferOf(const std::string& bytes)
{
    CByteBuffer b;
    b.assignBytes(bytes.data(), int(bytes.size()));
    return b;
}

// Relies on the terminator toUTF8() writes, so the result ends at the first zero byte; use
// utf8Of() to compare text that may contain one.
std::string narrow(const CString& s)
{
    CByteBuffer b;
    s.toUTF8(b);
    return std::string(reinterpret_cast<const char*>(b.data()));
}

// A plain Xlib client of the test's own: it asks the selection owner for one target, or it
// owns the selection and serves the flavours it is given, as another program would.
class CRawClient {
public:
    struct Flavour {
        std::string target;  // offered target and reply type
        std::string bytes;
        bool refuse = false;  // listed, but the conversion fails
        bool incr = false;    // sent in chunks of 7 bytes
    };

    // A failed connection leaves d null and the window unmade, so callers check d before any other
    // call. PropertyChangeMask puts PropertyNotify events in the queue too, which request() has to
    // step over.
    explicit CRawClient(const std::string& display)
    {
        d = XOpenDisplay(display.c_str());
        if (!d) return;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, w, PropertyChangeMask);
        clipboard = atom("CLIPBOARD");
    }
    ~CRawClient()
    {
        // The serving thread uses d, so it must have ended before the connection is closed.
        stop();
        if (d) XCloseDisplay(d);
    }
    Atom atom(const std::string& name) { return XInternAtom(d, name.c_str(), False); }

    // Requests target; the reply's type and bytes, or false when refused or nothing came.
    bool request(const std::string& target, std::string& type, std::string& bytes)
    {
        const Atom property = atom("RAW_PROPERTY");
        XConvertSelection(d, clipboard, atom(target), property, w, CurrentTime);
        XFlush(d);
        // Bounds the wait, so an owner that never answers makes the request return false after
        // three seconds instead of hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type != SelectionNotify) continue;
                // A notification without a property is how an owner says it cannot convert to this
                // target.
                if (ev.xselection.property == None) return false;
                Atom t;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                // The length is counted in 32-bit units, so LONG_MAX / 4 asks for the whole value
                // in one call. Passing True deletes the property once read, leaving the name free
                // for the next request.
                XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, &t, &format, &n, &after,
                                   &data);
                char* name = XGetAtomName(d, t);
                type = name ? name : "";
                if (name) XFree(name);
                // Xlib hands out format 32 items as C longs whatever their width: three atoms take
                // 24 bytes where long has 8. Format 8 gives n * 1 bytes. atomNames() reads the
                // bytes back on the same terms.
                const size_t size = format == 32 ? n * sizeof(long) : n * size_t(format / 8);
                bytes.assign(reinterpret_cast<const char*>(data), size);
                if (data) XFree(data);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::vector<std::string> atomNames(const std::string& bytes)
    {
        std::vector<std::string> names;
        const long* list = reinterpret_cast<const long*>(bytes.data());
        for (size_t k = 0; k < bytes.size() / sizeof(long); ++k) {
            char* name = XGetAtomName(d, Atom(list[k]));
            names.push_back(name ? name : "?");
            if (name) XFree(name);
        }
        return names;
    }

    // Takes the selection and serves the flavours on a thread; silent: answers nothing.
    void own(std::vector<Flavour> flavours, bool silent = false)
    {
        // Flavours and the silent flag are set before the thread starts and not changed while it
        // runs, so serve() reads them without a lock.
        m_flavours = std::move(flavours);
        m_silent = silent;
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);  // owned before any other client asks
        m_stop = false;
        // From here until stop() has joined it, the thread reads events from d; a request() on the
        // same client meanwhile would compete with it for them.
        m_thread = std::thread([this] { serve(); });
    }
    // May be called again, or without own() before it: a thread that was joined or never started
    // is not joinable. The destructor relies on this after a test's own stop().
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    Display* d = nullptr;
    Window w = 0;
    Atom clipboard = 0;

private:
    // One INCR reply in progress. It keeps its own copy of the bytes and the offset of the next
    // chunk; finished transfers stay in the list and are skipped by their done flag.
    struct Transfer {
        Window requestor;
        Atom property;
        std::string bytes;
        Atom type;
        size_t offset;
        bool done;
    };

    void serve()
    {
        std::vector<Transfer> transfers;
        while (!m_stop) {
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                // In an INCR transfer the requestor deletes the property to say it has taken the
                // last piece. The first deletion, of the INCR announcement itself, brings the
                // first chunk.
                if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
                    for (Transfer& t : transfers) {
                        if (t.done || t.requestor != ev.xproperty.window || t.property != ev.xproperty.atom) continue;
                        // The 42 bytes of the INCR case go out as six chunks of 7, at offsets 0 to
                        // 35. The seventh deletion finds nothing left, so n is 0 and the empty
                        // property written then marks the end of the transfer.
                        const size_t n = std::min<size_t>(7, t.bytes.size() - t.offset);
                        XChangeProperty(d, t.requestor, t.property, t.type, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(t.bytes.data() + t.offset), int(n));
                        t.offset += n;
                        if (n == 0) t.done = true;
                    }
                }
                // A silent owner still takes events off the queue but sends no reply at all, not
                // even a refusal, so the requestor can only time out.
                if (ev.type != SelectionRequest || m_silent) continue;
                const XSelectionRequestEvent& r = ev.xselectionrequest;
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.requestor = r.requestor;
                reply.selection = r.selection;
                reply.target = r.target;
                reply.time = r.time;
                // Stays None, which means refused, unless the target is TARGETS or a listed
                // flavour that is not marked refuse.
                reply.property = None;
                if (r.target == atom("TARGETS")) {
                    // Format 32 data must be passed to Xlib as an array of long, hence the element
                    // type. Refused flavours are listed as well, so a reader learns of the refusal
                    // only by asking.
                    std::vector<long> list{long(atom("TARGETS"))};
                    for (const Flavour& f : m_flavours) list.push_back(long(atom(f.target)));
                    XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                    reply.property = r.property;
                }
                for (const Flavour& f : m_flavours) {
                    if (r.target != atom(f.target) || f.refuse) continue;
                    if (f.incr) {
                        const long size = long(f.bytes.size());
                        // Selected before the INCR property is written; otherwise the requestor
                        // could delete it before this client listens, and the transfer would never
                        // begin.
                        XSelectInput(d, r.requestor, PropertyChangeMask);
                        XChangeProperty(d, r.requestor, r.property, atom("INCR"), 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(&size), 1);
                        transfers.push_back({r.requestor, r.property, f.bytes, atom(f.target), 0, false});
                    } else {
                        XChangeProperty(d, r.requestor, r.property, atom(f.target), 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(f.bytes.data()), int(f.bytes.size()));
                    }
                    reply.property = r.property;
                }
                // Sent only after the property has been written, so the requestor finds the data
                // in place when the notification arrives.
                XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
                XFlush(d);
            }
            XFlush(d);
            // Sleeps until the server sends something, but at most 10 ms, so that m_stop is
            // noticed soon even when no event comes.
            pollfd pfd{ConnectionNumber(d), POLLIN, 0};
            poll(&pfd, 1, 10);
        }
    }

    std::vector<Flavour> m_flavours;
    bool m_silent = false;
    // Written by the test's thread and read by the serving one, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Starts one server for all the tests of the suite; each test opens its own connections to it
// through display.
class CX11ClipboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_server = new qeltest::CXvfb;
        if (!g_server->start(g_skipReason)) {
            delete g_server;
            g_server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running, so the tests need not check for a
        // server themselves.
        if (!g_server) GTEST_SKIP() << g_skipReason;
        display = g_server->display;
    }
    std::string display;
};

}  // namespace

TEST_F(CX11ClipboardTest, TextRoundTripsBetweenConnections)
{
    // On the heap so that it can be closed while b is still open, for the last check.
    CX11Clipboard* a = new CX11Clipboard;
    CX11Clipboard b;
    ASSERT_TRUE(a->open(display.c_str()));
    ASSERT_TRUE(b.open(display.c_str()));

    CString text;
    // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
    // the next letter, e, is one.
    text.fromUTF8("Gr\xC3\xBC\xC3\x9F" "e \xC5\x81");
    text.appendCodePoint(0x1F600);
    text.appendCStr("\nline 2");
    CByteBuffer utf8;
    text.toUTF8(utf8);
    utf8.resize(utf8.length() - 1);
    a->writeText(utf8);

    CString got;
    b.readText(got);
    EXPECT_EQ(utf8Of(got), utf8Of(text));
    a->readText(got);  // the owner reads its own text through the server too
    EXPECT_EQ(utf8Of(got), utf8Of(text));

    b.writeText(bufferOf("second"));
    a->readText(got);
    EXPECT_EQ(narrow(got), "second");

    // The installed clipboard serves the plain functions.
    CClipboard* previous = CClipboard::installed();
    CClipboard::install(a);
    setClipboardText("third");
    getClipboardText(got);
    EXPECT_EQ(narrow(got), "third");
    b.readText(got);
    EXPECT_EQ(narrow(got), "third");
    // Put back before a is deleted, so that the installed clipboard never points to a destroyed
    // object.
    CClipboard::install(previous);

    // Text owned by a connection that closes leaves the clipboard with it.
    delete a;
    b.readText(got);
    EXPECT_TRUE(got.isEmpty());
}

TEST_F(CX11ClipboardTest, AnswersTargetsUtf8AndLatin1Requests)
{
    CX11Clipboard owner;
    ASSERT_TRUE(owner.open(display.c_str()));
    CRawClient other(display);
    ASSERT_NE(other.d, nullptr);

    CString text;
    text.fromUTF8("\xC3\xA9 \xC5\x81");
    CByteBuffer utf8;
    text.toUTF8(utf8);
    utf8.resize(utf8.length() - 1);
    owner.writeText(utf8);

    std::string type, bytes;
    // This thread only waits inside request() and never drives owner, so the owner has to answer
    // on its own.
    ASSERT_TRUE(other.request("TARGETS", type, bytes));
    EXPECT_EQ(type, "ATOM");
    const auto names = other.atomNames(bytes);
    for (const char* wanted : {"TARGETS", "UTF8_STRING", "STRING"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;

    ASSERT_TRUE(other.request("UTF8_STRING", type, bytes));
    EXPECT_EQ(type, "UTF8_STRING");
    EXPECT_EQ(bytes, "\xC3\xA9 \xC5\x81");
    ASSERT_TRUE(other.request("STRING", type, bytes));
    EXPECT_EQ(type, "STRING");
    EXPECT_EQ(bytes, "\xE9 ?");  // Latin-1 cannot carry the last character
    EXPECT_FALSE(other.request("image/png", type, bytes));

    // An empty text is still put on the clipboard: we stay its owner.
    owner.writeText(CByteBuffer());
    EXPECT_NE(XGetSelectionOwner(other.d, other.clipboard), Window(None));
    ASSERT_TRUE(other.request("UTF8_STRING", type, bytes));
    // The request succeeds with no bytes: an empty text is a reply of zero length, not a refusal.
    EXPECT_EQ(bytes, "");
}

TEST_F(CX11ClipboardTest, OfferedFlavoursAreTriedInTheOwnersOrder)
{
    CX11Clipboard reader;
    ASSERT_TRUE(reader.open(display.c_str()));
    // The units are D83D and DE00: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. Built from single
    // characters because a string literal would end at the first zero byte.
    const std::string utf16{'\x3D', '\xD8', '\x00', '\xDE', 'A', '\x00'};  // U+1F600 'A', little-endian

    // expected holds code points, so a surrogate pair counts as one entry. The INCR case leaves it
    // empty, as its text is compared with the flavour's bytes instead.
    struct Case {
        const char* what;
        std::vector<CRawClient::Flavour> flavours;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"UTF-16 listed first, pair combined",
         {{"image/png", "\x89PNG"}, {"text/plain;charset=utf-16", utf16}, {"UTF8_STRING", "other"}},
         {0x1F600, 'A'}},
        {"a refused flavour falls to the next",
         {{"text/plain;charset=utf-16", utf16, true}, {"UTF8_STRING", "next"}},
         {'n', 'e', 'x', 't'}},
        {"STRING is Latin-1", {{"STRING", "caf\xE9"}}, {'c', 'a', 'f', 0xE9}},
        {"only an image: no text", {{"image/png", "\x89PNG"}}, {}},
        {"INCR chunks are joined",
         {{"UTF8_STRING", "a fairly long text that comes in chunks \xC5\x81", false, true}},
         {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRawClient owner(display);
        ASSERT_NE(owner.d, nullptr);
        owner.own(c.flavours);
        // Filled beforehand so that a read which finds no text must clear it; the image-only case
        // would otherwise pass without the reader touching it.
        CString got("stale");
        const auto start = std::chrono::steady_clock::now();
        reader.readText(got);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, CX11Clipboard::kReadTimeoutMs * 0.001 * 0.9);  // answered, not timed out
        if (c.flavours[0].incr) {
            EXPECT_EQ(narrow(got), c.flavours[0].bytes);
        } else {
            std::vector<uint32_t> cps;
            for (int i = 0; i < got.length(); ++i) cps.push_back(got.charAt(i));
            EXPECT_EQ(cps, c.expected);
        }
        owner.stop();
    }
}

TEST_F(CX11ClipboardTest, SilentOwnerEndsInABoundedWait)
{
    CX11Clipboard reader;
    ASSERT_TRUE(reader.open(display.c_str()));
    CRawClient owner(display);
    ASSERT_NE(owner.d, nullptr);
    owner.own({{"UTF8_STRING", "never sent"}}, true);

    CString got("stale");
    const auto start = std::chrono::steady_clock::now();
    reader.readText(got);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(got.isEmpty());
    // Checks that the reader really waited for the owner rather than giving up early, with a tenth
    // of the timeout as slack. The limit below allows a second for a busy machine.
    EXPECT_GE(seconds, CX11Clipboard::kReadTimeoutMs * 0.001 * 0.9);
    EXPECT_LT(seconds, CX11Clipboard::kReadTimeoutMs * 0.001 + 1.0);
    owner.stop();

    // The reader is not stuck: the next owner is read at once.
    CRawClient next(display);
    next.own({{"UTF8_STRING", "fine"}});
    reader.readText(got);
    EXPECT_EQ(narrow(got), "fine");
}

TEST_F(CX11ClipboardTest, ProcessClipboardConnectsOnFirstUse)
{
    const char* old = std::getenv("DISPLAY");
    // Copied because setenv() may invalidate the pointer from getenv(). Afterwards old only tells
    // whether the variable was set, so that an unset one is unset again and not left empty.
    const std::string saved = old ? old : "";
    // Must precede the first clipboard use, since the process's clipboard is given no display name
    // here and has to find the private server through the environment.
    setenv("DISPLAY", display.c_str(), 1);
    CClipboard* previous = CClipboard::installed();
    ASSERT_EQ(CX11Clipboard::initProcess(), nullptr);
    CClipboard* process = CClipboard::installed();
    ASSERT_NE(process, nullptr);
    EXPECT_NE(process, previous);

    setClipboardText("lazy");
    CX11Clipboard other;
    ASSERT_TRUE(other.open(display.c_str()));
    CString got;
    other.readText(got);
    EXPECT_EQ(narrow(got), "lazy");

    CX11Clipboard::releaseProcess();
    EXPECT_EQ(CClipboard::installed(), nullptr);
    // got still holds "lazy", so this also shows that a read with no clipboard installed empties
    // the result.
    getClipboardText(got);  // nothing installed now
    EXPECT_TRUE(got.isEmpty());
    // releaseProcess() leaves nothing installed, so the earlier clipboard has to be put back by
    // hand.
    CClipboard::install(previous);
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// Outside the fixture, because it needs no server and so runs where the others are skipped.
TEST(CX11ClipboardNoDisplayTest, FailsSilently)
{
    CX11Clipboard clipboard;
    EXPECT_FALSE(clipboard.open(":9999"));  // no such server
    EXPECT_FALSE(clipboard.isOpen());
}
