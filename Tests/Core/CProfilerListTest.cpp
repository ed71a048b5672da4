// Profiler list: reading the lenient line format, numbering new names, rewriting with
// truncation, and the whole-file lock between processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Core/CError.h"
#include "Core/CProfilerList.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::firstLine;

namespace {

class CProfilerListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qel-proflist-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/" + CProfilerList::kFileName;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string read()
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir;
    std::string path;
};

// A child process that holds the list file's lock until the returned pipe is closed.
struct CLockHolder {
    pid_t pid = -1;
    int release = -1;

    explicit CLockHolder(const std::string& path)
    {
        int ready[2], done[2];
        if (pipe(ready) != 0 || pipe(done) != 0) return;
        pid = fork();
        if (pid == 0) {
            // Only the parent may hold the write end, or the read below never ends.
            close(done[1]);
            close(ready[0]);
            alarm(20);  // never outlive a failed test
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            const char ok = (fd >= 0 && lockf(fd, F_TLOCK, 0) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(done[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(done[0]);
        char ok = 0;
        if (::read(ready[0], &ok, 1) != 1 || ok != 'y') pid = -pid;
        close(ready[0]);
        release = done[1];
    }
    ~CLockHolder()
    {
        if (release >= 0) close(release);
        if (pid != 0) waitpid(pid > 0 ? pid : -pid, nullptr, 0);
    }
};

int openDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

}  // namespace

TEST_F(CProfilerListTest, NewFileStartsAtZero)
{
    CProfilerList list(path.c_str());
    EXPECT_EQ(firstLine(list.open(1000)), "<none>");
    EXPECT_EQ(list.highestNumber(), -1);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.getIndex("first"), 0);
    EXPECT_EQ(list.getIndex("second"), 1);
    EXPECT_EQ(list.getIndex("first"), 0);
    EXPECT_EQ(firstLine(list.save()), "<none>");
    EXPECT_EQ(read(), "0;first\n1;second\n");
}

TEST_F(CProfilerListTest, NewNamesFollowTheHighestNumber)
{
    write("7;beta\n3;alpha\n");
    CProfilerList list(path.c_str());
    ASSERT_EQ(firstLine(list.open(1000)), "<none>");
    EXPECT_EQ(list.highestNumber(), 7);
    EXPECT_EQ(list.getIndex("alpha"), 3);
    EXPECT_EQ(list.getIndex("gamma"), 8);
    ASSERT_EQ(firstLine(list.save()), "<none>");
    EXPECT_EQ(read(), "3;alpha\n7;beta\n8;gamma\n");
}

TEST_F(CProfilerListTest, LenientReadingAndTruncatingRewrite)
{
    // A bare number, a missing number, a third field, an empty line, indentation and CR,
    // a name given twice, a bad number and a last line without a line feed.
    write("5\n;x\n2;a;b\n\n\t 4;c\r\n9;a\nz1;bad\n6;tail");
    CProfilerList list(path.c_str());
    ASSERT_EQ(firstLine(list.open(1000)), "<none>");
    EXPECT_EQ(list.highestNumber(), 9);
    EXPECT_EQ(list.getIndex(""), 5);
    EXPECT_EQ(list.getIndex("a"), 9);  // the later line wins in the names
    EXPECT_EQ(list.getIndex("c"), 4);
    EXPECT_EQ(list.getIndex("tail"), 6);
    EXPECT_EQ(list.getIndex("bad"), 0);
    ASSERT_NE(list.nameOf(2), nullptr);
    EXPECT_EQ(std::string(list.nameOf(2)->cstr()), "a");   // both numbers of 'a' stay
    EXPECT_EQ(std::string(list.nameOf(0)->cstr()), "bad");  // number 0 was taken by 'x', then 'bad'
    ASSERT_EQ(firstLine(list.save()), "<none>");
    EXPECT_EQ(read(), "0;bad\n2;a\n4;c\n5;\n6;tail\n9;a\n");
}

TEST_F(CProfilerListTest, WideNamesRoundTripAsUTF8)
{
    write("1;caf\xC3\xA9\n2;\xC5\x81\xC3\xB3""d\xC5\xBA\n");
    CProfilerList list(path.c_str());
    ASSERT_EQ(firstLine(list.open(1000)), "<none>");
    ASSERT_NE(list.nameOf(2), nullptr);
    EXPECT_TRUE(list.nameOf(2)->isWide());
    EXPECT_EQ(list.nameOf(2)->charAt(0), 0x141u);
    EXPECT_EQ(list.nameOf(1)->charAt(3), 0xE9u);
    ASSERT_EQ(firstLine(list.save()), "<none>");
    EXPECT_EQ(read(), "1;caf\xC3\xA9\n2;\xC5\x81\xC3\xB3""d\xC5\xBA\n");
}

TEST_F(CProfilerListTest, LockedStateAndUnlockedRewrite)
{
    write("1;one\n");
    CProfilerList list(path.c_str());
    ASSERT_EQ(firstLine(list.open(0)), "<none>");
    {
        // While we hold the lock another process cannot take it.
        CLockHolder other(path);
        EXPECT_LT(other.pid, 0);
    }
    ASSERT_EQ(firstLine(list.save()), "<none>");
    // The descriptor went to the writer: a second save has nothing to inherit.
    EXPECT_EQ(firstLine(list.save()), "Unable to inherit file - file not open.");

    // Below 0: the file is read and closed at once; save rewrites it without the lock.
    ASSERT_EQ(firstLine(list.open(-1)), "<none>");
    list.getIndex("two");
    {
        CLockHolder other(path);
        EXPECT_GT(other.pid, 0);
    }
    ASSERT_EQ(firstLine(list.save()), "<none>");
    EXPECT_EQ(read(), "1;one\n2;two\n");
}

TEST_F(CProfilerListTest, LockHeldElsewhere)
{
    write("1;one\n");
    CLockHolder other(path);
    ASSERT_GT(other.pid, 0);
    CProfilerList list(path.c_str());
    const int fdsBefore = openDescriptors();
    EXPECT_EQ(firstLine(list.open(0)), "File was not locked.");
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(openDescriptors(), fdsBefore);  // the file was closed again

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(firstLine(list.open(150)), "Lock wait timeout after 0.150 seconds.");
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.14);
    EXPECT_LT(waited, 2.0);
    EXPECT_EQ(list.count(), 0);
}
