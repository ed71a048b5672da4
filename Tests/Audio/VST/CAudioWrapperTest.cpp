// The host-independent wrapper over the shipped definitions: start-up and its checks, block
// slicing and events, sample formats, channel layouts and routing defaults, host state,
// editor size, many instances side by side, what an instance's end leaves to the module, and
// the audio thread's real-time behaviour.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizCollector.h"
#include "Core/CAppData.h"
#include "Platform/CFrameInsets.h"
#include "Platform/CScreenRect.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CPersistentThread.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/CWriteSeqBuffer.h"
#include "RealtimeProbe.h"
#include "WrapperTestSupport.h"

namespace {

using namespace qeltest;
using qel::CAudioParamEntry;
using qel::CAudioWrapper;
using qel::CString;
using qel::CTimedEvent;

constexpr double kNoise = 1e-12;  // the anti-denormal noise the inputs carry

CAudioParamEntry* param(CAudioWrapper* w, const char* name) { return w->collector()->getParam(CString(name)); }

std::vector<double> values(CAudioWrapper* w, const char* name, int n)
{
    std::vector<double> out;
    for (int k = 0; k < n; ++k) out.push_back(paramValue(param(w, name), k));
    return out;
}

std::vector<std::string> strings(CAudioWrapper* w, const char* name)
{
    CAudioParamEntry* e = param(w, name);
    qel::CAudioParamLock lock(e, nullptr);
    std::vector<std::string> out;
    for (int k = 0; k < e->values().elementCount(0); ++k) out.push_back(text(e->getString(0, k)));
    return out;
}

void setUIScale(const char* scale)
{
    ASSERT_EQ(errorText(qel::CAppData::setString(qel::CAppData::local(), "ui-scale", scale, nullptr)), "");
}

// A host block of `frames` samples with channel c carrying (c + 1) x value.
void runBlock(CAudioWrapper* w, HostBuffers& in, HostBuffers& out, double value)
{
    for (int32_t c = 0; c < in.channels; ++c)
        for (int32_t j = 0; j < in.frames; ++j) in.set(c, j, (c + 1) * value);
    w->processBlock(in.data(), out.data(), in.frames);
}

// ---- Start-up -----------------------------------------------------------------------------------

TEST(CAudioWrapper, StartsFromTheShippedDefinitions)
{
    auto w = makeInstance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text(w->appName()), "VIRN");
    EXPECT_EQ(text(w->vendorName()), "Kestrum");
    EXPECT_EQ(w->pluginCode(), 0x5649524Eu);
    EXPECT_EQ(w->versionMajor() * 10000 + w->versionMinor() * 100 + w->versionPatch(), 10000);
    EXPECT_EQ(w->getInternalChannelCount(), 8);
    EXPECT_EQ(w->getGroupCount(), 8);
    EXPECT_TRUE(w->usesSidechain());
    EXPECT_TRUE(w->isStarted());
    EXPECT_TRUE(w->isActive());
    EXPECT_EQ(w->registry()->getProgramCount(), 9) << "factory programs";
    EXPECT_EQ(w->interfaceBase()->dataProvider(), static_cast<qel::CAudioInterfaceDataProvider*>(w.get()));
    // Host parameters know their bridge and index; a UI gesture on one reaches the host.
    ASSERT_EQ(w->extParams()->count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(w->extParams()->at(i)->hostIndex(), i);
        EXPECT_EQ(w->extParams()->at(i)->hostBridge(), static_cast<qel::CAudioExtParamHostBridge*>(w.get()));
    }
    CAudioParamEntry* bypass = param(w.get(), "plugin.modMain.bypass-enable");
    w->beginEditByIndex(bypass, 0, 0);
    w->endEditByIndex(bypass, 0, 0);
    w->beginEditByIndex(param(w.get(), "plugin.modMain.groupsel"), 0, 0);
    EXPECT_EQ(w->edits, (std::vector<std::string>{"begin 1", "end 1"}));
    // A program change made elsewhere is told to the host; the wrapper's own are not.
    w->registry()->setCurrentProgram(2, nullptr);
    EXPECT_GT(w->programChanges, 0);
    const int told = w->programChanges;
    qel::CUpdateInfo own;
    own.sender = w.get();
    w->m_programChangeListener.onUpdate(&own);
    EXPECT_EQ(w->programChanges, told);

    auto other = makeInstance();
    EXPECT_NE(other->noiseState().x, w->noiseState().x) << "every instance has its own noise";
    EXPECT_EQ(w->outputModule()->hostOutputChannels, 2);
}

TEST(CAudioWrapper, InitChecksTheProjectAttributes)
{
    qel::CObject* project = qel::CObject::sharedRoot()->findObject(CString("project"));
    ASSERT_NE(project, nullptr);
    struct Case {
        const char* attr;
        const char* value;
        const char* error;  // message, "" for success
    } cases[] = {
        {"plugin-intchannel-count", "16", ""},
        {"plugin-intchannel-count", "17", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", "0", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", "", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-group-count", "8", ""},
        {"plugin-group-count", "9", "Invalid 'plugin-group-count' attribute value."},
        {"app-name", "", "Plug-in name is empty."},
        {"app-vendor", "", "Vendor name is empty."},
        {"plugin-code", "VIR", "Invalid plug-in code in string 'VIR'."},
        {"app-version", "1.0.0.1", "Invalid version specification in string '1.0.0.1'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
        const CString saved = project->getAttrString(c.attr);
        ASSERT_EQ(errorText(project->setAttr(CString(c.attr), CString(c.value), true)), "");
        std::unique_ptr<CTestWrapper> w(new CTestWrapper());
        qel::CError* e = w->init();
        const std::string all = e ? text(qel::CError::getText(e)) : "";
        EXPECT_EQ(errorText(e), c.error);
        if (*c.error) {
            EXPECT_NE(all.find("Sources/Audio/VST/CAudioWrapper"), std::string::npos) << all;
        }
        ASSERT_EQ(errorText(project->setAttr(CString(c.attr), saved, true)), "");
    }

    uint32_t code = 0;
    EXPECT_EQ(errorText(CAudioWrapper::acquirePluginCode(CString("ABCD"), &code)), "");
    EXPECT_EQ(code, 0x41424344u);
    EXPECT_NE(errorText(CAudioWrapper::acquirePluginCode(CString("ABCDE"), &code)), "");
    struct Version {
        const char* text;
        int major, minor, patch;  // -1: refused
    } versions[] = {{"3.21", 3, 21, 0}, {"1.2.3", 1, 2, 3}, {"0x10.2", 16, 2, 0}, {"1", -1, 0, 0},
                    {"1.2.3.4", -1, 0, 0}, {"1.x", -1, 0, 0}, {"1.-2", -1, 0, 0}};
    for (const Version& v : versions) {
        SCOPED_TRACE(v.text);
        int32_t parts[3] = {-9, -9, -9};
        const std::string error = errorText(CAudioWrapper::parseVersion(CString(v.text), parts));
        if (v.major < 0) {
            EXPECT_NE(error, "");
            EXPECT_EQ(parts[0], -9) << "nothing written on failure";
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(std::vector<int>(parts, parts + 3), (std::vector<int>{v.major, v.minor, v.patch}));
        }
    }
    EXPECT_EQ(CAudioWrapper::parseTail(CString("")), 0.0);
    EXPECT_EQ(CAudioWrapper::parseTail(CString("2.5")), 2.5);
    EXPECT_EQ(CAudioWrapper::parseTail(CString("long")), 0.4);
}

// ---- Blocks and events ----------------------------------------------------------------------------

TEST(CAudioWrapper, BlocksAreCutAtEventsAndAtMost512Samples)
{
    auto w = makeInstance();
    HostBuffers in(2, 1024, false, false), out(2, 1024, false, false);
    CAudioParamEntry* bypass = param(w.get(), "plugin.modMain.bypass-enable");
    w->recordSubBlocks = true;
    struct Case {
        std::vector<int32_t> offsets;
        int32_t frames;
        std::vector<CTestWrapper::SubBlock> expected;
    } cases[] = {
        {{0, 100, 100, 700}, 1024, {{0, 100}, {100, 512}, {612, 88}, {700, 324}}},
        {{}, 600, {{0, 512}, {512, 88}}},
        {{2000}, 1024, {{0, 512}, {512, 512}}},  // beyond the block: dropped
        {{700, 5}, 1024, {{0, 5}, {5, 512}, {517, 183}, {700, 324}}},  // unsorted
    };
    for (const Case& c : cases) {
        w->subBlocks.clear();
        for (int32_t offset : c.offsets) w->appendEvent({offset, CTimedEvent::kParamChange, 1, 0.0});
        w->processBlock(in.data(), out.data(), c.frames);
        EXPECT_EQ(w->subBlocks, c.expected);
        EXPECT_EQ(w->eventCount(), 0) << "never carried over";
    }
    // A change at offset 0 reaches the audio side before the first sample; other kinds and
    // indices outside the list do nothing.
    w->appendEvent({0, CTimedEvent::kParamChange, 1, 1.0});
    w->appendEvent({0, 7, 0, 1.0});
    w->appendEvent({0, CTimedEvent::kParamChange, 99, 1.0});
    w->processBlock(in.data(), out.data(), 64);
    EXPECT_EQ(paramValue(bypass, 0, true), 1.0);
    EXPECT_EQ(paramValue(bypass), 1.0);

    // Host queues: all points up to 32, else 31 evenly spaced and the last.
    struct Queue {
        static bool point(void*, int32_t index, int32_t* offset, double* value)
        {
            *offset = index;
            *value = 0.0;
            return true;
        }
    };
    w->appendQueueEvents(0, 100, &Queue::point, nullptr);
    std::vector<int32_t> picked;
    for (int i = 0; i < w->eventCount(); ++i) picked.push_back(w->eventAt(i).offset);
    EXPECT_EQ(picked, (std::vector<int32_t>{0,  3,  6,  9,  12, 15, 18, 21, 25, 28, 31, 34, 37, 40, 43, 46,
                                            50, 53, 56, 59, 62, 65, 68, 71, 75, 78, 81, 84, 87, 90, 93, 99}));
    w->clearEvents();
    w->appendQueueEvents(0, 20, &Queue::point, nullptr);
    EXPECT_EQ(w->eventCount(), 20);
    w->clearEvents();
}

TEST(CAudioWrapper, ConvertsFloatAndDoubleSeparateAndInterleaved)
{
    auto w = makeInstance();
    struct Format {
        bool in64, inInterleaved, out64, outInterleaved, rightMissing;
    } formats[] = {{false, false, false, false, false}, {true, false, true, false, false},
                   {false, true, true, false, false},   {true, false, false, true, false},
                   {true, true, true, true, false},     {false, false, true, false, false},
                   {false, false, true, false, true}};
    // The caller's floating-point mode comes back unchanged after the block.
    const uint32_t word = qel::CFlushDenormalsScope::controlWord();
    const uint32_t both = qel::CFlushDenormalsScope::kFlushToZero | qel::CFlushDenormalsScope::kDenormalsAreZero;
    qel::CFlushDenormalsScope::setControlWord(word & ~both);
    for (const Format& f : formats) {
        SCOPED_TRACE(std::to_string(f.in64) + std::to_string(f.inInterleaved) + std::to_string(f.out64) +
                     std::to_string(f.outInterleaved) + std::to_string(f.rightMissing));
        w->setInputFormat(f.in64, f.inInterleaved);
        w->setOutputFormat(f.out64, f.outInterleaved);
        HostBuffers in(2, 700, f.in64, f.inInterleaved), out(2, 700, f.out64, f.outInterleaved);
        for (int32_t j = 0; j < 700; ++j) {
            in.set(0, j, std::sin(j * 0.01));
            in.set(1, j, f.rightMissing ? 0.0 : -0.5 + j / 1000.0);
            out.set(0, j, 9.0);
            out.set(1, j, 9.0);
        }
        if (f.rightMissing) in.pointers[1] = nullptr;
        // The graph analyses the input with noise drawn from the wrapper's one state, channel
        // after channel, a sub-block (512, then 188 samples) at a time; the host hears the input
        // as it was, converted only where the formats differ.
        qel::CDenormNoise state = w->m_noise;
        std::vector<double> noise[2] = {std::vector<double>(700), std::vector<double>(700)};
        for (int32_t start : {0, 512})
            for (int32_t c = 0; c < 2; ++c) state.fill(noise[c].data() + start, start == 0 ? 512 : 188);
        w->processBlock(in.data(), out.data(), 700);
        EXPECT_EQ(std::memcmp(&w->m_noise, &state, sizeof state), 0) << "the noise drawn differs";
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t j = 0; j < 700; ++j) {
                const double fed = c == 1 && f.rightMissing ? 0.0 : in.get(c, j);
                const double heard = f.out64 ? fed : double(float(fed));
                ASSERT_EQ(out.get(c, j), heard) << c << " " << j;
            }
        EXPECT_EQ(w->controlWordInBlock & both, both);
        EXPECT_EQ(qel::CFlushDenormalsScope::controlWord() & both, 0u);
    }
    qel::CFlushDenormalsScope::setControlWord(word);

    // A lone channel draws the state's sequence in order.
    {
        auto mono = makeInstance(1, 1, {"M"});
        mono->setOutputFormat(true, false);
        HostBuffers monoIn(1, 700, false, false), monoOut(1, 700, true, false);
        for (int32_t j = 0; j < 700; ++j) monoIn.set(0, j, std::cos(j * 0.02));
        qel::CDenormNoise state = mono->m_noise;
        std::vector<double> noise(700);
        state.fill(noise.data(), 512);
        state.fill(noise.data() + 512, 188);
        mono->processBlock(monoIn.data(), monoOut.data(), 700);
        EXPECT_EQ(std::memcmp(&mono->m_noise, &state, sizeof state), 0) << "the noise drawn differs";
        for (int32_t j = 0; j < 700; ++j) ASSERT_EQ(monoOut.get(0, j), monoIn.get(0, j)) << j;
    }

    // A missing input channel is heard as silence, a missing output channel is skipped, an
    // output channel without an input of its own is silence.
    w->setInputFormat(false, false);
    w->setOutputFormat(false, false);
    w->setChannelCounts(2, 0, 3);
    w->setOutputFormat(false, false);
    HostBuffers in(2, 256, false, false), out(3, 256, false, false);
    for (int32_t j = 0; j < 256; ++j) out.set(2, j, 9.0);
    in.pointers[1] = nullptr;
    w->processBlock(in.data(), out.data(), 256);
    for (int32_t j = 0; j < 256; ++j) {
        ASSERT_EQ(out.get(1, j), 0.0);
        ASSERT_EQ(out.get(2, j), 0.0);
    }
}

// The host's 32-bit output: every length around the vector steps, values that round either
// way, beyond float range, below its normal range, NaN and infinity, all as a plain
// conversion rounds them.
TEST(CAudioWrapper, DoublesBecomeFloatsAsAPlainConversionRoundsThem)
{
    const double specials[] = {1.0 + 0x1p-24,  1.0 + 0x1p-24 + 0x1p-40, -(1.0 + 3 * 0x1p-24), 0x1p-140, -0x1p-149,
                               0x1p-150,       1e300,                   -1e300,                std::nan(""),
                               INFINITY,       -INFINITY,               -0.0,                  0.1};
    for (int32_t count : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 512}) {
        SCOPED_TRACE(count);
        std::vector<double> in(size_t(count) + 1);
        for (int32_t j = 0; j < count; ++j)
            in[size_t(j)] = j % 3 == 0 ? specials[j / 3 % 13] : std::sin(j * 0.37) * (1.0 + j);
        std::vector<float> out(size_t(count) + 1, 9.0f), want(size_t(count) + 1, 9.0f);
        for (int32_t j = 0; j < count; ++j) want[size_t(j)] = float(in[size_t(j)]);
        qel::CAudioWrapper::doublesToFloats(in.data(), out.data(), count);
        // Bits, so that NaN and the sign of zero count; the place past the end stays untouched.
        EXPECT_EQ(std::memcmp(out.data(), want.data(), sizeof(float) * out.size()), 0);
    }
}

// The analysis copy of the input: one NaN or infinity anywhere in a run (the vector steps' lanes,
// their remainder) is found, counted and made silence; finite values stay as they are.
TEST(CAudioWrapper, NonFiniteInputSamplesBecomeSilenceAndAreCounted)
{
    for (int32_t count : {1, 7, 15, 16, 17, 33, 512}) {
        for (int32_t at = 0; at < count; at += count > 20 ? 5 : 1) {
            for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
                SCOPED_TRACE(std::to_string(count) + " " + std::to_string(at) + " " + std::to_string(bad));
                std::vector<double> x(static_cast<size_t>(count));
                for (int32_t j = 0; j < count; ++j) x[size_t(j)] = std::sin(j * 0.37) * 1e300;
                const std::vector<double> finite = x;
                x[size_t(at)] = bad;
                EXPECT_EQ(qel::CAudioWrapper::silenceNonFinite(x.data(), count), 1);
                for (int32_t j = 0; j < count; ++j) EXPECT_EQ(x[size_t(j)], j == at ? 0.0 : finite[size_t(j)]);
            }
        }
        std::vector<double> clean(static_cast<size_t>(count), 1e308);
        EXPECT_EQ(qel::CAudioWrapper::silenceNonFinite(clean.data(), count), 0) << "the largest doubles are finite";
    }
}

// ---- Channel layouts ---------------------------------------------------------------------------

TEST(CAudioWrapper, RoutingFollowsTheHostLayoutWhileLeftAtItsDefault)
{
    struct Layout {
        const char* name;
        std::vector<const char*> main, side;
        std::vector<double> inRouting, outRouting, grouping, sidechain, mute;
        const char* group0;
    } layouts[] = {
        {"mono", {"M"}, {}, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3},
         {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}, "MONO"},
        {"stereo", {"L", "R"}, {}, {1, 2, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3},
         {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}, "STEREO"},
        {"5.1", {"L", "R", "C", "Lfe", "Ls", "Rs"}, {}, {1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 3, 4, 5, 6, 0, 0},
         {0, 0, 0, 0, 0, 0, 3, 3}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}, "MULTI"},
        {"stereo + stereo side-chain", {"L", "R"}, {"L", "R"}, {1, 2, 3, 4, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 2, 2, 3, 3}, {2, 3, 2, 3, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 0}, "STEREO"},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        auto w = makeInstance(int32_t(l.main.size()), int32_t(l.main.size()), l.main, l.side);
        EXPECT_EQ(values(w.get(), "plugin.modMain.io-params.in-routing", 8), l.inRouting);
        EXPECT_EQ(values(w.get(), "plugin.modMain.io-params.out-routing", 8), l.outRouting);
        EXPECT_EQ(values(w.get(), "plugin.modMain.io-params.grouping", 8), l.grouping);
        EXPECT_EQ(values(w.get(), "plugin.modMain.io-params.sidechain", 8), l.sidechain);
        EXPECT_EQ(values(w.get(), "plugin.modMain.io-params.sidechain-mute", 8), l.mute);
        std::vector<std::string> groups{l.group0, "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"};
        EXPECT_EQ(strings(w.get(), "plugin.modMain.io-params.group-names"), groups);
        std::vector<std::string> names(l.main.begin(), l.main.end());
        names.insert(names.end(), l.side.begin(), l.side.end());
        EXPECT_EQ(strings(w.get(), "plugin.modMain.io-params.in-channel-names"), names);
        EXPECT_EQ(w->getInputChannelCount(), int32_t(l.main.size() + l.side.size()));
        EXPECT_EQ(w->getSidechainChannelCount(), int32_t(l.side.size()));
        // The default layout is recognised again: a later layout rewrites it.
        qel::CStringArray mono;
        mono.add(CString("M"));
        w->setHostChannelNames(mono, qel::CStringArray());
        EXPECT_EQ(values(w.get(), "plugin.modMain.io-params.in-routing", 2), (std::vector<double>{1, 0}));
    }

    // A layout the user edited is never overwritten; nor is one with a mid/side pair.
    for (const char* edit : {"group", "routing", "ms"}) {
        SCOPED_TRACE(edit);
        auto w = makeInstance();
        if (std::string(edit) == "group") {
            CAudioParamEntry* e = param(w.get(), "plugin.modMain.io-params.group-names");
            qel::CAudioParamLock lock(e, nullptr);
            e->setString(0, 0, CString("Drums"), nullptr, &lock, qel::CAudioParamChangeContext{});
        } else {
            const char* name = std::string(edit) == "ms" ? "plugin.modMain.io-params.ms-pairs"
                                                         : "plugin.modMain.io-params.in-routing";
            CAudioParamEntry* e = param(w.get(), name);
            qel::CAudioParamLock lock(e, nullptr);
            const double v[2] = {2, 1};
            qel::CAudioParamChange c;
            c.setLayout(e->values().layout());
            c.elementCount = 2;
            c.values = v;
            e->setValue(c, &lock, {});
        }
        const std::vector<double> before = values(w.get(), "plugin.modMain.io-params.in-routing", 8);
        qel::CStringArray six;
        for (const char* n : {"L", "R", "C", "Lfe", "Ls", "Rs"}) six.add(CString(n));
        w->setHostChannelNames(six, qel::CStringArray());
        EXPECT_EQ(values(w.get(), "plugin.modMain.io-params.in-routing", 8), before);
    }
}

TEST(CAudioWrapper, ChannelCountsStayWithinTheAnnouncementTable)
{
    auto w = makeInstance();
    // 16 main channels leave no room for a side-chain.
    EXPECT_TRUE(w->setChannelCounts(18, 2, 16));
    EXPECT_EQ(w->getInputChannelCount(), 16);
    EXPECT_EQ(w->getSidechainChannelCount(), 0);
    EXPECT_TRUE(w->setChannelCounts(17, 2, 2));
    EXPECT_EQ(w->getInputChannelCount(), 16);
    EXPECT_EQ(w->getSidechainChannelCount(), 1);
    EXPECT_FALSE(w->setChannelCounts(17, 2, 2)) << "unchanged";
    w->resetChannelMap();
    EXPECT_EQ(w->inputLink()->channelCount, 16);
    HostBuffers in(17, 64, false, false), out(2, 64, false, false), side(1, 64, false, false);
    w->setSidechainBuffers(side.data(), false, false);
    w->processBlock(in.data(), out.data(), 64);
}

// ---- Host facts ------------------------------------------------------------------------------------

TEST(CAudioWrapper, HostFactsReachTheirParameters)
{
    auto w = makeInstance();
    CAudioParamEntry* mode = param(w.get(), "plugin.modMain.host-oversampling-mode");
    EXPECT_EQ(w->oversamplingMode(), 0) << "real time, rtmode 1";
    struct Case {
        double rate;
        const char* force;
        int mode;
    } cases[] = {{48000, "0", 2}, {96000, "0", 1}, {192000, "0", 0}, {48000, "true", -2}, {96000, "1", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(errorText(qel::CAppData::setString(qel::CAppData::local(), "force-auto-oversampling", c.force,
                                                     nullptr)),
                  "");
        w->setOffline(false);
        w->setSampleRate(c.rate);
        w->setOffline(true);
        EXPECT_EQ(w->oversamplingMode(), c.mode);
        EXPECT_EQ(paramValue(mode), c.mode);
        EXPECT_EQ(paramValue(param(w.get(), "plugin.modMain.host-offline")), 1.0);
    }
    ASSERT_EQ(errorText(qel::CAppData::setString(qel::CAppData::local(), "force-auto-oversampling", "0", nullptr)), "");

    w->setHostTrackName(CString("Bass"));
    EXPECT_EQ(strings(w.get(), "plugin.modMain.host-track-name"), std::vector<std::string>{"Bass"});
    CAudioParamEntry* latency = param(w.get(), "plugin.modMain.host-latency-change");
    w->requestLatencyChange();
    EXPECT_EQ(paramValue(latency), 1.0);
    w->ackLatencyChange();
    EXPECT_EQ(paramValue(latency), 0.0);
}

// ---- Host state ------------------------------------------------------------------------------------

TEST(CAudioWrapper, StateRoundTripsAndABadStateChangesNothing)
{
    auto a = makeInstance();
    param(a.get(), "plugin.modMain.modVIRN.spectrum-params.block-size")->setDouble(0, nullptr, nullptr, 7.0);
    param(a.get(), "plugin.modMain.bypass-enable")->setDouble(0, nullptr, nullptr, 1.0);
    {
        CAudioParamEntry* e = param(a.get(), "plugin.modMain.instance-name");
        qel::CAudioParamLock lock(e, nullptr);
        e->setString(0, 0, CString("Drum bus"), nullptr, &lock, qel::CAudioParamChangeContext{});
    }
    qel::CWriteSeqBuffer stream;
    ASSERT_EQ(errorText(a->getState(stream)), "");
    qel::CByteBuffer state;
    ASSERT_EQ(errorText(stream.moveTo(state)), "");
    ASSERT_GT(state.length(), 16);

    auto b = makeInstance();
    auto snapshot = [&] {
        return std::make_tuple(paramValue(param(b.get(), "plugin.modMain.modVIRN.spectrum-params.block-size")),
                               paramValue(param(b.get(), "plugin.modMain.bypass-enable")),
                               strings(b.get(), "plugin.modMain.instance-name"));
    };
    const auto fresh = snapshot();
    std::vector<uint8_t> bytes(state.data(), state.data() + state.length());
    std::vector<uint8_t> corrupt = bytes;
    corrupt[corrupt.size() / 2] ^= 0x5A;
    qel::CByteBuffer bank;
    ASSERT_EQ(errorText(a->getStateBankOrPreset(bank, false, false)), "");
    struct Bad {
        const char* name;
        std::vector<uint8_t> data;
    } bad[] = {{"corrupt", corrupt},
               {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)},
               {"bank block", std::vector<uint8_t>(bank.data(), bank.data() + bank.length())},
               {"empty", {}}};
    for (const Bad& s : bad) {
        SCOPED_TRACE(s.name);
        qel::CMemoryReader reader(s.data.data(), int32_t(s.data.size()));
        EXPECT_NE(errorText(b->setState(reader)), "");
        EXPECT_EQ(snapshot(), fresh);
    }
    qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(errorText(b->setState(reader)), "");
    EXPECT_EQ(snapshot(), std::make_tuple(7.0, 1.0, std::vector<std::string>{"Drum bus"}));

    // The memory-block form: a bare header is an empty state, a cut one is an error.
    auto c = makeInstance();
    const uint8_t zeros[16] = {};
    const uint8_t header[16] = {1};
    EXPECT_EQ(errorText(c->setStateBankOrPreset(zeros, 0, true, true)), "");
    EXPECT_EQ(errorText(c->setStateBankOrPreset(zeros, 16, true, true)), "");
    EXPECT_NE(errorText(c->setStateBankOrPreset(zeros, 10, true, true)), "");
    EXPECT_NE(errorText(c->setStateBankOrPreset(header, 16, true, true)), "");
    qel::CByteBuffer block;
    ASSERT_EQ(errorText(a->getStateBankOrPreset(block, true, true)), "");
    EXPECT_EQ(errorText(c->setStateBankOrPreset(block.data(), block.length(), true, true)), "");
    EXPECT_EQ(paramValue(param(c.get(), "plugin.modMain.bypass-enable")), 1.0);
    ASSERT_EQ(errorText(a->getStateBankOrPreset(block, false, true)), "");
    EXPECT_EQ(errorText(c->setStateBankOrPreset(block.data(), block.length(), false, true)), "");
}

// A project file cut short by a full disk or a broken transfer: whatever byte the host's
// state ends at, it is refused with a message that says what is wrong, and the instance
// keeps its values.
TEST(CAudioWrapper, AStateCutAtAnyByteIsRefusedAndChangesNothing)
{
    auto source = makeInstance();
    param(source.get(), "plugin.modMain.modVIRN.spectrum-params.block-size")->setDouble(0, nullptr, nullptr, 7.0);
    {
        CAudioParamEntry* e = param(source.get(), "plugin.modMain.instance-name");
        qel::CAudioParamLock lock(e, nullptr);
        e->setString(0, 0, CString("Drum bus"), nullptr, &lock, qel::CAudioParamChangeContext{});
    }
    auto stateOf = [](CAudioWrapper* w) {
        qel::CWriteSeqBuffer stream;
        EXPECT_EQ(errorText(w->getState(stream)), "");
        std::vector<uint8_t> bytes(size_t(stream.getSize()));
        stream.copyTo(bytes.data());
        return bytes;
    };
    const std::vector<uint8_t> state = stateOf(source.get());
    ASSERT_GT(state.size(), 16u);

    auto target = makeInstance();
    param(target.get(), "plugin.modMain.bypass-enable")->setDouble(0, nullptr, nullptr, 1.0);
    const std::vector<uint8_t> kept = stateOf(target.get());
    ASSERT_NE(kept, state);
    for (size_t cut = 0; cut < state.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Exactly the cut bytes, so that a read beyond them is caught.
        std::vector<uint8_t> bytes(state.begin(), state.begin() + std::ptrdiff_t(cut));
        qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(errorText(target->setState(reader)).rfind("Premature end of ", 0), 0u);
        ASSERT_EQ(stateOf(target.get()), kept);
    }
    qel::CMemoryReader whole(state.data(), int32_t(state.size()));
    ASSERT_EQ(errorText(target->setState(whole)), "");
    EXPECT_EQ(stateOf(target.get()), state);
}

// ---- Editor size -----------------------------------------------------------------------------------

TEST(CAudioWrapper, EditorSizeFollowsScaleWindowSizeAndMinimum)
{
    auto w = makeInstance();
    setUIScale("1.5");
    w->getEditorSize();
    EXPECT_EQ(w->getUIScale(), 1.5);
    EXPECT_EQ(std::make_pair(w->editorWidth(), w->editorHeight()), std::make_pair(1275, 825));
    int32_t minWidth = 0, minHeight = 0;
    ASSERT_TRUE(w->checkSizeConstraint(&minWidth, &minHeight));
    EXPECT_EQ(std::make_pair(minWidth, minHeight), std::make_pair(1140, 750));
    // The host's resize is stored unscaled and comes back through the parameter's listener.
    w->setEditorSize(900, 300);
    EXPECT_EQ(values(w.get(), "plugin.modMain.main-window-size", 2), (std::vector<double>{600, 200}));
    EXPECT_EQ(std::make_pair(w->editorWidth(), w->editorHeight()), std::make_pair(1140, 750));
    w->setEditorSize(1276, 826);
    EXPECT_EQ(values(w.get(), "plugin.modMain.main-window-size", 2), (std::vector<double>{851, 551}));
    // A host's own window is covered: at 1.45 the nearest units of 1584 × 878 (1092 × 606) come
    // to 1583 × 879 pixels, a column short of the window; covering takes 1093 × 606.
    setUIScale("1.45");
    w->getEditorSize();
    const struct {
        bool covering;
        std::vector<double> units;
        std::pair<int32_t, int32_t> pixels;
    } hostSizes[] = {{false, {1092, 606}, {1583, 879}}, {true, {1093, 606}, {1585, 879}}};
    for (const auto& h : hostSizes) {
        SCOPED_TRACE(h.covering ? "covering" : "nearest");
        w->setEditorSize(1584, 878, h.covering);
        EXPECT_EQ(values(w.get(), "plugin.modMain.main-window-size", 2), h.units);
        EXPECT_EQ(std::make_pair(w->editorWidth(), w->editorHeight()), h.pixels);
    }
    setUIScale("1.5");
    w->getEditorSize();

    // A stored scale out of the selectable steps is clamped; one that is no number is 1.
    struct Scale {
        const char* stored;
        double scale;
    } scales[] = {{"abc", 1.0}, {"inf", 1.0}, {"nan", 1.0}, {"1e300", 2.0}, {"0", 0.8}, {"-2", 0.8}, {"1.25", 1.25}};
    for (const Scale& s : scales) {
        SCOPED_TRACE(s.stored);
        setUIScale(s.stored);
        w->getEditorSize();
        EXPECT_EQ(w->getUIScale(), s.scale);
        w->setEditorSize(1000, 700);
        for (double v : values(w.get(), "plugin.modMain.main-window-size", 2)) EXPECT_TRUE(std::isfinite(v));
    }
    setUIScale("1.0");
}

// The editor opens no larger than the room a screen's visible part leaves inside a host's window
// of a given frame (the host's bar and the window manager's title above, borders around): a
// stored scale at which the designed 850 × 550 would not fit is lowered for this editor to the
// largest in 5 % steps that fits (not below the smallest offered), a window size larger than the
// room is cut to it, and neither the user's stored scale nor the instance's window size changes.
// An unknown screen leaves everything.
TEST(CAudioWrapper, TheEditorOpensNoLargerThanTheRoomOfItsScreenInItsHostsFrame)
{
    auto w = makeInstance();
    const qel::CFrameInsets barAndBorders{4, 54, 4, 4}, thinBorders{1, 54, 1, 1}, none{};
    struct Case {
        const char* stored;
        double windowWidth, windowHeight;
        qel::CScreenRect area;
        qel::CFrameInsets frame;
        double scale;
        int32_t width, height;
    } cases[] = {
        // Room 1912 × 1022: 1.85 gives 1573 × 1018 (1.9 would be 1045 high).
        {"2.0", 850, 550, {0, 0, 1920, 1080}, barAndBorders, 1.85, 1573, 1018},
        {"2.0", 850, 550, {0, 27, 1920, 1053}, barAndBorders, 1.8, 1530, 990},  // a panel's share of the screen
        {"2.0", 850, 550, {0, 0, 1920, 1200}, barAndBorders, 2.0, 1700, 1100},
        // Room 1272 wide: 1.5 would be 1275 with its borders past the screen.
        {"1.75", 850, 550, {0, 0, 1280, 1024}, barAndBorders, 1.45, 1233, 798},
        {"1.75", 850, 550, {0, 0, 1280, 1024}, none, 1.5, 1275, 825},
        {"1.0", 850, 550, {0, 0, 1280, 1024}, barAndBorders, 1.0, 850, 550},
        {"1.0", 1700, 1100, {0, 0, 1600, 1000}, barAndBorders, 1.0, 1592, 942},
        {"1.0", 1700, 1100, {0, 0, 1600, 1000}, thinBorders, 1.0, 1598, 945},
        {"1.0", 8192, 8192, {0, 0, 1600, 1000}, barAndBorders, 1.0, 1592, 942},
        {"1.5", 1200, 700, {0, 0, 1920, 1080}, none, 1.5, 1800, 1050},
        {"1.0", 850, 550, {0, 0, 600, 400}, barAndBorders, 0.8, 608, 400},  // nothing fits: the smallest scale, the minimum wins
        {"1.0", 850, 550, {0, 0, 1600, 50}, barAndBorders, 0.8, 680, 400},  // a frame taller than the screen: no room
        {"2.0", 8192, 8192, {}, barAndBorders, 2.0, 16384, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " " + std::to_string(int(c.windowWidth)) + " on " +
                     std::to_string(c.area.width) + "x" + std::to_string(c.area.height) + " in a frame of " +
                     std::to_string(c.frame.top) + " above, " + std::to_string(c.frame.left) + " beside");
        // The instance's size, as a host sets it at 100 %.
        setUIScale("1.0");
        w->getEditorSize();
        w->setEditorSize(int32_t(c.windowWidth), int32_t(c.windowHeight));
        setUIScale(c.stored);
        w->getEditorSize();
        w->fitEditorTo(c.area, c.frame);
        EXPECT_EQ(w->getUIScale(), c.scale);
        EXPECT_EQ(std::make_pair(w->editorWidth(), w->editorHeight()), std::make_pair(c.width, c.height));
        EXPECT_EQ(std::string(qel::CAppData::getString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString()).cstr()),
                  c.stored);
        EXPECT_EQ(values(w.get(), "plugin.modMain.main-window-size", 2), (std::vector<double>{c.windowWidth, c.windowHeight}));
    }
    setUIScale("1.0");
}

// The frame an editor counts on for its first size is never less than a host's bar and borders
// inside the window manager's frame, however little a host's window was measured with or the
// manager told: the same stored scale opens at one size. A host's window or a manager that takes
// more on a side is counted on from then on, side by side (the widest measured stays).
TEST(CAudioWrapper, TheFrameAnEditorCountsOnIsTheGuessOrTheWidestMeasured)
{
    qel::CAudioWrapper::forgetHostFrame();
    qel::CAudioWrapper::rememberManagerFrame(qel::CFrameInsets{});
    const qel::CFrameInsets guess = qel::CAudioWrapper::guessedHostFrame();
    EXPECT_TRUE(guess == (qel::CFrameInsets{8, 86, 8, 12})) << "a bar of 54 and borders of 4 in a title of 32 and borders of 4 and 8";
    const struct {
        const char* what;
        qel::CFrameInsets manager, measured, counted;
    } cases[] = {
        {"thin frames", {1, 20, 1, 5}, {1, 20, 1, 1}, {8, 86, 8, 12}},
        {"nothing measured around", {}, {}, {8, 86, 8, 12}},
        {"a wide manager", {10, 60, 10, 10}, {}, {14, 114, 14, 14}},
        {"a host's tall bar", {1, 20, 1, 5}, {1, 140, 1, 1}, {8, 140, 8, 12}},
        {"the widest measured stays", {1, 20, 1, 5}, {0, 0, 0, 40000}, {8, 140, 8, 0x7FFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qel::CAudioWrapper::rememberManagerFrame(c.manager);
        qel::CAudioWrapper::rememberHostFrame(c.measured);
        const qel::CFrameInsets g = qel::CAudioWrapper::guessedHostFrame();
        EXPECT_TRUE(g == c.counted) << g.left << " " << g.top << " " << g.right << " " << g.bottom;
    }
    qel::CAudioWrapper::forgetHostFrame();
    qel::CAudioWrapper::rememberManagerFrame(qel::CFrameInsets{});
}

// ---- Activation ---------------------------------------------------------------------------------

TEST(CAudioWrapper, ActivationPrimesOnceAndTellsTheClients)
{
    auto w = makeInstance();
    const double time = w->env()->time;
    w->activate();
    EXPECT_EQ(w->env()->time, time) << "already active: no second priming pass";
    w->deactivate();
    EXPECT_FALSE(w->isActive());
    const double after = w->env()->time;
    w->deactivate();
    EXPECT_EQ(w->env()->time, after);
    // Sample rates are announced once per change, from the main thread's idle work.
    w->setSampleRate(44100.0);
    w->setSampleRate(44100.0);
    EXPECT_EQ(w->getSampleRate(), 44100.0);
    EXPECT_TRUE(w->isLayoutChanged());
    w->idle();
}

// The display rate the editor's exchange names with each poll is the one the analysers publish
// at from the next host block on: a slow editor gets few records, a fast one many.
TEST(CAudioWrapper, AnalysersPublishAtTheRateTheEditorPollsAt)
{
    auto w = makeInstance();
    ASSERT_TRUE(w);
    qel::CAudioVizCollector* viz = w->vizCollector();
    const char* const kMeter = "plugin.modMain.modMeterOut";
    viz->addOwnListener(viz->getVizEntry(CString(kMeter)));
    HostBuffers in(2, 480, false, false), out(2, 480, false, false);
    // The meter's records of channel 0 in one poll at `fps`.
    auto poll = [&](double fps) {
        qel::CWriteSeqBuffer buffer;
        EXPECT_EQ(errorText(viz->writeVizData(buffer, fps)), "");
        std::vector<char> bytes(size_t(buffer.getSize()));
        buffer.copyTo(bytes.data());
        qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        double blockTime = 0.0;
        qel::CError* e = qel::CAudioStreamIO::readDouble(reader, blockTime);
        int records = 0;
        for (int32_t count = 1; !e && count != 0;) {
            e = qel::CAudioStreamIO::readInt32(reader, count);
            CString name;
            if (!e && count != 0) e = reader.readString(name);
            for (int32_t i = 0; i < count && !e; ++i) {
                qel::CAudioVizData* record = nullptr;
                e = qel::CAudioVizData::readRecord(reader, record);
                if (record && record->channel == 0 && name.equalsCStr(kMeter)) ++records;
                delete record;
            }
        }
        EXPECT_EQ(errorText(e), "");
        return records;
    };
    // Records per second over two seconds of 10 ms blocks, polled after each, once the rate
    // asked for has had a second to take.
    auto perSecond = [&](double fps) {
        for (int b = 0; b < 100; ++b) {
            runBlock(w.get(), in, out, 0.25);
            w->idle();
            poll(fps);
        }
        int records = 0;
        for (int b = 0; b < 200; ++b) {
            runBlock(w.get(), in, out, 0.25);
            w->idle();
            records += poll(fps);
        }
        return records / 2.0;
    };
    for (const double fps : {10.0, 60.0, 25.0}) {
        SCOPED_TRACE(fps);
        EXPECT_NEAR(perSecond(fps), fps, 0.1 * fps);
    }
}

// ---- Many instances -------------------------------------------------------------------------------

// 64 instances side by side, 10 s of audio each with its own signal.
TEST(CAudioWrapper, SixtyFourInstancesKeepTheirSignalsApart)
{
    const int32_t blocks = 480000 / 512;
    std::vector<std::unique_ptr<CTestWrapper>> instances;
    for (int i = 0; i < 64; ++i) {
        instances.push_back(makeInstance());
        ASSERT_NE(instances.back(), nullptr);
    }
    HostBuffers in(2, 512, false, false), out(2, 512, false, false);
    for (int32_t b = 0; b < blocks; ++b) {
        for (int i = 0; i < 64; ++i) {
            const double level = (i + 1) / 128.0;
            runBlock(instances[i].get(), in, out, level);
            if (b == blocks - 1) {
                ASSERT_NEAR(out.get(0, 511), level, 1e-6) << i;
                ASSERT_NEAR(out.get(1, 511), 2 * level, 1e-6) << i;
            }
        }
    }
    for (auto& w : instances) w->idle();
    instances.clear();
}

// ---- Teardown -------------------------------------------------------------------------------------

// Notes the kernel's id of the thread it runs on: unlike an address, never that of a thread
// made after another was freed.
class CThreadIdTask final : public qel::CWorkerThread {
public:
    CThreadIdTask(std::mutex* mutex, std::set<pid_t>* ids) : m_mutex(mutex), m_ids(ids) {}
    qel::CError* run() override
    {
        std::lock_guard<std::mutex> guard(*m_mutex);
        m_ids->insert(gettid());
        return nullptr;
    }

private:
    std::mutex* m_mutex;
    std::set<pid_t>* m_ids;
};

// The threads that ran a pool of `tasks` tasks.
std::set<pid_t> runPool(int tasks)
{
    std::mutex mutex;
    std::set<pid_t> ids;
    qel::CWorkerThreadPool pool;
    for (int i = 0; i < tasks; ++i) EXPECT_EQ(errorText(pool.addWorker(new CThreadIdTask(&mutex, &ids))), "");
    for (int i = 0; i < pool.count(); ++i) pool.threadAt(i)->task()->start();
    EXPECT_EQ(errorText(pool.wait(true)), "");
    return ids;
}

// The threads waiting on the process-wide free list, walked by taking each and giving all
// back in their order: a list freed behind its back fails here (or under ASan).
std::set<qel::CPersistentThread*> idleThreads()
{
    std::vector<qel::CPersistentThread*> taken;
    while (qel::CPersistentThread* t = qel::CPersistentThread::takeIdle()) taken.push_back(t);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) qel::CPersistentThread::pushIdle(*it);
    return std::set<qel::CPersistentThread*>(taken.begin(), taken.end());
}

// The free list belongs to the module and is freed only when it unloads: an instance that
// ends while another lives leaves every parked thread where it was, ready for the next pool.
TEST(CAudioWrapper, AnEndingInstanceLeavesTheIdleThreadsToTheModule)
{
    const std::set<pid_t> first = runPool(3);
    ASSERT_EQ(first.size(), 3u);
    const std::set<qel::CPersistentThread*> parked = idleThreads();
    ASSERT_GE(parked.size(), 3u);

    auto kept = makeInstance();
    auto ending = makeInstance();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(ending, nullptr);
    HostBuffers in(2, 512, false, false), out(2, 512, false, false);
    runBlock(ending.get(), in, out, 0.25);
    ending.reset();
    EXPECT_EQ(idleThreads(), parked);

    runBlock(kept.get(), in, out, 0.5);
    EXPECT_NEAR(out.get(1, 511), 1.0, 1e-6);
    // The last parked are taken first: the same three threads serve the next pool, none made anew.
    EXPECT_EQ(runPool(3), first);
    kept.reset();
    EXPECT_EQ(idleThreads(), parked);
}

// ---- Real time ------------------------------------------------------------------------------------

// A host notification queued while the audio thread holds a parameter waits for the main
// thread; an instance destroyed first must deliver none of them on its way out, when the
// binding that would take them is already gone.
TEST(CAudioWrapper, NotificationsLeftByTheAudioThreadGoWithTheInstance)
{
    for (bool idleFirst : {true, false}) {
        SCOPED_TRACE(idleFirst ? "an idle tick before the end" : "no idle tick");
        auto w = makeInstance();
        ASSERT_NE(w, nullptr);
        w->hostChanges.clear();
        {
            qel::CAudioParamLock lock(param(w.get(), "plugin.modMain.modVIRN.outmeter-type"), qel::CAudioParamLock::kTry);
            ASSERT_TRUE(lock.isLocked());
            w->collector()->queueHostNotification(w.get(), 0, 0.5);
        }
        EXPECT_TRUE(w->hostChanges.empty()) << "left for the main thread";
        if (idleFirst) {
            w->idle();
            EXPECT_EQ(w->hostChanges.size(), 1u);
        }
        w.reset();
    }
}

TEST(CAudioWrapper, ProcessWithAutomationNeitherAllocatesNorBlocks)
{
    auto w = makeInstance();
    HostBuffers in(2, 1024, false, false), out(2, 1024, false, false);
    auto block = [&](int i) {
        for (int k = 0; k < 8; ++k)
            w->appendEvent({k * 128, CTimedEvent::kParamChange, k & 1, ((i + k) % 10) / 10.0});
        runBlock(w.get(), in, out, 0.25);
    };
    for (int i = 0; i < 200; ++i) {
        block(i);
        if (i % 20 == 0) w->idle();
    }
    w->idle();
    // Every way the inputs are read: 64-bit, interleaved, a missing channel.
    HostBuffers in64(2, 1024, true, false), inInterleaved(2, 1024, false, true), inMissing(2, 1024, false, false);
    inMissing.pointers[1] = nullptr;
    struct Format {
        bool is64, interleaved;
        HostBuffers* buffers;
    } formats[] = {{true, false, &in64}, {false, true, &inInterleaved}, {false, false, &inMissing}};
    const auto readEveryFormat = [&] {
        for (const Format& f : formats) {
            w->setInputFormat(f.is64, f.interleaved);
            for (int i = 0; i < 4; ++i) w->processBlock(f.buffers->data(), out.data(), 1024);
        }
        w->setInputFormat(false, false);
    };
    readEveryFormat();  // whole sub-blocks take buffers of a size the automation never asked for
    w->idle();
    qeltest::CRealtimeProbe::start();
    for (int i = 0; i < 200; ++i) block(i);
    readEveryFormat();
    const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
    if (qeltest::CRealtimeProbe::available()) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.blockingLocks, 0);
        EXPECT_EQ(counts.fileOps, 0);
    }
    w->idle();
}

}  // namespace
