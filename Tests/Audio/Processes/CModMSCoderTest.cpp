#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Audio/Processes/CModMSCoder.h"
#include "SignalPathFixture.h"

using qel::CModMSCoder;
using qeltest::Seen;

namespace {

class ModMSCoderTest : public qeltest::SignalPathFixture {
protected:
    void buildCoder(int32_t channels, const char* pairs, const char* mode = "0")
    {
        const std::string xml = std::string(R"(<defs><core:object name="c"><audio:modMSCoder name="coder" bypass-state-id="-1">)") +
                                qeltest::paramXml("pairs", pairs) + qeltest::paramXml("mode", mode) +
                                qeltest::paramXml("bypass", "0") +
                                R"(<audio:param-alloc param-name="pairs" index="0" use-all-elements="true"/>
                                   <audio:param-alloc param-name="mode" index="1"/>
                                   <audio:param-alloc param-name="bypass" index="2"/>
                                   </audio:modMSCoder></core:object></defs>)";
        ASSERT_EQ(load(xml), "");
        ASSERT_EQ(build("c.coder", channels), "");
        coder = dynamic_cast<CModMSCoder*>(root);
        ASSERT_NE(coder, nullptr);
    }
    CModMSCoder* coder = nullptr;
};

TEST(ModMSCoderFunctions, EncodeThenDecodeReturnsTheInput)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    constexpr int n = 4096;
    std::vector<double> l(n), r(n), m(n), s(n), l2(n), r2(n);
    for (int i = 0; i < n; ++i) {
        l[size_t(i)] = d(gen);
        r[size_t(i)] = d(gen);
    }
    CModMSCoder::msEncode(l.data(), r.data(), m.data(), s.data(), n);
    CModMSCoder::msDecode(m.data(), s.data(), l2.data(), r2.data(), n);
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(m[size_t(i)], (l[size_t(i)] + r[size_t(i)]) / 2, 1e-16);
        EXPECT_NEAR(s[size_t(i)], (l[size_t(i)] - r[size_t(i)]) / 2, 1e-16);
        worst = std::fmax(worst, std::fmax(std::fabs(l2[size_t(i)] - l[size_t(i)]), std::fabs(r2[size_t(i)] - r[size_t(i)])));
    }
    EXPECT_LE(worst, 1e-15);
}

// Bit for bit what one sample at a time gives, at every length around the vector steps.
TEST(ModMSCoderFunctions, EveryLengthCodesAsSampleBySample)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 515}) {
        SCOPED_TRACE(n);
        std::vector<double> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            a[size_t(i)] = d(gen);
            b[size_t(i)] = d(gen) * 1e-3;
        }
        std::vector<double> encoded[2], decoded[2], wantEncoded[2], wantDecoded[2];
        for (auto* v : {encoded, decoded, wantEncoded, wantDecoded})
            v[0] = v[1] = std::vector<double>(size_t(n) + 1, 7.0);
        for (int i = 0; i < n; ++i) {
            const double x = a[size_t(i)], y = b[size_t(i)];
            const double side = (y - x) * -0.5;
            wantEncoded[0][size_t(i)] = y + side;
            wantEncoded[1][size_t(i)] = side;
            wantDecoded[0][size_t(i)] = y + x;
            wantDecoded[1][size_t(i)] = x - y;
        }
        CModMSCoder::msEncode(a.data(), b.data(), encoded[0].data(), encoded[1].data(), n);
        CModMSCoder::msDecode(a.data(), b.data(), decoded[0].data(), decoded[1].data(), n);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(encoded[k], wantEncoded[k]) << k;
            EXPECT_EQ(decoded[k], wantDecoded[k]) << k;
        }
    }
}

// Channel c carries 1 + c (or the row's values); a pair of A and B encodes to mid (A + B) / 2
// on A's channel and side (A - B) / 2 on B's.
TEST_F(ModMSCoderTest, PairsFormFromTheFirstTwoChannelsOfANumber)
{
    struct Row {
        const char* name;
        std::vector<double> pairs;
        double bypass;
        std::vector<double> in;
        std::vector<double> out;
        std::vector<bool> passed;  // the input's own buffer arrived
    } rows[] = {
        {"MS1 on 0 and 1", {1, 1, 0, 0}, 0, {1.0, 0.5, 3, 4}, {0.75, 0.25, 3, 4}, {false, false, true, true}},
        {"a third channel of the pair passes", {1, 1, 1, 0}, 0, {1, 2, 3, 4}, {1.5, -0.5, 3, 4}, {false, false, true, true}},
        {"a lone member passes", {0, 0, 2, 0}, 0, {1, 2, 3, 4}, {1, 2, 3, 4}, {true, true, true, true}},
        {"two pairs crossed", {2, 1, 1, 2}, 0, {1, 2, 3, 5}, {3, 2.5, -0.5, -2}, {false, false, false, false}},
        {"bypass passes everything", {1, 1, 2, 2}, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, {true, true, true, true}},
        {"rounded pair numbers", {0.5, 1.49, -0.4, 0}, 0, {1, 2, 3, 4}, {1.5, -0.5, 3, 4}, {false, false, true, true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (&r != rows) {
            TearDown();
            SetUp();
        }
        buildCoder(4, "0,0,0,0");
        setValues("pairs", r.pairs);
        setValues("bypass", {r.bypass});
        const std::vector<Seen> seen = runBlock(r.in);
        ASSERT_EQ(seen.size(), 4u);
        for (size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(seen[c].index, int32_t(c));
            EXPECT_DOUBLE_EQ(seen[c].value, r.out[c]) << c;
            EXPECT_EQ(seen[c].buffer == fed[c], r.passed[c]) << c;
        }
        EXPECT_EQ(pool->outstanding, 0);
    }
}

TEST_F(ModMSCoderTest, ModeSelectsEncoderOrDecoder)
{
    buildCoder(2, "1,1");
    EXPECT_EQ(runBlock({1.0, 0.5}), (std::vector<Seen>{{0, 0, 0.75, nullptr}, {1, 0, 0.25, nullptr}}));
    setValues("mode", {0.5});
    EXPECT_EQ(runBlock({0.75, 0.25}), (std::vector<Seen>{{0, 0, 1.0, nullptr}, {1, 0, 0.5, nullptr}}));
    setValues("mode", {0.49});
    EXPECT_EQ(coder->coder, &CModMSCoder::msDecode);
    runBlock({0, 0});
    EXPECT_EQ(coder->coder, &CModMSCoder::msEncode);
}

// A new channel layout rebuilds the pairs even when "pairs" did not change.
TEST_F(ModMSCoderTest, NewLayoutRebuildsThePairs)
{
    buildCoder(1, "0,0,1,1");
    EXPECT_EQ(runBlock({1}), (std::vector<Seen>{{0, 0, 1, nullptr}}));
    EXPECT_EQ(coder->pairs.count(), 0);
    qeltest::setLinkLayout(inputLink, 4, 48000.0);
    EXPECT_EQ(runBlock({1, 2, 3, 5}),
              (std::vector<Seen>{{0, 0, 1, nullptr}, {1, 0, 2, nullptr}, {2, 0, 4, nullptr}, {3, 0, -1, nullptr}}));
}

}  // namespace

// What a channel carries is part of the layout its consumers see: a route or a pair that makes
// a channel from other sources reaches them as a new layout (what measures it starts again),
// the same values written again do not, and undoing a change gives back the old origins.
TEST_F(ModMSCoderTest, ChannelsMadeAnewReachTheConsumerAsANewLayout)
{
    ASSERT_EQ(load(qeltest::routerAndCoderXml("1,2", "0,0", "0,0", false)), "");
    ASSERT_EQ(build("g.main", 2), "");
    auto origins = [&] {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < sink->mainPort->channelCount; ++i) out.push_back(sink->mainPort->slots[i].origin);
        return out;
    };
    runBlock({1, 2});
    const std::vector<uint32_t> stereo = origins();
    ASSERT_EQ(stereo.size(), 2u);
    EXPECT_NE(stereo[0], stereo[1]);

    const struct {
        const char* name;
        std::vector<double> routing, pairs, bypass;
        bool isNew;
        std::vector<double> values;  // what the sink's channels carry, inputs 1 and 2
    } steps[] = {
        {"the same values again", {1, 2}, {0, 0}, {0}, false, {1, 2}},
        {"a mid/side pair", {1, 2}, {1, 1}, {0}, true, {1.5, -0.5}},
        {"the same pair again", {1, 2}, {1, 1}, {0}, false, {1.5, -0.5}},
        {"the pair bypassed", {1, 2}, {1, 1}, {1}, true, {1, 2}},
        {"the pair coded again", {1, 2}, {1, 1}, {0}, true, {1.5, -0.5}},
        {"no pair", {1, 2}, {0, 0}, {0}, true, {1, 2}},
        {"the inputs swapped", {2, 1}, {0, 0}, {0}, true, {2, 1}},
        {"both inputs on the first channel", {1, 1}, {0, 0}, {0}, true, {1.5}},
        {"back to stereo", {1, 2}, {0, 0}, {0}, true, {1, 2}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        setValues("router.routing", s.routing);
        setValues("coder.pairs", s.pairs);
        setValues("coder.bypass", s.bypass);
        const int before = sink->configUpdates;
        const std::vector<Seen> seen = runBlock({1, 2});
        EXPECT_EQ(sink->configUpdates > before, s.isNew);
        ASSERT_EQ(seen.size(), s.values.size());
        for (size_t c = 0; c < seen.size(); ++c) EXPECT_DOUBLE_EQ(seen[c].value, s.values[c]) << c;
    }
    EXPECT_EQ(origins(), stereo) << "the channels carry what they carried at the start";
}

namespace {

// "g.main": an input router, then the coder made with "is-pair-sources", which takes only
// "pairs".
std::string routerAndSourcesXml()
{
    return std::string(R"(<defs><core:object name="g">
  <audio:process-def name="main" is-auto-links="true" bypass-state-id="-1">
    <audio:modRouter name="router" bypass-state-id="-1">)") +
           qeltest::paramXml("routing", "1,2,3,4") + qeltest::paramXml("grouping", "0,0,0,0") +
           R"(<audio:param-alloc param-name="routing" index="0" use-all-elements="true"/>
      <audio:param-alloc param-name="grouping" index="1" use-all-elements="true"/>
    </audio:modRouter>
    <audio:modMSCoder name="sources" is-pair-sources="true" bypass-state-id="-1">)" +
           qeltest::paramXml("pairs", "0,0,0,0") +
           R"(<audio:param-alloc param-name="pairs" index="0" use-all-elements="true"/>
    </audio:modMSCoder>
  </audio:process-def>
</core:object></defs>)";
}

}  // namespace

// What the balance and the correlation of each group compare, from inputs carrying 1, 2, 3
// and 5: a group's own first two channels, or where one of them is a mid/side channel the left
// and right (uncoded) of its pair, in both groups of a pair set apart; none for a group of one
// other channel.
// Each group's two are numbered above the previous group's, left below right, and are the
// inputs' own buffers.
TEST_F(ModMSCoderTest, EachGroupGetsTheLeftAndRightItsChannelsComeFrom)
{
    struct Row {
        const char* name;
        std::vector<double> grouping, pairs;
        std::vector<qeltest::Seen> seen;  // index, tag (the group), value; no buffer compared
        std::vector<int> input;           // the input each seen channel is
    } rows[] = {
        {"one group of four", {0, 0, 0, 0}, {0, 0, 0, 0}, {{0, 0, 1, nullptr}, {1, 0, 2, nullptr}}, {0, 1}},
        {"two stereo groups", {0, 0, 1, 1}, {0, 0, 0, 0},
         {{0, 0, 1, nullptr}, {1, 0, 2, nullptr}, {2, 1, 3, nullptr}, {3, 1, 5, nullptr}}, {0, 1, 2, 3}},
        {"every channel its own group", {0, 1, 2, 3}, {0, 0, 0, 0}, {}, {}},
        {"mid and side each a group", {0, 1, 2, 3}, {1, 1, 0, 0},
         {{0, 0, 1, nullptr}, {1, 0, 2, nullptr}, {2, 1, 1, nullptr}, {3, 1, 2, nullptr}}, {0, 1, 0, 1}},
        {"mid and side in one group", {0, 0, 1, 1}, {1, 1, 0, 0},
         {{0, 0, 1, nullptr}, {1, 0, 2, nullptr}, {2, 1, 3, nullptr}, {3, 1, 5, nullptr}}, {0, 1, 2, 3}},
        {"a pair before the group's own channels", {0, 1, 1, 1}, {0, 2, 0, 2},
         {{0, 1, 2, nullptr}, {1, 1, 5, nullptr}}, {1, 3}},
        {"a pair behind the group's first two", {0, 0, 0, 0}, {0, 0, 1, 1}, {{0, 0, 1, nullptr}, {1, 0, 2, nullptr}}, {0, 1}},
        {"a pair's channel second in a group", {0, 0, 0, 1}, {0, 1, 0, 1},
         {{0, 0, 2, nullptr}, {1, 0, 5, nullptr}, {2, 1, 2, nullptr}, {3, 1, 5, nullptr}}, {1, 3, 1, 3}},
        {"a lone pair number pairs nothing", {0, 1, 1, 2}, {1, 0, 0, 0}, {{0, 1, 2, nullptr}, {1, 1, 3, nullptr}}, {1, 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (&r != rows) {
            TearDown();
            SetUp();
        }
        ASSERT_EQ(load(routerAndSourcesXml()), "");
        ASSERT_EQ(build("g.main", 4), "");
        runBlock({0, 0, 0, 0});  // the parameters bound
        setValues("router.grouping", r.grouping);
        setValues("sources.pairs", r.pairs);
        const std::vector<Seen> seen = runBlock({1, 2, 3, 5});
        EXPECT_EQ(seen, r.seen);
        for (size_t c = 0; c < seen.size() && c < r.input.size(); ++c)
            EXPECT_EQ(seen[c].buffer, fed[size_t(r.input[c])]) << "handed on, not copied: " << c;
        EXPECT_EQ(pool->outstanding, 0);
    }
}
