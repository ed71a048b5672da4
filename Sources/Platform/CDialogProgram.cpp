#include "Platform/CDialogProgram.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMainLoop.h"
#include "Core/CMemPool.h"
#include "Core/CSystem.h"
#include "Platform/CMainLoopService.h"

extern char** environ;

namespace qel {

namespace {

// An answer longer than this is no list of file names a user picked: it is cut off.
constexpr int kMaxOutputBytes = 1 << 20;
// How often an ended chooser is looked for where its process cannot be watched (seconds).
constexpr double kExitPollPeriod = 0.1;
// How long a chooser told to end may take before it is killed (milliseconds).
constexpr int kEndGraceMs = 200;

struct CRun {
    pid_t pid = -1;
    int pipeFd = -1;
    int pidFd = -1;
    uint64_t pollTimer = 0;
    bool outputDone = false;
    bool exited = false;
    int status = 0;
    CByteBuffer output;
    // Part of the answer found no memory: it is not taken, for what is left could name
    // another file.
    bool outputLost = false;
    CDialogProgram::CDoneProc done = nullptr;
    void* user = nullptr;
    uint64_t tag = 0;
};

CArray<CRun*, 2>& runs()
{
    static CArray<CRun*, 2> list;
    return list;
}

CString programFileName(const CString& path)
{
    const int slash = path.findLast("/");
    return slash < 0 ? path : CString::substring(path, slash + 1);
}

bool isExecutable(const CString& path)
{
    const CByteBuffer p = CSystem::toSystemPath(path);
    return access(reinterpret_cast<const char*>(p.data()), X_OK) == 0;
}

CString findOnPath(const char* name)
{
    const char* path = getenv("PATH");
    if (!path || !*path) return CString();
    CStringArray folders;
    CString list;
    list.fromUTF8(path);
    list.split(':', folders, true, true);
    for (int i = 0; i < folders.count(); ++i) {
        CString candidate = folders[i];
        if (candidate.charAt(candidate.length() - 1) != '/') candidate.appendChar('/');
        candidate.appendCStr(name);
        if (isExecutable(candidate)) return candidate;
    }
    return CString();
}

// Where the chooser starts: the folder joined with the proposed name.
CString startPath(const CDialogProgram::CRequest& request)
{
    const bool ownFolder = request.folder.isEmpty() || request.folder.equalsCStr(".");
    CString start;
    if (!ownFolder) {
        start = request.folder;
        if (start.charAt(start.length() - 1) != '/') start.appendChar('/');
    }
    if (request.mode != CDialogProgram::kFolder) start.append(request.fileName);
    return start;
}

int findRun(const CRun* run)
{
    for (int i = 0; i < runs().count(); ++i)
        if (runs()[i] == run) return i;
    return -1;
}

void stopWatching(CRun* run)
{
    CMainLoopService* service = CMainLoopService::instance();
    if (run->pipeFd >= 0) {
        if (service) service->removeFd(run->pipeFd);
        close(run->pipeFd);
        run->pipeFd = -1;
    }
    if (run->pidFd >= 0) {
        if (service) service->removeFd(run->pidFd);
        close(run->pidFd);
        run->pidFd = -1;
    }
    if (run->pollTimer) {
        if (CMainLoop* loop = CMainLoop::installed()) loop->removeTimer(run->pollTimer);
        run->pollTimer = 0;
    }
}

// Both the answer and the exit are in: the run is finished and handed to its owner.
void finishIfDone(CRun* run)
{
    if (!run->outputDone || !run->exited) return;
    const int index = findRun(run);
    if (index < 0) return;
    runs().removeAt(index);
    stopWatching(run);
    bool ok = WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0;
    CStringArray paths;
    if (ok && run->outputLost) {
        CError::report(QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CDialogProgram_finish_NoMemory Out of memory for the file dialog's answer: "
                                 "the choice was not taken."));
        ok = false;
    }
    if (ok && !CDialogProgram::parseOutput(run->output, paths)) {
        CError::report(QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CDialogProgram_finish_NoMemory Out of memory for the file dialog's answer: "
                                 "the choice was not taken."));
        ok = false;
        paths.clear();
    }
    CDialogProgram::CDoneProc done = run->done;
    void* user = run->user;
    const uint64_t tag = run->tag;
    delete run;
    done(user, tag, ok && paths.count() > 0, paths);
}

void checkExit(CRun* run)
{
    if (run->exited) return;
    int status = 0;
    const pid_t r = waitpid(run->pid, &status, WNOHANG);
    if (r == run->pid) {
        run->exited = true;
        run->status = status;
    } else if (r < 0 && errno == ECHILD) {
        // Someone else (a host reaping every child) took it: the answer read is all there is.
        run->exited = true;
        run->status = 0;
    }
}

CRun* runByFd(int fd)
{
    for (CRun* run : runs())
        if (run->pipeFd == fd || run->pidFd == fd) return run;
    return nullptr;
}

void readAnswer(CRun* run, bool ended);

void onExitSeen(CRun* run)
{
    checkExit(run);
    if (run->exited && !run->outputDone && run->pipeFd >= 0) readAnswer(run, true);
    finishIfDone(run);
}

void onPollExit(void* user)
{
    CRun* run = static_cast<CRun*>(user);
    if (findRun(run) < 0) return;
    onExitSeen(run);
}

void watchExit(CRun* run);

void onChooserExitFd(void*, int fd)
{
    CRun* run = runByFd(fd);
    if (!run || run->pidFd != fd) return;
    onExitSeen(run);
}

void watchExit(CRun* run)
{
    checkExit(run);
    if (run->exited || run->pidFd >= 0 || run->pollTimer) return;
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, run->pid, 0);
    if (fd >= 0) {
        fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        CMainLoopService* service = CMainLoopService::instance();
        if (service && service->addFd(int(fd), &onChooserExitFd, nullptr)) {
            run->pidFd = int(fd);
            return;
        }
        close(int(fd));
    }
#endif
    if (CMainLoop* loop = CMainLoop::installed()) {
        uint64_t id = 0;
        if (loop->addTimer(kExitPollPeriod, &onPollExit, run, &id) == 0) run->pollTimer = id;
    }
}

// Reads what the chooser wrote, and once its answer is complete stops watching the pipe.
// `ended`: the chooser has exited, so all it wrote is in the pipe; a loop may report the
// pipe's end only as a hang-up, which it never hands on as readable.
void readAnswer(CRun* run, bool ended)
{
    uint8_t chunk[4096];
    for (;;) {
        const ssize_t got = read(run->pipeFd, chunk, sizeof chunk);
        if (got > 0) {
            const int room = kMaxOutputBytes - run->output.length();
            if (room > 0 && !run->output.appendBytes(chunk, int(got) < room ? int(got) : room)) run->outputLost = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !ended) return;
        break;  // end of the answer, or a broken pipe
    }
    if (CMainLoopService* service = CMainLoopService::instance()) service->removeFd(run->pipeFd);
    close(run->pipeFd);
    run->pipeFd = -1;
    run->outputDone = true;
}

void onChooserPipe(void*, int fd)
{
    CRun* run = runByFd(fd);
    if (!run || run->pipeFd != fd) return;
    readAnswer(run, false);
    if (!run->outputDone) return;
    watchExit(run);
    finishIfDone(run);
}

// Ends a chooser nobody waits for any more and reaps it: its process group is asked to end,
// then killed if it has not within the grace time, so that no window of it stays on the screen
// and no zombie stays behind. The run is no longer listed.
void endRun(CRun* run)
{
    stopWatching(run);
    checkExit(run);
    if (!run->exited) {
        // The whole group: whatever the chooser started ends with it.
        kill(-run->pid, SIGTERM);
        for (int waited = 0; waited < kEndGraceMs && !run->exited; ++waited) {
            const struct timespec step = {0, 1000000};
            nanosleep(&step, nullptr);
            checkExit(run);
        }
        if (!run->exited) {
            kill(-run->pid, SIGKILL);
            while (waitpid(run->pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    delete run;
}

CError* spawnChooser(const CStringArray& args, int outFd, pid_t* pid)
{
    // Every argument as zero-terminated UTF-8, one after the other. A vector short of one
    // argument, or of the bytes an offset points at, is never handed to the system.
    CByteBuffer argBytes;
    CArray<int, 16> offsets;
    bool whole = true;
    for (int i = 0; i < args.count() && whole; ++i) {
        CByteBuffer utf8;
        whole = args[i].toUTF8(utf8) && offsets.append(argBytes.length()) && argBytes.appendBytes(utf8.data(), utf8.length());
    }
    CArray<char*, 16> argv;
    for (int i = 0; i < offsets.count() && whole; ++i) whole = argv.append(reinterpret_cast<char*>(argBytes.data() + offsets[i]));
    if (!whole || !argv.append(nullptr) || args.count() == 0)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDialogProgram_start_NoMemory Out of memory for the file dialog.");

    posix_spawnattr_t attrs;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attrs);
    posix_spawn_file_actions_init(&actions);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attrs, &none);
    posix_spawnattr_setsigdefault(&attrs, &all);
    // A process group of its own, which ends as one when the chooser is no longer wanted.
    posix_spawnattr_setpgroup(&attrs, 0);
    posix_spawnattr_setflags(&attrs, short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP));
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    const int result = posix_spawn(pid, argv[0], &actions, &attrs, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
    if (result != 0)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDialogProgram_start_SpawnError Unable to start '%1': %2",
                         args[0], CString(std::strerror(result)));
    return nullptr;
}

}  // namespace

bool CDialogProgram::parseOutput(const CByteBuffer& output, CStringArray& paths)
{
    const uint8_t* p = output.data();
    const int n = output.length();
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && p[i] != '\n') continue;
        int end = i;
        if (end > start && p[end - 1] == '\r') --end;
        if (end > start && p[start] == '/') {
            CString line;
            const uint64_t refused = CMemPool::refusedAllocations();
            if (line.setUTF8Exactly(p + start, end - start)) {
                const int before = paths.count();
            paths.add(line);
            if (paths.count() == before) return false;
            } else if (CMemPool::refusedAllocations() != refused) {
                return false;  // no memory, not a line that names no file
            }
        }
        start = i + 1;
    }
    return true;
}

CString CDialogProgram::findProgram()
{
    CString path = findOnPath("zenity");
    if (path.isEmpty()) path = findOnPath("kdialog");
    return path;
}

void CDialogProgram::groupFilters(const CRequest& request, CStringArray& descriptions, CStringArray& patterns)
{
    // Extensions of one description form one filter ("Audio files (*.wav *.aiff)"), in the order
    // their first extension came.
    CStringArray names, groups;
    CString all;
    for (int i = 0; i < request.filterExtensions.count(); ++i) {
        const CString description =
            i < request.filterDescriptions.count() ? request.filterDescriptions[i] : CString();
        CString pattern("*.");
        pattern.append(request.filterExtensions[i]);
        if (i > 0) all.appendChar(' ');
        all.append(pattern);
        const int at = names.indexOf(description);
        if (at < 0) {
            // A name and its group are listed together (out of memory the start fails whole).
            const int listed = names.count();
            names.add(description);
            if (names.count() == listed) continue;
            groups.add(pattern);
            if (groups.count() == listed) names.remove(listed);
        } else {
            groups[at].appendChar(' ');
            groups[at].append(pattern);
        }
    }
    descriptions.clear();
    patterns.clear();
    // A file to open may be of any of the kinds: the first filter, the one the chooser starts
    // with, takes them all.
    // Each filter's description and patterns are listed together.
    auto addFilter = [&](const CString& description, const CString& pattern) {
        const int listed = descriptions.count();
        descriptions.add(description);
        if (descriptions.count() == listed) return;
        patterns.add(pattern);
        if (patterns.count() == listed) descriptions.remove(listed);
    };
    if (request.mode == kOpen && names.count() > 1) addFilter(CString("All supported files"), all);
    for (int k = 0; k < names.count(); ++k) addFilter(names[k], groups[k]);
}

void CDialogProgram::buildArguments(const CString& programPath, const CRequest& request, CStringArray& argv)
{
    buildChooserArguments(programPath, request, argv);
    // Without one the window is titled by the program's name.
    if (request.title.isEmpty()) return;
    if (programFileName(programPath).equalsCStr("kdialog")) {
        argv.addCStr("--title");
        argv.add(request.title);
    } else {
        argv.add(CString::concatCStrFirst("--title=", request.title));
    }
}

void CDialogProgram::buildChooserArguments(const CString& programPath, const CRequest& request, CStringArray& argv)
{
    argv.clear();
    argv.add(programPath);
    const CString start = startPath(request);
    CStringArray descriptions, patterns;
    groupFilters(request, descriptions, patterns);
    const int filters = descriptions.count();
    if (programFileName(programPath).equalsCStr("kdialog")) {
        if (request.mode == kFolder) {
            argv.addCStr("--getexistingdirectory");
            argv.add(start.isEmpty() ? CString(".") : start);
            return;
        }
        if (request.mode == kOpen && request.multiSelect) {
            argv.addCStr("--multiple");
            argv.addCStr("--separate-output");
        }
        argv.addCStr(request.mode == kSave ? "--getsavefilename" : "--getopenfilename");
        argv.add(start.isEmpty() ? CString(".") : start);
        // One filter a line: "description (*.ext *.ext2)".
        CString filter;
        for (int i = 0; i < filters; ++i) {
            if (i > 0) filter.appendChar('\n');
            filter.append(descriptions[i]);
            filter.appendCStr(" (");
            filter.append(patterns[i]);
            filter.appendChar(')');
        }
        if (filters > 0) argv.add(filter);
        return;
    }
    argv.addCStr("--file-selection");
    if (request.mode == kSave) {
        argv.addCStr("--save");
        argv.addCStr("--confirm-overwrite");
    } else if (request.mode == kFolder) {
        argv.addCStr("--directory");
    } else if (request.multiSelect) {
        argv.addCStr("--multiple");
        argv.addCStr("--separator=\n");
    }
    if (!start.isEmpty()) argv.add(CString::concatCStrFirst("--filename=", start));
    if (request.mode == kFolder) return;
    for (int i = 0; i < filters; ++i) {
        // "name | patterns": a bar in the description would start the patterns.
        CString filter = CString::concatCStrFirst("--file-filter=", CString::replaceChar(descriptions[i], '|', '/'));
        filter.appendCStr(" (");
        filter.append(patterns[i]);
        filter.appendCStr(") | ");
        filter.append(patterns[i]);
        argv.add(filter);
    }
}

CError* CDialogProgram::start(const CRequest& request, CDoneProc done, void* user, uint64_t tag)
{
    const uint64_t searched = CMemPool::refusedAllocations();
    const CString program = findProgram();
    // (A search that found no memory may have taken a folder's name for a program's.)
    if (CMemPool::refusedAllocations() != searched)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDialogProgram_start_NoMemory Out of memory for the file dialog.");
    if (program.isEmpty())
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CDialogProgram_start_NoProgram No file dialog is available: install zenity or kdialog.");
    CMainLoopService* service = CMainLoopService::instance();
    if (!service)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDialogProgram_start_NoLoop No user-interface loop.");
    CStringArray argv;
    // A chooser started with part of its arguments could ask for something else (an open
    // dialog for a save, another folder).
    const uint64_t refused = CMemPool::refusedAllocations();
    buildArguments(program, request, argv);
    if (CMemPool::refusedAllocations() != refused)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDialogProgram_start_NoMemory Out of memory for the file dialog.");

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDialogProgram_start_PipeError Unable to create a pipe: %1",
                         CString(std::strerror(errno)));
    CRun* run = new (std::nothrow) CRun;
    if (!run) {
        close(fds[0]);
        close(fds[1]);
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDialogProgram_start_NoMemory Out of memory for the file dialog.");
    }
    run->done = done;
    run->user = user;
    run->tag = tag;
    CError* e = spawnChooser(argv, fds[1], &run->pid);
    close(fds[1]);
    if (e) {
        close(fds[0]);
        delete run;
        return QEL_PASS(e, CString::empty());
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    run->pipeFd = fds[0];
    const bool listed = runs().append(run);
    if (!listed || !service->addFd(fds[0], &onChooserPipe, nullptr)) {
        // Without a watch (or a place in the list) the answer could never be read: the chooser
        // is stopped.
        if (listed) runs().removeAt(runs().count() - 1);
        close(fds[0]);
        run->pipeFd = -1;
        endRun(run);
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CDialogProgram_start_NoWatch Unable to watch the file dialog.");
    }
    // Its end is watched from the start: the pipe's end may never be reported as readable.
    watchExit(run);
    return nullptr;
}

int32_t CDialogProgram::runningCount() { return runs().count(); }

bool CDialogProgram::cancel(CDoneProc done, void* user, uint64_t tag)
{
    for (int i = 0; i < runs().count(); ++i) {
        CRun* run = runs()[i];
        if (run->done != done || run->user != user || run->tag != tag) continue;
        runs().removeAt(i);
        endRun(run);
        return true;
    }
    return false;
}

bool CDialogProgram::takeAnswer(CDoneProc done, void* user, uint64_t tag)
{
    CRun* run = nullptr;
    for (CRun* r : runs())
        if (r->done == done && r->user == user && r->tag == tag) run = r;
    if (!run) return false;
    // What it has written so far; an open chooser has written nothing yet.
    if (run->pipeFd >= 0) readAnswer(run, false);
    checkExit(run);
    // An answer printed by a chooser that is still on its way out: it is let end by itself,
    // since asked to end it could no longer say it ended well.
    if (!run->exited && (run->output.length() > 0 || run->outputDone)) {
        for (int waited = 0; waited < kEndGraceMs && !run->exited; ++waited) {
            const struct timespec step = {0, 1000000};
            nanosleep(&step, nullptr);
            if (run->pipeFd >= 0) readAnswer(run, false);
            checkExit(run);
        }
    }
    if (!run->exited) return false;
    if (run->pipeFd >= 0) readAnswer(run, true);
    // Runs `done` (which may start or end other choosers) and forgets the run.
    finishIfDone(run);
    return true;
}

void CDialogProgram::releaseProcess()
{
    for (int i = runs().count() - 1; i >= 0; --i) {
        CRun* run = runs()[i];
        runs().removeAt(i);
        endRun(run);
    }
}

}  // namespace qel
