/*
 * Starts programs with posix_spawnp and keeps each child in a list until waitpid has collected it.
 * spawnDetached hands a new child to watch, which has the loop service report its process
 * descriptor or, failing that, leaves it to one timer shared by the polled children. Both routes
 * end in reap, which takes the child off the list before telling its callback. isOnline stands
 * apart: it asks the installed probe or reads the system's interface list.
 */
#include "Platform/CDesktopLauncher.h"

#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMainLoop.h"
#include "Platform/CMainLoopService.h"

extern char** environ;

namespace qel {

namespace {

// How often children are looked at where no process descriptor can be watched (seconds).
constexpr double kReapPollPeriod = 0.5;

struct CChild {
    pid_t pid;
    int pidfd;  // -1 when polled
    CDesktopLauncher::CEndedProc ended;
    void* user;
};

CArray<CChild, 4>& children()
{
    static CArray<CChild, 4> list;
    return list;
}
constinit uint64_t g_pollTimer = 0;
using COnlineProbe = bool (*)();
constinit COnlineProbe g_onlineProbe = nullptr;

// Gives -1 where the headers lack the call or the running kernel refuses it; watch then polls the
// child instead.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    return fd >= 0 ? int(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

void stopPolling()
{
    // The id is cleared even when no loop is installed, so that watch can start a new timer later.
    if (!g_pollTimer) return;
    if (CMainLoop* loop = CMainLoop::installed()) loop->removeTimer(g_pollTimer);
    g_pollTimer = 0;
}

void forget(int index)
{
    const CChild child = children()[index];
    if (child.pidfd >= 0) {
        // The loop drops the descriptor before it is closed: the system may give the same number
        // to the next file opened, which would then be watched by mistake.
        if (CMainLoopService* service = CMainLoopService::instance()) service->removeFd(child.pidfd);
        close(child.pidfd);
    }
    children().removeAt(index);
}

// Reaps the child at `index` when it has ended; true when it is gone from the list.
bool reap(int index)
{
    const CChild child = children()[index];
    int status = 0;
    // WNOHANG gives 0 while the child runs, its pid once reaped and -1 on error. An exit with code
    // 3 reports 3, an end by SIGTERM reports kKilled, and ECHILD goes on to kUnknown.
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    // Someone else (a host reaping every child) may have taken it already.
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    forget(index);
    // Out of the list first: the caller may start another.
    if (child.ended)
        child.ended(child.user, done != child.pid      ? CDesktopLauncher::kUnknown
                                : WIFEXITED(status) ? int32_t(WEXITSTATUS(status))
                                                    : CDesktopLauncher::kKilled);
    return true;
}

void onPoll(void*)
{
    // Backwards, because reap removes entry i and moves the later ones down. A child started by a
    // callback is appended behind and waits for the next round.
    for (int i = children().count() - 1; i >= 0; --i)
        if (children()[i].pidfd < 0) reap(i);
    bool polled = false;
    // Looked up again after the callbacks, which may have added a polled child that still needs
    // the timer.
    for (const CChild& c : children()) polled |= c.pidfd < 0;
    if (!polled) stopPolling();
}

void onPidFd(void*, int fd)
{
    for (int i = 0; i < children().count(); ++i)
        if (children()[i].pidfd == fd) {
            // The callback run in here may change the list, so the search does not go on
            // afterwards.
            reap(i);
            return;
        }
}

void watch(pid_t pid, CDesktopLauncher::CEndedProc ended, void* user)
{
    CChild child{pid, openPidFd(pid), ended, user};
    CMainLoopService* service = CMainLoopService::instance();
    if (child.pidfd >= 0 && !(service && service->addFd(child.pidfd, &onPidFd, nullptr))) {
        close(child.pidfd);
        child.pidfd = -1;
    }
    children().append(child);
    // With two polled children the second finds the id set and starts no timer of its own.
    if (child.pidfd >= 0 || g_pollTimer) return;
    if (CMainLoop* loop = CMainLoop::installed()) {
        uint64_t id = 0;
        if (loop->addTimer(kReapPollPeriod, &onPoll, nullptr, &id) == 0) g_pollTimer = id;
    }
}

}  // namespace

CError* CDesktopLauncher::spawnDetached(const char* program, const char* argument, pid_t* pid, CEndedProc ended,
                                        void* user)
{
    *pid = -1;
    posix_spawnattr_t attrs;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attrs) != 0)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDesktopLauncher_spawnDetached_NoMemory Out of memory.");
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attrs);
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDesktopLauncher_spawnDetached_NoMemory Out of memory.");
    }
    // A session of its own, signals as a new program expects them, nothing of ours open.
    sigset_t none, all;
    // Blocked and ignored signals would otherwise pass through exec into the new program.
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attrs, &none);
    posix_spawnattr_setsigdefault(&attrs, &all);
    posix_spawnattr_setflags(&attrs, short(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t child = -1;
    // The error number is returned, not left in errno, hence strerror(result) below.
    const int result = posix_spawnp(&child, program, &actions, &attrs, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
    if (result != 0)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDesktopLauncher_spawnDetached_Failed Unable to start '%1': %2",
                         CString(program), CString(std::strerror(result)));
    *pid = child;
    watch(child, ended, user);
    return nullptr;
}

CError* CDesktopLauncher::openURL(const CString& address, CEndedProc ended, void* user)
{
    CByteBuffer utf8;
    address.toUTF8(utf8);
    pid_t pid = -1;
    if (CError* e = spawnDetached("xdg-open", reinterpret_cast<const char*>(utf8.data()), &pid, ended, user))
        return QEL_PASS(e, CString::empty());
    return nullptr;
}

bool CDesktopLauncher::isOnline()
{
    if (g_onlineProbe) return g_onlineProbe();
    ifaddrs* list = nullptr;
    // Not knowing is no reason to refuse.
    if (getifaddrs(&list) != 0) return true;
    bool online = false;
    for (const ifaddrs* a = list; a && !online; a = a->ifa_next) {
        const unsigned int flags = a->ifa_flags;
        // An entry may have a null address, so that is tested before the family. Link-layer
        // entries do not count: a running card without an IPv4 or IPv6 address leaves the answer
        // false.
        online = a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6) &&
                 (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return online;
}

void CDesktopLauncher::setOnlineProbe(bool (*probe)()) { g_onlineProbe = probe; }

int32_t CDesktopLauncher::pendingCount() { return children().count(); }

void CDesktopLauncher::releaseProcess()
{
    // Children that ended are reaped; the others are no longer watched, which their callers
    // hear as well.
    for (int i = children().count() - 1; i >= 0; --i)
        if (!reap(i)) {
            // Still listed after reap, so it is dropped in the same order, copied and forgotten
            // before its callback runs, but without waiting for it.
            const CChild child = children()[i];
            forget(i);
            if (child.ended) child.ended(child.user, kUnknown);
        }
    stopPolling();
}

}  // namespace qel
