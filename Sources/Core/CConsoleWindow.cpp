/*
 * Stores log lines in a bounded array under a recursive mutex, and runs a thread body that does
 * nothing but wait. Readers take the same mutex as writers, so both may run on different threads.
 */
#include "Core/CConsoleWindow.h"

namespace qel {

namespace {
struct CLock {
    explicit CLock(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~CLock() { pthread_mutex_unlock(&mutex); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
    pthread_mutex_t& mutex;
};
}  // namespace

CConsoleWindow::CConsoleWindow(int32_t value) : CThread("console"), m_value(value)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CConsoleWindow::~CConsoleWindow()
{
    // The body takes the mutex: it must be gone before the mutex is.
    stopThread();
    {
        CLock lock(m_mutex);
        m_lines.clear();
    }
    pthread_mutex_destroy(&m_mutex);
}

void CConsoleWindow::clear()
{
    CLock lock(m_mutex);
    m_lines.clear();
}

void CConsoleWindow::writeLine(const char* text)
{
    CLock lock(m_mutex);
    m_lines.addCStr(text ? text : "");
    // The 251st line pushes out index 0, the oldest, so later indices move down by one.
    if (m_lines.count() > kMaxLines) m_lines.remove(0);
}

CError* CConsoleWindow::run()
{
    // Waits for a current holder to finish, then idles with the mutex free so that logging is not
    // blocked.
    pthread_mutex_lock(&m_mutex);
    pthread_mutex_unlock(&m_mutex);
    while (waitSignal()) {
    }
    return nullptr;
}

int CConsoleWindow::lineCount()
{
    CLock lock(m_mutex);
    return m_lines.count();
}

CString CConsoleWindow::line(int i)
{
    CLock lock(m_mutex);
    // Returned by value because another thread may remove the line once the lock is gone.
    return i >= 0 && i < m_lines.count() ? m_lines[i] : CString();
}

}  // namespace qel
