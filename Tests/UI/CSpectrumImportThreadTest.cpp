// Imports on a thread of their own, as a drop or the FILE menu starts them: what is no regular
// file (a named pipe nobody writes to, a folder, a device behind a link) is refused at once and
// named; every failure names the file and says what is wrong with it in a user's words; and an
// import an editor leaves behind ends on its own without the editor waiting for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "../Core/CObjectTestSupport.h"
#include "SpectrumFileTestSupport.h"
#include "UI/CSpectrumImportThread.h"

using namespace qel;
using namespace qeltest;

namespace {

double secondsNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The first line of the import's failure ("" when it gave a spectrum), and whether it ended
// within two seconds. An import that hangs in a named pipe is let go (a writer opens the pipe
// and closes it again) so that the test ends either way.
std::string importOf(const std::string& path, CSpectrumImportThread::CKind kind, bool& ended)
{
    CSpectrumFileAnalysis settings;
    CSpectrumImportThread import(CString(path.c_str()), kind, settings);
    EXPECT_EQ(errorText(import.runThread()), "");
    const double start = secondsNow();
    while (!import.isFinished() && secondsNow() - start < 2.0) usleep(1000);
    ended = import.isFinished();
    struct stat st;
    for (int tries = 0; !import.isFinished() && tries < 5000; ++tries) {
        if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
        usleep(1000);
    }
    CByteBuffer out;
    return errorText(import.takeResult(out));
}

}  // namespace

TEST(CSpectrumImportThread, WhatCannotBeImportedIsRefusedAtOnceNamedAndSaidInAUsersWords)
{
    const std::string pipeTable = spectrumTestPath("pipe.csv"), pipeSpectrum = spectrumTestPath("pipe.aspc"),
                      pipeWave = spectrumTestPath("pipe.wav");
    for (const std::string& p : {pipeTable, pipeSpectrum, pipeWave}) ASSERT_EQ(mkfifo(p.c_str(), 0644), 0) << p;
    const std::string folder = spectrumTestPath("folder.csv");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string zeros = spectrumTestPath("zeros.wav");
    ASSERT_EQ(symlink("/dev/zero", zeros.c_str()), 0);
    const std::string formatTooLong = spectrumTestPath("format too long.wav");
    writeTextFile(formatTooLong, waveBytesWithSizes(36 + 9600, 0xFFFFFFF0u, 9600));
    const std::string sizesZero = spectrumTestPath("sizes zero.wav");
    writeTextFile(sizesZero, waveBytesWithSizes(0, 16, 0));
    const std::string notes = spectrumTestPath("notes.wav");
    writeTextFile(notes, "These are notes, not audio.\n");
    const std::string shortTable = spectrumTestPath("short.csv");
    writeTextFile(shortTable, "1000,-6\n2000,-7\n");

    using K = CSpectrumImportThread;
    const struct {
        const std::string& path;
        K::CKind kind;
        std::string message;
    } cases[] = {
        {pipeTable, K::kTable, "'" + pipeTable + "' is a named pipe, not a file."},
        {pipeSpectrum, K::kSpectrumFile, "'" + pipeSpectrum + "' is a named pipe, not a file."},
        {pipeWave, K::kAudioFile, "'" + pipeWave + "' is a named pipe, not a file."},
        {folder, K::kTable, "'" + folder + "' is a folder, not a file."},
        {zeros, K::kAudioFile, "'" + zeros + "' is a device, not a file."},
        {formatTooLong, K::kAudioFile,
         "'" + formatTooLong + "' cannot be analysed: its 'fmt ' chunk claims 4294967280 bytes, more than the file holds."},
        {sizesZero, K::kAudioFile,
         "'" + sizesZero + "' cannot be analysed: its RIFF header gives a size of 0 bytes, too small for what the file holds."},
        {notes, K::kAudioFile, "'" + notes + "' cannot be analysed: it is no WAVE, RF64, Wave64 or AIFF file."},
        {shortTable, K::kTable, "The CSV file '" + shortTable + "' is too short: it has 2 rows of levels, at least 16 are needed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        bool ended = false;
        EXPECT_EQ(importOf(c.path, c.kind, ended), c.message);
        EXPECT_TRUE(ended) << "the import still waited after two seconds";
    }
}

namespace {

// An import whose file does not answer (a stalled network mount): its body waits until let go.
class CStalledImport : public CSpectrumImportThread {
public:
    CStalledImport() : CSpectrumImportThread(CString("/stalled/mount/table.csv"), kTable, CSpectrumFileAnalysis()) {}
    ~CStalledImport() override
    {
        // The body uses this object's members: it ends before they go.
        letGo();
        stopThread();
        deleted = true;
    }
    CError* run() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        answered.wait(lock, [this] { return free; });
        return CSpectrumImportThread::run();
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(mutex);
        free = true;
        answered.notify_all();
    }
    static inline bool deleted = false;

private:
    std::mutex mutex;
    std::condition_variable answered;
    bool free = false;
};

}  // namespace

TEST(CSpectrumImportThread, AnImportLeftBehindIsNotWaitedForAndGoesOnceItEnds)
{
    ASSERT_EQ(CSpectrumImportThread::reapAbandoned(), 0);
    auto* stalled = new CStalledImport;
    ASSERT_EQ(errorText(stalled->runThread()), "");
    const double start = secondsNow();
    CSpectrumImportThread::abandon(stalled);
    EXPECT_LT(secondsNow() - start, 0.5) << "abandoning waited for the stalled file";
    EXPECT_FALSE(CStalledImport::deleted);
    EXPECT_EQ(CSpectrumImportThread::reapAbandoned(), 1) << "still held by the system";
    EXPECT_FALSE(CStalledImport::deleted);
    // The system lets the file go: the import ends (it was asked to stop) and is deleted.
    stalled->letGo();
    EXPECT_EQ(CSpectrumImportThread::reapAbandoned(10.0), 0);
    EXPECT_TRUE(CStalledImport::deleted);
}
