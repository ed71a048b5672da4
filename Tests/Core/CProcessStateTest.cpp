// The process-wide values of Core's module steps: build information and its parser, the
// identifier counter, the processor count, the load time and the author text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/CProcessState.h"
#include "CObjectTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Checks Core's process-wide values through their life: each is set up by an init step, read
// through static getters and, where it holds resources, dropped by a release step. The tests call
// these steps themselves, in that order, and look at the values before, between and after them.
// Build information is copied by this helper into a std::map, so comparisons do not depend on the
// order of the original, and the copy can be kept after a release.
std::map<std::string, std::string> entries(const CBuildInfoMap& map)
{
    std::map<std::string, std::string> out;
    for (const auto& node : map) out[str(node.key)] = str(node.value);
    return out;
}

}  // namespace

TEST(CProcessState, ParseBuildInfo)
{
    struct Case {
        const char* text;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"a=1;;b;c=2=3", {{"a", "1"}, {"b", ""}, {"c", "2"}}},
        {"k=1;k=2", {{"k", "2"}}},      // a later value replaces an earlier one
        {";;;", {}},                    // only empty parts
        {"x=;=y", {{"x", ""}, {"", "y"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBuildInfoMap map;
        CProcessState::parseBuildInfo(map, c.text);
        EXPECT_EQ(entries(map), c.expected);
    }
    // A null text adds nothing and keeps what is there.
    CBuildInfoMap map;
    CProcessState::parseBuildInfo(map, "keep=1");
    CProcessState::parseBuildInfo(map, nullptr);
    EXPECT_EQ(entries(map), (std::map<std::string, std::string>{{"keep", "1"}}));
}

TEST(CProcessState, BuildInformationLivesBetweenItsStepAndItsCleanUp)
{
    CProcessState::initBuildInfo();
    CProcessState::initBuildInfo();  // a second set-up adds nothing
    ASSERT_NE(CProcessState::buildInfo(), nullptr);
    // at() throws for a missing key, so an absent entry also fails the test.
    const auto info = entries(*CProcessState::buildInfo());
    EXPECT_EQ(info.size(), 5u);
    EXPECT_EQ(info.at("_plugin-format"), "VST3");
    EXPECT_EQ(info.at("_is-release-version"), "true");
    EXPECT_EQ(info.at("_build-plat"), "Linux");
    EXPECT_FALSE(info.at("_build-arch-list").empty());
    EXPECT_NE(info.at("_bundle-id").find('.'), std::string::npos) << "a reverse-domain name";
    EXPECT_EQ(str(CProcessState::getBuildInfo("_plugin-format")), "VST3");
    EXPECT_EQ(str(CProcessState::getBuildInfo("_no-such-key")), "");

    CProcessState::releaseBuildInfo();
    EXPECT_EQ(CProcessState::buildInfo(), nullptr);
    // After the release a lookup gives empty text, the same answer as for an unknown key.
    EXPECT_EQ(str(CProcessState::getBuildInfo("_plugin-format")), "");
    CProcessState::releaseBuildInfo();  // nothing left to release
}

TEST(CProcessState, IdentifierDrawsAreConsecutiveAndUniqueAcrossThreads)
{
    ASSERT_EQ(CProcessState::initRandom(), nullptr);
    const uint64_t first = CProcessState::nextIdentifier();
    EXPECT_EQ(CProcessState::nextIdentifier(), first + 1);

    constexpr int kThreads = 4;
    constexpr int kDraws = 20000;
    // Sized before the threads start and not resized later; each thread appends only to its own
    // inner vector, so no lock is needed.
    std::vector<std::vector<uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kDraws; ++i) drawn[size_t(t)].push_back(CProcessState::nextIdentifier());
        });
    for (std::thread& t : threads) t.join();
    std::set<uint64_t> all;
    for (const auto& d : drawn) all.insert(d.begin(), d.end());
    // The set merges duplicates, so a size of 80000 means that all draws differ. With 80000
    // different values, a span of 79999 leaves no room for a gap.
    EXPECT_EQ(all.size(), size_t(kThreads * kDraws)) << "a value was handed out twice";
    EXPECT_EQ(*all.rbegin() - *all.begin(), uint64_t(kThreads * kDraws - 1)) << "no value skipped";
    CProcessState::releaseRandom();
    CProcessState::releaseRandom();
}

TEST(CProcessState, ProcessorsTimeAndAuthor)
{
    ASSERT_EQ(CProcessState::initProcessorCount(), nullptr);
    EXPECT_EQ(CProcessState::processorCount(), int32_t(sysconf(_SC_NPROCESSORS_ONLN)));

    ASSERT_EQ(CProcessState::initTimebase(), nullptr);
    // 2500000000 ticks make 2.5 seconds, so one tick counts as a nanosecond.
    EXPECT_DOUBLE_EQ(CProcessState::ticksToSeconds(2500000000u), 2.5);
    ASSERT_EQ(CProcessState::initLoadTime(), nullptr);
    const double a = CProcessState::secondsSinceLoad();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double b = CProcessState::secondsSinceLoad();
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 1.0) << "measured from the new load time";
    // The sleep lasts at least 20 ms; the bound of 19 ms leaves a little room for clock
    // differences.
    EXPECT_GE(b - a, 0.019);

    // The text is empty until its init step has run, and empty again after its release.
    EXPECT_EQ(str(CProcessState::authorText()), "");
    ASSERT_EQ(CProcessState::initAuthorText(), nullptr);
    EXPECT_EQ(str(CProcessState::authorText()), "Kestrum");
    CProcessState::releaseAuthorText();
    EXPECT_EQ(str(CProcessState::authorText()), "");
}
