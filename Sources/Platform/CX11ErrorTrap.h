// Keeps X errors from ending the host: Xlib's default handler exits the process. Errors on the
// project's own connections are counted per connection and, outside a trap, logged; errors
// of other connections go to the handler that was installed before ours, except Xlib's
// default, which is only logged. The handler is in place while at least one of our
// connections is open and taken back with the last one, so no handler of an unloaded
// library is left behind. Any thread; a trap belongs to the thread that uses its connection.
#pragma once

#include <cstdint>

typedef struct _XDisplay Display;

namespace qel {

class CX11ErrorTrap {
public:
    // Counts the errors of `display` from here to the end of the scope without logging
    // them: for requests that may fail, such as destroying a window the host may already
    // have destroyed. Traps nest.
    explicit CX11ErrorTrap(Display* display);
    ~CX11ErrorTrap();
    CX11ErrorTrap(const CX11ErrorTrap&) = delete;
    CX11ErrorTrap& operator=(const CX11ErrorTrap&) = delete;

    // Waits for the server to answer every request made so far, then tells how many of them
    // failed inside the scope, and the last error code (0 for none).
    int32_t sync();
    int32_t lastErrorCode() const;

    // A connection of ours: its errors are counted and kept from the previous handler. A
    // quiet connection expects errors at any time (a clipboard's requestors may vanish) and
    // never logs them.
    static void enterDisplay(Display* display, bool quiet = false);
    static void leaveDisplay(Display* display);
    // Errors on our connections that no trap expected, since the process started (tests).
    static int32_t unexpectedErrors();

private:
    Display* m_display;
    int32_t m_startCount = 0;
};

}  // namespace qel
