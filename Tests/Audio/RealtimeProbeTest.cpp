// The probe every real-time test relies on must see what it claims to count: a probe that
// counts nothing would pass every real-time test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "RealtimeProbe.h"

namespace {

TEST(RealtimeProbe, CountsEachKindOnTheProbedThreadOnly)
{
    if (!qeltest::CRealtimeProbe::available()) GTEST_SKIP() << "the sanitizer owns the allocator here";
    std::mutex m;
    qeltest::CRealtimeProbe::start();
    void* volatile p = std::malloc(100);
    std::free(p);
    char* q = new char[5000];
    delete[] q;
    { std::lock_guard<std::mutex> guard(m); }
    int fd = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) ::close(fd);
    FILE* f = std::fopen("/dev/null", "r");
    if (f) std::fclose(f);
    qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
    EXPECT_GE(counts.allocations, 2);
    EXPECT_GE(counts.frees, 2);
    EXPECT_GE(counts.blockingLocks, 1);
    EXPECT_GE(counts.fileOps, 2);
    EXPECT_FALSE(counts.clean());

    // Stopped: nothing more is counted; a fresh start begins at zero.
    p = std::malloc(10);
    std::free(p);
    EXPECT_EQ(qeltest::CRealtimeProbe::peek().allocations, counts.allocations);
    qeltest::CRealtimeProbe::start();
    EXPECT_TRUE(qeltest::CRealtimeProbe::stop().clean());
}

TEST(RealtimeProbe, ConditionWaitCounts)
{
    if (!qeltest::CRealtimeProbe::available()) GTEST_SKIP() << "the sanitizer owns the allocator here";
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    qeltest::CRealtimeProbe::start();
    cv.wait_for(lock, std::chrono::microseconds(10));
    EXPECT_GE(qeltest::CRealtimeProbe::stop().blockingLocks, 1);
}

}  // namespace
