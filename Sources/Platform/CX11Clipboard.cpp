/*
 * Offers and fetches text through the X11 CLIPBOARD selection, using a private thread with its own
 * display connection. Callers take turns under m_callMutex, leave one command at a time in a slot
 * guarded by m_mutex, write a byte to a pipe and wait until the done serial reaches theirs. The
 * thread sleeps in poll() on the X socket and that pipe, answers other clients' requests while it
 * owns the selection, and steps a read through target list, conversion and decoding as events
 * arrive. The display and CState belong to the opening thread until the service thread starts, and
 * to the closing thread again after the join.
 */
#include "Platform/CX11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Platform/CX11ErrorTrap.h"

namespace qel {

namespace {

// Monotonic, so setting the wall clock neither shortens nor stretches a read's deadline.
double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Holds a mutex for a scope, early returns included. Where both are held, m_callMutex is taken
// before m_mutex; the service thread takes only m_mutex, so close() can join it while holding
// m_callMutex.
struct CLock {
    explicit CLock(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~CLock() { pthread_mutex_unlock(&mutex); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
    pthread_mutex_t& mutex;
};

// Folds ASCII letters only, independent of the locale. The loop ends with the shorter string, so
// the last comparison is true only if both ended: "text" against "text/plain" compares the
// terminator with '/' and fails.
bool equalsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

constinit CX11Clipboard* g_processClipboard = nullptr;

}  // namespace

// Everything the service thread works with; no other thread touches it while it runs.
struct CX11Clipboard::CState {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, targets = 0, utf8 = 0, text = 0, textPlainUtf8 = 0, incrAtom = 0, property = 0;

    // Owner side.
    bool owns = false;
    // The UTF-8 bytes handed to requestors, dropped when another client takes the selection.
    CByteBuffer owned;

    // Reader side: the targets offered, then one conversion after another.
    enum Phase : int32_t { kIdle = 0, kTargets = 1, kData = 2 };
    // A read goes from kIdle to kTargets, then to kData for each candidate tried, and back to
    // kIdle through finishRead.
    int32_t phase = kIdle;
    // Serial of the read command in progress, kept because its answer comes many loop turns after
    // the command was taken.
    uint64_t readSerial = 0;
    // On the monotonic clock. Set once per read: further candidates and chunks do not extend it.
    double deadline = 0;
    // Text targets still to try, in the order the owner listed them; candidateIndex is the next
    // one.
    CArray<Atom, 16> candidates;
    int candidateIndex = 0;
    // True from the owner's INCR answer until the empty chunk that ends the transfer.
    bool incr = false;
    // None until the first chunk has shown its type.
    Atom incrType = 0;
    CByteBuffer incrData;
    // A chunk of the transfer found no memory: the rest is read and dropped, and the paste
    // yields nothing rather than the text without that chunk.
    bool incrLost = false;
};

CX11Clipboard::CX11Clipboard()
{
    // Recursive because writeText and readText call open() while they already hold this mutex.
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_callMutex, &attr);
    pthread_mutexattr_destroy(&attr);
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_done, nullptr);
}

CX11Clipboard::~CX11Clipboard()
{
    // Joins the thread first: it still uses the mutex and condition destroyed below.
    close();
    pthread_cond_destroy(&m_done);
    pthread_mutex_destroy(&m_mutex);
    pthread_mutex_destroy(&m_callMutex);
}

bool CX11Clipboard::isOpen()
{
    CLock lock(m_callMutex);
    return m_running;
}

bool CX11Clipboard::open(const char* displayName)
{
    // All X setup happens here, before the thread exists, so a failure can be returned to the
    // caller and the connection is used by one thread at a time.
    CLock lock(m_callMutex);
    // With the thread already running, displayName is not looked at.
    if (m_running) return true;
    Display* display = XOpenDisplay(displayName);
    if (!display) return false;
    CState* state = new (std::nothrow) CState;
    if (!state || pipe(m_wakePipe) != 0) {
        delete state;
        XCloseDisplay(display);
        return false;
    }
    // Both ends are non-blocking: the thread reads until the pipe is empty, and wake() must not
    // block on a full one.
    for (int fd : m_wakePipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    CX11ErrorTrap::enterDisplay(display, true);

    state->display = display;
    XSetWindowAttributes attrs{};
    // Chunks of an INCR transfer are announced by PropertyNotify on this window; without this mask
    // they would go unnoticed until the deadline.
    attrs.event_mask = PropertyChangeMask;
    // An input-only window that is not mapped. It serves as the selection's owner and as the
    // requestor whose property receives converted data.
    state->window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                                  InputOnly, CopyFromParent, CWEventMask, &attrs);
    state->clipboard = XInternAtom(display, "CLIPBOARD", False);
    state->targets = XInternAtom(display, "TARGETS", False);
    state->utf8 = XInternAtom(display, "UTF8_STRING", False);
    state->text = XInternAtom(display, "TEXT", False);
    state->textPlainUtf8 = XInternAtom(display, "text/plain;charset=utf-8", False);
    state->incrAtom = XInternAtom(display, "INCR", False);
    state->property = XInternAtom(display, "QEL_CLIPBOARD", False);
    XFlush(display);

    // Set before pthread_create, since threadMain reads it at once.
    m_state = state;
    m_command = kNone;
    if (pthread_create(&m_thread, nullptr, threadMain, this) != 0) {
        // Undoes the steps above, so that a later open() starts afresh.
        m_state = nullptr;
        XDestroyWindow(display, state->window);
        CX11ErrorTrap::leaveDisplay(display);
        XCloseDisplay(display);
        delete state;
        for (int& fd : m_wakePipe) {
            ::close(fd);
            fd = -1;
        }
        return false;
    }
    m_running = true;
    return true;
}

void CX11Clipboard::close()
{
    CLock lock(m_callMutex);
    if (!m_running) return;
    {
        // There is one command slot, so the stop replaces a command that timed out before the
        // thread took it. Nobody waits for this serial; the join below is the wait.
        CLock inner(m_mutex);
        m_command = kStop;
        ++m_commandSerial;
    }
    wake();
    pthread_join(m_thread, nullptr);
    m_running = false;
    // After the join this thread alone uses the state and the display. The window goes before its
    // connection.
    CState* state = m_state;
    m_state = nullptr;
    XDestroyWindow(state->display, state->window);
    CX11ErrorTrap::leaveDisplay(state->display);
    XCloseDisplay(state->display);
    delete state;
    for (int& fd : m_wakePipe) {
        ::close(fd);
        fd = -1;
    }
}

void CX11Clipboard::wake()
{
    // The byte carries no meaning; the command itself is in the slot, stored before the pipe is
    // written. Only an interrupted write is repeated.
    const char c = 1;
    // A full pipe already wakes the thread.
    while (::write(m_wakePipe[1], &c, 1) < 0 && errno == EINTR) {
    }
}

bool CX11Clipboard::runCommand(int32_t command, int32_t timeoutMs)
{
    // Posts a command and waits for its serial. Serials only grow, so the late completion of an
    // earlier, timed-out command cannot pass for this one. Returns false on time-out, which does
    // not cancel the command.
    uint64_t serial;
    {
        CLock lock(m_mutex);
        m_command = command;
        serial = ++m_commandSerial;
    }
    wake();
    CLock lock(m_mutex);
    // A negative time-out waits without limit.
    if (timeoutMs < 0) {
        while (m_doneSerial < serial) pthread_cond_wait(&m_done, &m_mutex);
        return true;
    }
    timespec until;
    // The condition was made with default attributes, so its timed wait measures against the
    // realtime clock, not the monotonic one.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeoutMs / 1000;
    // Keeps the nanoseconds below one second, as the timed wait requires. With 2500 ms at
    // 700000000 ns, 2 s and 500000000 ns are added, giving 1200000000 ns, which becomes 200000000
    // ns and one more second.
    until.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    while (m_doneSerial < serial)
        if (pthread_cond_timedwait(&m_done, &m_mutex, &until) == ETIMEDOUT) break;
    // Judged by the serial, not by the time-out, so a command that finished just as the time ran
    // out still counts.
    return m_doneSerial >= serial;
}

void CX11Clipboard::writeText(const CByteBuffer& utf8)
{
    CLock lock(m_callMutex);
    // The first use opens the connection. A null name makes Xlib take the display from the DISPLAY
    // environment variable.
    if (!m_running && !open(nullptr)) return;
    {
        CLock inner(m_mutex);
        m_writeData = utf8;
        // The clipboard keeps what it had rather than part of the text, or none of it.
        if (m_writeData.length() != utf8.length()) {
            m_writeData.clear();
            CError::report(QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CX11Clipboard_writeText_NoMemory Out of memory for the text to copy: the "
                                     "clipboard was left as it was."));
            return;
        }
    }
    // Taking ownership is one round trip; waiting for it lets a read that follows see it.
    runCommand(kWrite, kReadTimeoutMs);
}

void CX11Clipboard::readText(CString& target)
{
    // Cleared first, so that each early return below leaves an empty string.
    target.clear();
    CLock lock(m_callMutex);
    if (!m_running && !open(nullptr)) return;
    // The thread gives up at its own deadline; the margin covers waking up.
    if (!runCommand(kRead, kReadTimeoutMs + 500)) return;
    // m_callMutex is still held, so no other caller's read can replace the result before it is
    // copied.
    CLock inner(m_mutex);
    target = m_readResult;
    m_readResult.clear();
}

// ---- Service thread ------------------------------------------------------------------------

void* CX11Clipboard::threadMain(void* self)
{
    // Body of the service thread. A read runs through the lambdas below: convert asks the owner,
    // SelectionNotify leads to readProperty, which passes the bytes to onData, which ends in
    // finishRead or goes on with convertNext. None of them waits for the owner's answer, so
    // requests from other clients are served between the steps.
    CX11Clipboard* owner = static_cast<CX11Clipboard*>(self);
    CState& s = *owner->m_state;
    Display* d = s.display;

    auto complete = [&](uint64_t serial, const CString* result) {
        // Result and serial change under one lock, so a woken caller finds both. A null result
        // clears the text left by an earlier read.
        CLock lock(owner->m_mutex);
        if (result)
            owner->m_readResult = *result;
        else
            owner->m_readResult.clear();
        if (result && owner->m_readResult.length() != result->length()) {
            owner->m_readResult.clear();
            CError::report(QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CX11Clipboard_read_NoMemory Out of memory for the clipboard's text: nothing "
                                     "was pasted."));
        }
        // Moves forward only, so finishing an abandoned read cannot take back a newer completion.
        if (serial > owner->m_doneSerial) owner->m_doneSerial = serial;
        pthread_cond_broadcast(&owner->m_done);
    };
    auto finishRead = [&](const CString* result) {
        // The state is reset before the caller is released. Success, failure, time-out and
        // abandonment all end here.
        s.phase = CState::kIdle;
        s.incr = false;
        s.incrLost = false;
        s.incrData.clear();
        complete(s.readSerial, result);
    };
    // What the user would otherwise never learn: the clipboard held text that did not fit.
    auto noMemory = [&]() {
        CError::report(QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CX11Clipboard_read_NoMemory Out of memory for the clipboard's text: nothing "
                                 "was pasted."));
        finishRead(nullptr);
    };
    auto classify = [&](Atom atom) -> int32_t {
        // Known atoms are compared first; other names need a round trip to the server. Names are
        // matched without case because "text/plain;charset=UTF-8" is a different atom from the
        // lower-case one interned in open().
        if (atom == s.utf8 || atom == s.textPlainUtf8) return kUTF8;
        if (atom == XA_STRING || atom == s.text) return kPlain;
        // None has no name to ask for; it arrives here when the type of a transfer stayed unknown.
        if (atom == None) return kNotText;
        int32_t kind = kNotText;
        if (char* name = XGetAtomName(d, atom)) {
            if (equalsNoCase(name, "text/plain;charset=utf-8"))
                kind = kUTF8;
            else if (equalsNoCase(name, "text/plain;charset=utf-16"))
                kind = kUTF16;
            else if (equalsNoCase(name, "text/plain"))
                kind = kPlain;
            XFree(name);
        }
        return kind;
    };
    auto convert = [&](Atom target) {
        // Removes what an earlier conversion left, so that old data is not taken for the new
        // answer.
        XDeleteProperty(d, s.window, s.property);
        XConvertSelection(d, s.clipboard, target, s.property, s.window, CurrentTime);
    };
    auto convertNext = [&]() {
        // Reached with an empty list too: a clipboard without text ends the read with an empty
        // result.
        if (s.candidateIndex >= s.candidates.count()) {
            finishRead(nullptr);
            return;
        }
        s.phase = CState::kData;
        // The index moves on before the answer comes, so a refused or undecodable candidate is not
        // asked for again.
        convert(s.candidates[s.candidateIndex++]);
    };
    // An owner that cannot list its targets may still convert to the common text types.
    auto useDefaultTargets = [&]() {
        s.candidates.clear();
        s.candidates.append(s.utf8);
        s.candidates.append(XA_STRING);
        s.candidateIndex = 0;
    };
    auto onData = [&](Atom type, int format, const uint8_t* bytes, unsigned long count) {
        // The phase tells what the bytes are: the owner's target list, or the text itself.
        if (s.phase == CState::kTargets) {
            if (format == 32 && (type == XA_ATOM || type == s.targets)) {
                // Format-32 property data comes as longs.
                const long* atoms = reinterpret_cast<const long*>(bytes);
                s.candidates.clear();
                s.candidateIndex = 0;
                // Keeps the owner's order and drops duplicates and non-text targets: TARGETS,
                // image/png, UTF8_STRING, STRING leaves UTF8_STRING, STRING.
                for (unsigned long k = 0; k < count; ++k) {
                    const Atom a = Atom(atoms[k]);
                    if (a != s.targets && classify(a) != kNotText && !s.candidates.contains(a)) s.candidates.append(a);
                }
            } else {
                // An answer in another shape, such as a target list sent through INCR, which
                // arrives here as format 8, falls back to the common types.
                useDefaultTargets();
            }
            convertNext();
            return;
        }
        CString text;
        // Compared after decoding to tell lack of memory, which ends the read with a report, from
        // bytes that do not decode, which only rule out this flavour.
        const uint64_t refused = CMemPool::refusedAllocations();
        // The bytes are decoded by the type the owner returned, not by the target asked for. The
        // bound keeps the cast to int32_t from overflowing.
        if (format == 8 && count <= static_cast<unsigned long>(INT32_MAX) &&
            decodeFlavour(classify(type), bytes, int32_t(count), text)) {
            finishRead(&text);
            return;
        }
        if (CMemPool::refusedAllocations() != refused) {
            noMemory();
            return;
        }
        convertNext();  // this flavour failed: try the next one
    };
    auto readProperty = [&](bool inIncr) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is large enough to fetch the property in one call. Passing True deletes it
        // once read, which in an INCR transfer asks the owner for the next chunk.
        if (XGetWindowProperty(d, s.window, s.property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success) {
            if (inIncr) {
                s.incr = false;
                convertNext();
            } else if (s.phase == CState::kTargets) {
                useDefaultTargets();
                convertNext();
            } else {
                convertNext();
            }
            return;
        }
        if (inIncr) {
            if (count == 0 && s.incrLost) {
                noMemory();
            } else if (count == 0) {
                s.incr = false;
                // Moved out of the state first, so that resetting the read cannot touch the bytes
                // being decoded.
                CByteBuffer all(std::move(s.incrData));
                s.incrData = CByteBuffer();
                onData(s.incrType, 8, all.data(), static_cast<unsigned long>(all.length()));
            } else if (format == 8 && !s.incrLost &&
                       (count > static_cast<unsigned long>(INT32_MAX) || !s.incrData.appendBytes(data, int(count)))) {
                s.incrLost = true;
                s.incrData.clear();
            }
        } else if (type == s.incrAtom) {
            // Deleting the property (done by the read) asks the owner for the first chunk.
            s.incr = true;
            s.incrLost = false;
            // Makes the PropertyNotify handler look up the type when the first chunk arrives.
            s.incrType = None;
            s.incrData.clear();
        } else {
            onData(type, format, data, count);
        }
        // Freed last: onData and appendBytes read straight from this buffer.
        if (data) XFree(data);
    };

    auto answerRequest = [&](const XSelectionRequestEvent& r) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = r.display;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        // None means refused. It stays so unless a branch below has written the property, and the
        // reply is sent in both cases, so the requestor is not left waiting.
        reply.property = None;
        const Atom property = r.property != None ? r.property : r.target;  // obsolete clients
        // Counted in units of four bytes; zero means the server lacks the extension for big
        // requests.
        long maxRequest = XExtendedMaxRequestSize(d);
        if (maxRequest == 0) maxRequest = XMaxRequestSize(d);
        // Largest text that goes into one request, with 256 bytes kept back. A limit of 65535
        // units gives 65535 * 4 - 256 = 261884 bytes.
        const long maxBytes = maxRequest * 4 - 256;
        if (r.selection == s.clipboard && s.owns) {
            if (r.target == s.targets) {
                // Longs, because Xlib takes format-32 data that way whatever their width. The
                // count passed below must match this list.
                const long list[] = {long(s.targets), long(s.utf8), long(s.textPlainUtf8), long(XA_STRING)};
                XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list), 4);
                reply.property = property;
            } else if ((r.target == s.utf8 || r.target == s.textPlainUtf8) && s.owned.length() <= maxBytes) {
                XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace, s.owned.data(),
                                s.owned.length());
                reply.property = property;
            } else if (r.target == XA_STRING && s.owned.length() <= maxBytes) {
                // Latin-1: what it cannot carry becomes '?'.
                CString text;
                text.setUTF8(s.owned.data(), s.owned.length());
                CByteBuffer latin1;
                // Out of memory the request is refused (no property), as for a target not had.
                if (latin1.resize(text.length())) {
                    for (int k = 0; k < text.length(); ++k) {
                        const uint32_t c = text.charAt(k);
                        // One byte per character: U+00E9 is 233 and stays, U+20AC is 8364 and
                        // becomes '?'.
                        latin1.data()[k] = c < 256 ? uint8_t(c) : uint8_t('?');
                    }
                    XChangeProperty(d, r.requestor, property, XA_STRING, 8, PropModeReplace, latin1.data(),
                                    latin1.length());
                    reply.property = property;
                }
            }
        }
        // Sent after the property is written, as the requestor reads it on this event. With no
        // event mask it goes to the client that created the window.
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    };

    auto handleEvent = [&](XEvent& ev) {
        switch (ev.type) {
            case SelectionRequest:
                answerRequest(ev.xselectionrequest);
                break;
            case SelectionClear:
                // Another client has taken the clipboard, so the bytes are no longer needed.
                if (ev.xselectionclear.selection == s.clipboard) {
                    s.owns = false;
                    s.owned.clear();
                }
                break;
            case SelectionNotify:
                // Ignores answers that come after the read ended, or while chunks are arriving by
                // PropertyNotify.
                if (s.phase == CState::kIdle || s.incr || ev.xselection.selection != s.clipboard) break;
                if (ev.xselection.property == None) {
                    // A refused target list still leaves the common types to try; a refused
                    // candidate leads to the next.
                    if (s.phase == CState::kTargets) useDefaultTargets();
                    convertNext();
                } else {
                    readProperty(false);
                }
                break;
            case PropertyNotify:
                // Only new values count: our own deletions raise PropertyNotify on this window
                // too.
                if (s.incr && ev.xproperty.window == s.window && ev.xproperty.atom == s.property &&
                    ev.xproperty.state == PropertyNewValue) {
                    if (s.incrType == None) {
                        // The type of the first chunk is the type of the whole.
                        Atom type = None;
                        int format = 0;
                        unsigned long count = 0, after = 0;
                        unsigned char* data = nullptr;
                        // Asks for zero bytes without deleting, so the type is learned while the
                        // chunk stays for readProperty.
                        if (XGetWindowProperty(d, s.window, s.property, 0, 0, False, AnyPropertyType, &type, &format,
                                               &count, &after, &data) == Success) {
                            s.incrType = type;
                            if (data) XFree(data);
                        }
                    }
                    readProperty(true);
                }
                break;
            default:
                break;
        }
    };

    for (;;) {
        int32_t command;
        uint64_t serial;
        {
            // Command and serial are taken together, and the slot is emptied so that the command
            // runs once.
            CLock lock(owner->m_mutex);
            command = owner->m_command;
            serial = owner->m_commandSerial;
            owner->m_command = kNone;
        }
        if (command == kStop) break;
        if (command == kWrite) {
            bool copied = false;
            {
                CLock lock(owner->m_mutex);
                s.owned = owner->m_writeData;
                copied = s.owned.length() == owner->m_writeData.length();
                owner->m_writeData.clear();
            }
            if (copied) {
                XSetSelectionOwner(d, s.clipboard, s.window, CurrentTime);
                // XSetSelectionOwner returns no result, so the server is asked who owns the
                // selection now.
                s.owns = XGetSelectionOwner(d, s.clipboard) == s.window;
            } else {
                CError::report(QEL_ERROR(nullptr, CString::empty(),
                                         "@qelstr_CX11Clipboard_writeText_NoMemory Out of memory for the text to copy: "
                                         "the clipboard was left as it was."));
            }
            if (!s.owns) s.owned.clear();
            complete(serial, nullptr);
        } else if (command == kRead) {
            if (s.phase != CState::kIdle) finishRead(nullptr);  // an abandoned read
            s.readSerial = serial;
            s.incr = false;
            s.candidates.clear();
            s.candidateIndex = 0;
            // Without an owner the read completes empty at once. If this window is the owner, the
            // request comes back through the server and is answered by this same loop.
            if (XGetSelectionOwner(d, s.clipboard) == None) {
                complete(serial, nullptr);
            } else {
                s.phase = CState::kTargets;
                s.deadline = monotonicSeconds() + kReadTimeoutMs * 0.001;
                convert(s.targets);
            }
        }

        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            handleEvent(ev);
        }
        // With no read in progress, poll() sleeps until an X event or a wake-up.
        int timeoutMs = -1;
        if (s.phase != CState::kIdle) {
            const double left = s.deadline - monotonicSeconds();
            if (left <= 0) {
                finishRead(nullptr);
                continue;
            }
            // Rounded up: with 0.0004 s left, a plain cast would give 0 and spin until the
            // deadline; this gives 1 ms.
            timeoutMs = int(left * 1000.0) + 1;
        }
        XFlush(d);
        // Xlib may already have moved events from the socket to its own queue, where poll() cannot
        // see them.
        if (XPending(d) > 0) continue;
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {owner->m_wakePipe[0], POLLIN, 0}};
        poll(fds, 2, timeoutMs);
        if (fds[1].revents & POLLIN) {
            char buffer[64];
            // Emptied before the slot is looked at again. A command posted after that look leaves
            // a new byte, so the next poll() returns at once.
            while (::read(owner->m_wakePipe[0], buffer, sizeof buffer) > 0) {
            }
        }
    }

    // A read whose caller timed out may still be in progress when the stop arrives.
    if (s.phase != CState::kIdle) finishRead(nullptr);
    // Gives the selection up only if it is still held, before close() destroys the window.
    if (s.owns) XSetSelectionOwner(d, s.clipboard, None, CurrentTime);
    XFlush(d);
    return nullptr;
}

// ---- Process-wide clipboard ----------------------------------------------------------------

CError* CX11Clipboard::initProcess()
{
    // A repeated call installs the existing object again. No connection is opened here; the first
    // read or write does that.
    if (!g_processClipboard) {
        g_processClipboard = new CX11Clipboard();
        if (!g_processClipboard)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CX11Clipboard_initProcess_NoMemory Out of memory for the clipboard.");
    }
    CClipboard::install(g_processClipboard);
    return nullptr;
}

void CX11Clipboard::releaseProcess()
{
    if (!g_processClipboard) return;
    // Uninstalled before it is deleted, so CClipboard keeps no dangling pointer. Another clipboard
    // installed meanwhile stays in place.
    if (CClipboard::installed() == g_processClipboard) CClipboard::install(nullptr);
    // The destructor stops and joins the service thread.
    delete g_processClipboard;
    g_processClipboard = nullptr;
}

}  // namespace qel
