/*
 * Checks the file reader and writer classes against real files, devices, pipes and processes on a
 * POSIX system. Each test gets its own temporary directory, fills it through the fixture's helpers
 * and then compares contents, positions, names and exact error texts. The calls under test return
 * a message on failure and null on success, so results are compared with nullptr, or turned into
 * text by takeMessage, where an empty text means success. The locking tests fork children to act
 * as rival processes, and the transfer test uses a named pipe, helper threads and a signal to
 * force short and interrupted transfers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::takeMessage;
using qeltest::utf8;

namespace {

class CFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing X characters in place, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qel_file_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    // Runs after the test body's locals are destroyed, so the readers and writers declared there
    // are already gone when the directory is removed.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const char* name) const { return m_dir + "/" + name; }
    // Opens for rewriting, so earlier contents are replaced. A failing ASSERT returns from this
    // helper only; the calling test goes on.
    void writeFile(const std::string& p, const std::string& text) const
    {
        CFileWriter w;
        ASSERT_EQ(w.open(CString(p.c_str())), nullptr);
        ASSERT_EQ(w.write(text.data(), int32_t(text.size())), nullptr);
    }
    // Asks for the size first and then reads exactly that many bytes. The checks are EXPECT
    // because the ASSERT macros cannot be used in a function that returns a value.
    std::string readFile(const std::string& p) const
    {
        CFileReader r;
        EXPECT_EQ(r.open(CString(p.c_str())), nullptr);
        int32_t size = 0;
        EXPECT_EQ(r.getSizeInt(size), nullptr);
        std::string text(size_t(size), '\0');
        EXPECT_EQ(r.read(text.data(), size), nullptr);
        return text;
    }
    static int64_t positionOf(CFileBase& f)
    {
        // Starts at -1 so that a call that fails without setting the position cannot pass for a
        // real one.
        int64_t p = -1;
        EXPECT_EQ(f.getPosition(p), nullptr);
        return p;
    }

    std::string m_dir;
};

}  // namespace

TEST_F(CFileTest, WritersRewriteOrAppend)
{
    const std::string p = path("data.bin");
    writeFile(p, "first");
    EXPECT_EQ(readFile(p), "first");
    writeFile(p, "xy");  // rewriting empties the file
    EXPECT_EQ(readFile(p), "xy");
    {
        CFileWriter w;
        ASSERT_EQ(w.open(CString(p.c_str()), true), nullptr);
        ASSERT_EQ(w.setPosition(0), nullptr);  // appending ignores the position
        ASSERT_EQ(w.write("zw", 2), nullptr);
        // A write of zero bytes succeeds and adds nothing, so the file ends as "xy" followed by
        // "zw".
        ASSERT_EQ(w.write("", 0), nullptr);
        EXPECT_EQ(w.flush(), nullptr);
    }
    EXPECT_EQ(readFile(p), "xyzw");
}

TEST_F(CFileTest, ReadingPositionsAndSize)
{
    const std::string p = path("ten.bin");
    writeFile(p, "0123456789");
    CFileReader r;
    ASSERT_EQ(r.open(CString(p.c_str())), nullptr);
    // The text in the buffer would show a stray write: zero and negative counts must succeed,
    // leave the buffer as it is and keep the position at 0.
    char buf[16] = "untouched";
    EXPECT_EQ(r.read(buf, 0), nullptr);
    EXPECT_EQ(r.read(buf, -3), nullptr);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(positionOf(r), 0);

    // Skips are relative and may go backwards: 0 + 4 - 1 leaves the position at 3.
    ASSERT_EQ(r.skip(4), nullptr);
    ASSERT_EQ(r.skip(-1), nullptr);
    int64_t size = 0;
    ASSERT_EQ(r.getSize(size), nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(positionOf(r), 3);  // getSize leaves the position alone

    // Only three of the ten bytes remain after position 7. The full read fails, yet it consumes
    // what was there, so the position ends at 10 and not back at 7.
    ASSERT_EQ(r.setPosition(7), nullptr);
    EXPECT_EQ(takeMessage(r.read(buf, 10)),
              "Unable to read from file '" + p + "' (required 10 bytes, read 3 bytes).");
    EXPECT_EQ(positionOf(r), 10);

    // The count goes in as the number of bytes wanted and comes out as the number read. At the end
    // of the file that is 0 with no error; from position 8 it is 2.
    int32_t count = 5;
    EXPECT_EQ(r.readSome(buf, &count), nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(r.setPosition(8), nullptr);
    count = 5;
    EXPECT_EQ(r.readSome(buf, &count), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buf, 2), "89");
}

TEST_F(CFileTest, NamesAndOpenFailures)
{
    const std::string p = path("slashes.txt");
    std::string backslashed = p;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    // Written with backslashes, opened and reported with forward slashes.
    writeFile(backslashed, "ok");
    CFileReader r;
    ASSERT_EQ(r.open(CString(backslashed.c_str())), nullptr);
    EXPECT_EQ(utf8(r.name()), p);
    // Closing clears the name, and closing a second time is still a success.
    EXPECT_EQ(r.close(), nullptr);
    EXPECT_EQ(utf8(r.name()), "");
    EXPECT_EQ(r.close(), nullptr);

    // The parent directory does not exist, so the writer cannot create the file either and all
    // three opens fail with ENOENT. The name stays set after a failed open.
    const std::string missing = path("missing/none.txt");
    EXPECT_EQ(takeMessage(r.open(CString(missing.c_str()))),
              "Unable to open file '" + missing + "' for reading (error " + std::to_string(ENOENT) + ").");
    EXPECT_FALSE(r.isOpen());
    EXPECT_EQ(utf8(r.name()), missing);
    CFileWriter w;
    EXPECT_EQ(takeMessage(w.open(CString(missing.c_str()), true)),
              "Unable to open file '" + missing + "' for appending (error " + std::to_string(ENOENT) + ").");
    EXPECT_EQ(takeMessage(w.open(CString(missing.c_str()))),
              "Unable to open file '" + missing + "' for rewriting (error " + std::to_string(ENOENT) + ").");
}

TEST_F(CFileTest, StandardStreamsAreDetachedNotClosed)
{
    {
        // The name "*" means standard input to a reader and standard output to a writer; "*e"
        // gives a writer standard error.
        CFileReader in;
        ASSERT_EQ(in.open("*"), nullptr);
        EXPECT_EQ(utf8(in.name()), "stdin");
        EXPECT_EQ(in.descriptor(), 0);
        CFileWriter err;
        ASSERT_EQ(err.open("*e"), nullptr);
        EXPECT_EQ(utf8(err.name()), "stderr");
        EXPECT_EQ(err.descriptor(), 2);
        CFileWriter out;
        ASSERT_EQ(out.open("*"), nullptr);
        EXPECT_EQ(out.descriptor(), 1);
        // This one is closed explicitly while the other two are left to their destructors, so both
        // ways of letting go are covered.
        EXPECT_EQ(out.close(), nullptr);
        EXPECT_FALSE(out.isOpen());
    }
    // The process's own descriptors survive the objects.
    for (int fd : {0, 1, 2}) EXPECT_NE(fcntl(fd, F_GETFD), -1) << fd;
}

TEST_F(CFileTest, TruncateAndWriteFailures)
{
    const std::string p = path("cut.bin");
    writeFile(p, "0123456789");
    CFileReader readOnly;
    ASSERT_EQ(readOnly.open(CString(p.c_str())), nullptr);
    EXPECT_EQ(takeMessage(readOnly.truncate()), "Unable to truncate file '" + p + "' - file is not writable.");

    CFileReader rw;
    // The second argument opens the existing file for writing too without emptying it. Truncation
    // cuts at the current position, so position 4 keeps "0123".
    ASSERT_EQ(rw.open(CString(p.c_str()), true), nullptr);
    ASSERT_EQ(rw.setPosition(4), nullptr);
    ASSERT_EQ(rw.truncate(), nullptr);
    EXPECT_EQ(readFile(p), "0123");

    // A device that takes nothing: the failure must come back, not a success.
    CFileWriter full;
    // Opening this device works; only writing to it fails, with ENOSPC. The error must come from
    // write itself, with no flush or close needed to see it.
    ASSERT_EQ(takeMessage(full.open("/dev/full")), "");
    EXPECT_EQ(takeMessage(full.write("abc", 3)),
              "Unable to write to file '/dev/full' (error " + std::to_string(ENOSPC) + ").");
}

TEST_F(CFileTest, InheritHandsTheDescriptorOver)
{
    const std::string p = path("list.txt");
    writeFile(p, "old contents");
    CFileReader reader;
    CFileWriter writer;
    // A source that is not open is refused first, then one that is open but read-only. The refusal
    // leaves the reader open, so its owner still holds the descriptor.
    EXPECT_EQ(takeMessage(writer.inherit(reader)), "Unable to inherit file - file not open.");
    ASSERT_EQ(reader.open(CString(p.c_str())), nullptr);
    EXPECT_EQ(takeMessage(writer.inherit(reader)),
              "Unable to inherit file '" + p + "' - file is not writable.");
    EXPECT_TRUE(reader.isOpen());

    ASSERT_EQ(reader.open(CString(p.c_str()), true), nullptr);
    bool locked = false;
    ASSERT_EQ(reader.lock(locked), nullptr);
    ASSERT_TRUE(locked);
    char buf[3];
    // Moves the reader to position 3 so that the writer's position of 0 below proves that
    // inheriting rewinds the file.
    ASSERT_EQ(reader.read(buf, 3), nullptr);
    ASSERT_EQ(writer.inherit(reader), nullptr);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(utf8(reader.name()), "");
    // The descriptor and its lock now belong to the writer, so closing the emptied reader must not
    // disturb them.
    EXPECT_EQ(reader.close(), nullptr);
    EXPECT_EQ(utf8(writer.name()), p);
    EXPECT_TRUE(writer.isLocked());
    EXPECT_EQ(positionOf(writer), 0);
    ASSERT_EQ(writer.write("new", 3), nullptr);
    // The old text is 12 bytes long. Writing "new" covers the first three, and without this cut
    // the other nine would remain.
    ASSERT_EQ(writer.truncate(), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(readFile(p), "new");
}

namespace {

// A second process that holds the file locked until told to let go.
class LockHolder {
public:
    explicit LockHolder(const std::string& path)
    {
        // Two pipes carry the handshake. The child reports on m_ready once it has tried for the
        // lock, then blocks on m_release. The constructor waits for that report, so the lock is
        // held before the test goes on.
        EXPECT_EQ(pipe(m_ready), 0);
        EXPECT_EQ(pipe(m_release), 0);
        m_pid = fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR);
            char c = (fd >= 0 && lockf(fd, F_LOCK, 0) == 0) ? 'L' : 'E';
            if (::write(m_ready[1], &c, 1) != 1) _exit(2);
            if (::read(m_release[0], &c, 1) < 0) _exit(3);
            // Leaving through _exit keeps the child from returning into the test and running the
            // parent's cleanup, which would delete the shared directory.
            _exit(0);  // the lock goes with the process
        }
        char c = 0;
        EXPECT_EQ(::read(m_ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'L');
    }
    ~LockHolder() { release(); }
    void release()
    {
        // Makes release safe to repeat: m_pid becomes -1 after the first call, so the destructor
        // does nothing when a test has already released the lock.
        if (m_pid <= 0) return;
        const char c = 'x';
        EXPECT_EQ(::write(m_release[1], &c, 1), 1);
        int status = 0;
        // Waits for the child to end, so the lock is gone by the time release returns.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        for (int fd : {m_ready[0], m_ready[1], m_release[0], m_release[1]}) ::close(fd);
    }

private:
    pid_t m_pid = -1;
    int m_ready[2] = {-1, -1};
    int m_release[2] = {-1, -1};
};

// Whether another process could lock the file now (run in a child: POSIX locks never
// conflict within one process).
bool lockableFromOtherProcess(const std::string& path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        // F_TLOCK fails at once instead of waiting, and the exit status carries the answer back. A
        // lock won here ends with the child, so the probe leaves none behind.
        _exit(fd >= 0 && lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST_F(CFileTest, LockWaitsForAnotherProcessAndTimesOut)
{
    const std::string p = path("locked.txt");
    writeFile(p, std::string(200, 'l'));
    LockHolder holder(p);

    CFileReader file;
    ASSERT_EQ(file.open(CString(p.c_str()), true), nullptr);
    // A position other than 0 lets the test see that refused, timed-out and successful locks all
    // leave it where it was.
    ASSERT_EQ(file.setPosition(100), nullptr);
    bool locked = true;
    // With a wait of 0 a busy file is not an error: the call succeeds and reports false. A timed
    // wait that runs out returns a message instead. The flag starts as true to show that it is
    // written.
    EXPECT_EQ(file.lock(locked, 0, 10), nullptr);
    EXPECT_FALSE(locked);
    EXPECT_EQ(positionOf(file), 100);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(takeMessage(file.lock(locked, 2500, 10)), "Lock wait timeout after 2.500 seconds.");
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 2.5);
    EXPECT_LT(waited, 4.0);
    EXPECT_FALSE(locked);
    EXPECT_EQ(positionOf(file), 100);

    // Released while we wait: the wait ends with the lock.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.release();
    });
    EXPECT_EQ(file.lock(locked, 5000, 10), nullptr);
    releaser.join();
    EXPECT_TRUE(locked);
    EXPECT_TRUE(file.isLocked());
    EXPECT_EQ(positionOf(file), 100);
    // The holder has ended by now, so only this object's lock can refuse the probe. Do not call
    // readFile before this: closing any descriptor of a file drops the process's POSIX locks on
    // it.
    EXPECT_FALSE(lockableFromOtherProcess(p));

    // Closing releases the lock before the descriptor goes.
    EXPECT_EQ(file.close(), nullptr);
    EXPECT_FALSE(file.isLocked());
    EXPECT_TRUE(lockableFromOtherProcess(p));
}

TEST_F(CFileTest, ReopeningALockedFileUnlocksItFirst)
{
    const std::string p = path("relock.txt");
    writeFile(p, "abc");
    CFileReader file;
    ASSERT_EQ(file.open(CString(p.c_str()), true), nullptr);
    bool locked = false;
    ASSERT_EQ(file.lock(locked, -1, 0), nullptr);
    ASSERT_TRUE(locked);
    EXPECT_FALSE(lockableFromOtherProcess(p));
    // Opens again without a close in between. The flag and the probe from another process must
    // agree that the old lock is gone.
    ASSERT_EQ(file.open(CString(p.c_str())), nullptr);
    EXPECT_FALSE(file.isLocked());
    EXPECT_TRUE(lockableFromOtherProcess(p));
}

namespace {

// Does nothing, but has to be installed: the default action of SIGUSR1 would end the process
// instead of interrupting the call.
void onSignal(int) {}

// Delivers SIGUSR1 without SA_RESTART, so a blocked read or write returns early.
struct InterruptingSignal {
    InterruptingSignal()
    {
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, &old);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &old, nullptr); }
    struct sigaction old = {};
};

}  // namespace

TEST_F(CFileTest, InterruptedAndPartialTransfersComplete)
{
    InterruptingSignal sig;
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The helper threads signal this thread directly, since a signal sent to the whole process
    // could be delivered to a different thread.
    const pthread_t self = pthread_self();

    // Reading: a signal arrives while the read waits, then the data trickles in.
    std::thread feeder([&] {
        // Opening a pipe end blocks until the other end is opened, so the helper thread must be
        // running before the main thread opens its own side.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(self, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(::write(fd, "0123", 4), 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(fd, "456789", 6), 6);
        ::close(fd);
    });
    CFileReader r;
    ASSERT_EQ(r.open(CString(fifo.c_str())), nullptr);
    char buf[10];
    // The single read has to survive the interruption and then join pieces of 4 and 6 bytes into
    // the 10 requested.
    EXPECT_EQ(takeMessage(r.read(buf, 10)), "");
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    feeder.join();
    r.close();

    // Writing: more than the pipe holds, with a slow reader and a signal on the way.
    std::vector<uint8_t> data(1 << 20);
    // The pattern runs 7, 38, 69 and so on, and repeats only after 256 bytes, so misplaced data
    // shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    std::vector<uint8_t> received;
    std::thread drain([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        uint8_t chunk[4096];
        bool signalled = false;
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            received.insert(received.end(), chunk, chunk + n);
            if (!signalled && received.size() > 100000) {
                // The pause gives the writer time to fill the pipe and block, so the signal is
                // likely to arrive in the middle of its write.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                pthread_kill(self, SIGUSR1);
                signalled = true;
            }
        }
        ::close(fd);
    });
    CFileWriter w;
    ASSERT_EQ(w.open(CString(fifo.c_str()), true), nullptr);
    EXPECT_EQ(takeMessage(w.write(data.data(), int32_t(data.size()))), "");
    // Must come before the join: the drain thread stops only when read returns 0, which needs the
    // writing end closed.
    w.close();
    drain.join();
    EXPECT_EQ(received, data);
}
