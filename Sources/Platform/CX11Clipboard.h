// Clipboard text through the X11 CLIPBOARD selection. One display connection and one hidden
// window per object, used only by the object's own service thread, which owns the selection
// and answers other clients' requests (TARGETS, UTF8_STRING, STRING). `readText` and
// `writeText` may be called from any thread; they hand their work to the service thread and
// wait for it, a read at most `kReadTimeoutMs`.
#pragma once

#include <pthread.h>

#include "Core/CByteBuffer.h"
#include "Core/CClipboard.h"
#include "Core/CString.h"

namespace qel {

class CError;

class CX11Clipboard : public CClipboard {
public:
    static constexpr int kReadTimeoutMs = 1000;

    CX11Clipboard();
    ~CX11Clipboard() override;
    CX11Clipboard(const CX11Clipboard&) = delete;
    CX11Clipboard& operator=(const CX11Clipboard&) = delete;

    // Connects to the display (null: $DISPLAY) and starts the service thread; true when
    // connected. The clipboard operations connect to $DISPLAY on first use otherwise.
    bool open(const char* displayName = nullptr);
    // Stops the thread and disconnects; text this object owned leaves the clipboard.
    void close();
    bool isOpen();

    // Silent on every failure: no display, no owner, no text target, time-out.
    void readText(CString& target) override;
    void writeText(const CByteBuffer& utf8) override;

    // The process's clipboard, made and installed by `initProcess`; `releaseProcess`
    // uninstalls and frees it. It connects on first use, so a process without a display
    // loads normally and just has an empty clipboard.
    static CError* initProcess();
    static void releaseProcess();

private:
    struct CState;
    enum Command : int32_t { kNone = 0, kWrite = 1, kRead = 2, kStop = 3 };

    static void* threadMain(void* self);
    // Posts a command and waits until the thread has finished it (or the time-out passed;
    // negative: no limit). False on time-out.
    bool runCommand(int32_t command, int32_t timeoutMs);
    void wake();

    pthread_mutex_t m_callMutex;  // one caller at a time
    pthread_mutex_t m_mutex;      // the fields below
    pthread_cond_t m_done;
    CState* m_state = nullptr;    // display, window, atoms; the service thread's
    pthread_t m_thread{};
    bool m_running = false;
    int m_wakePipe[2] = {-1, -1};
    int32_t m_command = kNone;
    uint64_t m_commandSerial = 0;
    uint64_t m_doneSerial = 0;
    CByteBuffer m_writeData;  // handed to the thread by a write
    CString m_readResult;     // handed back by a read
};

}  // namespace qel
