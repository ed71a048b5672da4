// The five analysis families as the definitions declare them: their type keys make their own
// definition and process classes, the terminal gives each module its channels and
// parameters, and the records reach the instance's collector under the process's name.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "../AudioStreamBytes.h"
#include "../ModuleTestSupport.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/Processes/CModMeter.h"
#include "Audio/Processes/CModMeterCorr.h"
#include "Audio/Processes/CModSpectrum.h"
#include "Audio/Processes/CModStatsPeak.h"
#include "Audio/Processes/CModStatsRMS.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qel;
using namespace qeltest;

namespace {

// Loads one graph definition holding five analysis processes, then builds and runs them one at a
// time against a visualisation collector made in SetUp. Audio goes in through the module graph
// fixture's input link, the process and the sink run block by block, and the results come back
// only as serialised collector replies, which records() decodes. The collector must be in the
// context and have a listener for "plugin.modMain" before a process is built. Stream time is
// shared state under the environment's lock, and the test advances it itself.
class AnalysisFamiliesTest : public ModuleGraphFixture {
protected:
    void SetUp() override
    {
        ModuleGraphFixture::SetUp();
        CObject* audio = shared->findChild("audio");
        ASSERT_NE(audio, nullptr);
        ParamConverterFixture::build<CAudioParamDef>(audio, "audio:param", "param-enable-viz",
                              {{"element-size", "1"},
                               {"converter", "shared::audio.paramcvt.enum-enable"},
                               {"min-values", "0"},
                               {"max-values", "1"},
                               {"def-values", "0"}});
        viz = ParamConverterFixture::build<CAudioVizCollector>(plugin, "audio:viz-collector", "viz-collector",
                                        {{"env", "^audio-env"}, {"param-collector", "^param-collector"}});
        ASSERT_NE(viz, nullptr);
        context.vizCollector = viz;
        // The listener is registered under the name that records() later expects in the reply.
        // Registering only queues a change, so the list is taken and run through processBlock
        // here, before any audio flows.
        CAudioVizCollector::CVizEntry* entry = viz->getVizEntry("plugin.modMain");
        viz->addOwnListener(entry);
        CAudioVizCollector::COwnChangeList* list = nullptr;
        {
            // The inner scope releases the lock before processBlock runs; only taking the list
            // needs it. The caller owns the list afterwards and frees it.
            CSpinLock::CGuard guard(env->lock);
            list = viz->takeOwnChangesLocked();
        }
        viz->processBlock(list, false);
        CAudioVizCollector::freeOwnChanges(list);
    }
    void TearDown() override
    {
        // The graph goes first, while the context still points at the collector. The test body
        // leaves its last process built, so this call is what destroys it.
        destroyGraph();
        context.vizCollector = nullptr;
        ModuleGraphFixture::TearDown();
    }

    // (channel, value1) of every record of the process, from one viz-data reply.
    std::vector<std::pair<int32_t, double>> records(int32_t* type = nullptr)
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errorText(viz->writeVizData(out, 30.0)), "");
        Bytes bytes(size_t(out.getSize()));
        out.copyTo(bytes.data());
        CMemoryReader r(bytes.data(), int32_t(bytes.size()));
        double time = 0;
        EXPECT_EQ(errorText(CAudioStreamIO::readDouble(r, time)), "");
        std::vector<std::pair<int32_t, double>> found;
        for (;;) {
            int32_t n = 0;
            EXPECT_EQ(errorText(CAudioStreamIO::readInt32(r, n)), "");
            if (n <= 0) break;
            CString name;
            EXPECT_EQ(errorText(r.readString(name)), "");
            EXPECT_EQ(text(name), "plugin.modMain");
            for (int32_t i = 0; i < n; ++i) {
                CAudioVizData* record = nullptr;
                EXPECT_EQ(errorText(CAudioVizData::readRecord(r, record)), "");
                if (!record) continue;
                if (type) *type = record->typeCode;
                double v = 0;
                if (auto* m = dynamic_cast<CAudioVizDataMeter*>(record)) v = m->value1;
                // A spectrum has no value1, so its first bin stands in for it.
                if (auto* s = dynamic_cast<CAudioVizDataSpectrum*>(record)) v = s->bins()[0];
                found.push_back({record->channel, v});
                // The reader hands over ownership of each record; the channel and value were
                // copied out just before.
                delete record;
            }
        }
        return found;
    }

    // Not deleted by this class.
    CAudioVizCollector* viz = nullptr;
};

TEST_F(AnalysisFamiliesTest, EachFamilyHostsItsModulesAndPublishes)
{
    struct Row {
        const char* key;
        const char* attrs;
        const char* param;  // declared under the process with its value, allocated at `index`
        const char* index;
        const char* value;
        bool spike;                     // one sample of 1.5 on every channel
        std::vector<int32_t> channels;  // of the records
        double expected;                // value1 (the DC bin for spectra) of each channel's last record
        double tolerance;
        int32_t typeCode;
    } rows[] = {
        {"audio:modMeter", "fps=\"10\"", "rms-time", "1", "0.01", false, {0, 1}, 0.5, 1e-6, CAudioVizData::kTypeMeter},
        {"audio:modMeterCorr", "is-terminal-whole=\"true\"", "avg-time", "0", "0.01", false, {0}, 1.0, 1e-9,
         CAudioVizData::kTypeMeter},
        // value1 of the peak statistics counts the samples over full scale.
        {"audio:modStatsPeak", "fps=\"10\"", "true-peak", "3", "0", true, {0, 1}, 1.0, 0.0, CAudioVizData::kTypeMeter},
        {"audio:modStatsRMS", "fps=\"10\"", "gain", "1", "2", false, {0, 1}, 1.0, 1e-12, CAudioVizData::kTypeMeter},
        // A constant of 0.5 through a window summing to sqrt(2) puts 0.5 sqrt(2) in the DC bin.
        {"audio:modSpectrum", "", "avg-time", "3", "0.01", false, {0, 1}, 0.5 * std::sqrt(2.0), 1e-6,
         CAudioVizData::kTypeSpectrum},
    };
    std::string defs;
    int n = 0;
    for (const Row& r : rows) {
        // A row's position becomes its name, so the first is "f0" and the last "f4". The
        // allocation ties the parameter to the index given in the row, such as "rms-time" to 1.
        defs += "<" + std::string(r.key) + " name=\"f" + std::to_string(n++) + "\" bypass-state-id=\"-1\" " + r.attrs +
                ">" + param(r.param, r.value) + "<audio:param-alloc name=\"a\" param-name=\"" + r.param +
                "\" index=\"" + r.index + "\"/></" + r.key + ">";
    }
    ASSERT_EQ(loadGraph(defs), "");
    n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        ASSERT_EQ(build(("graph.f" + std::to_string(n++)).c_str(), 2, 48000.0), "");
        auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(root);
        ASSERT_NE(terminal, nullptr);
        records();  // nothing queued from before
        // 200 blocks of 512 samples at 48 kHz make about 2.13 s, far longer than the 0.01 s
        // averaging times, so the last records show settled values.
        for (int b = 0; b < 200; ++b) {
            feedInput(0.5, 512);
            // Written after the input is filled and before the process runs, otherwise the
            // constant would replace it. Only one sample per channel exceeds 1.0, hence the exact
            // count of 1.
            if (r.spike && b == 10)
                for (int32_t c = 0; c < inputLink->channelCount; ++c) inputLink->channels[c].buffer[7] = 1.5;
            root->process();
            sink->processGraph();
            sink->releaseBlockBuffers();
            CSpinLock::CGuard guard(env->lock);
            env->time += 512 / 48000.0;
        }
        int32_t type = -1;
        std::map<int32_t, double> last;
        // Later records overwrite earlier ones, leaving the newest value per channel.
        for (auto [channel, v] : records(&type)) last[channel] = v;
        EXPECT_EQ(type, r.typeCode);
        EXPECT_EQ(last.size(), r.channels.size());
        for (int32_t c : r.channels) {
            // Must stop here when the channel is missing, because last[c] would insert a zero and
            // compare that.
            ASSERT_TRUE(last.count(c)) << c;
            EXPECT_NEAR(last[c], r.expected, r.tolerance) << "channel " << c;
        }
        // One slot per reporting module: two for the per-channel rows, but one for the correlation
        // row, whose single module takes both channels.
        EXPECT_EQ(terminal->slots.count(), int(r.channels.size()));
        destroyGraph();
    }
    // The families make their own process classes.
    ASSERT_EQ(build("graph.f4", 1, 44100.0), "");
    EXPECT_NE(dynamic_cast<CModSpectrum*>(root), nullptr);
    destroyGraph();
    ASSERT_EQ(build("graph.f2", 1, 44100.0), "");
    EXPECT_NE(dynamic_cast<CModStatsPeak*>(root), nullptr);
}

}  // namespace
