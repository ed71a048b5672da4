// Fixture of the channel-moving processes: definitions compiled from XML with parameters
// declared in code-readable form, the process built as the root of "plugin.modMain" with the
// shell's input link and a sink behind it, and one block run with a value per input channel:
// what reaches the sink, channel by channel, with the buffer that carried it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../AudioParamTestSupport.h"
#include "../ProcessDefTestSupport.h"

namespace qeltest {

// An "audio:param" of one value per element, wide range, storable.
inline std::string paramXml(const char* name, const char* defValues)
{
    return std::string("<audio:param name=\"") + name +
           "\" element-size=\"1\" converter=\"shared::audio.paramcvt.real\" min-values=\"-100\" max-values=\"100\" "
           "def-values=\"" +
           defValues + "\" is-storable=\"true\"/>";
}

// "g.main": an input router, then a mid/side coder (encoding, not bypassed), with their
// parameters at these values; the router publishes its counts to "router.channel-counts" when
// asked.
inline std::string routerAndCoderXml(const char* routing, const char* grouping, const char* pairs, bool counts)
{
    return std::string(R"(<defs><core:object name="g">
  <audio:process-def name="main" is-auto-links="true" bypass-state-id="-1">
    <audio:modRouter name="router" bypass-state-id="-1")") +
           (counts ? R"( channel-counts-param="plugin.modMain.router.channel-counts">)" : ">") +
           paramXml("routing", routing) + paramXml("grouping", grouping) +
           (counts ? paramXml("channel-counts", "0;0;0;0;0;0;0;0") : std::string()) +
           R"(<audio:param-alloc param-name="routing" index="0" use-all-elements="true"/>
      <audio:param-alloc param-name="grouping" index="1" use-all-elements="true"/>
    </audio:modRouter>
    <audio:modMSCoder name="coder" bypass-state-id="-1">)" +
           paramXml("pairs", pairs) + paramXml("mode", "0") + paramXml("bypass", "0") +
           R"(<audio:param-alloc param-name="pairs" index="0" use-all-elements="true"/>
      <audio:param-alloc param-name="mode" index="1"/>
      <audio:param-alloc param-name="bypass" index="2"/>
    </audio:modMSCoder>
  </audio:process-def>
</core:object></defs>)";
}

// A channel as it reached a consumer.
struct Seen {
    int32_t index;
    int32_t tag;
    double value;           // first sample
    const double* buffer;   // the buffer that carried it
    bool operator==(const Seen& o) const
    {
        return index == o.index && tag == o.tag && (value == o.value || (std::isnan(value) && std::isnan(o.value)));
    }
};

inline std::ostream& operator<<(std::ostream& o, const Seen& s)
{
    return o << "{" << s.index << ", tag " << s.tag << ", " << s.value << "}";
}

class SignalPathFixture : public GraphDefFixture {
protected:
    // Group 0 of the parameter "plugin.modMain.<name>" becomes `values`.
    void setValues(const char* name, const std::vector<double>& values)
    {
        qel::CAudioParamEntry* e = collector->getParam(qel::CString((std::string("plugin.modMain.") + name).c_str()));
        ASSERT_NE(e, nullptr) << name;
        e->setValue(changeOf(0, 0, values, layoutOf(1), true), nullptr, {});
    }
    // Value (g, 0) of every group g of a parameter, as the main thread sees it.
    std::vector<double> groupValues(const char* name)
    {
        qel::CAudioParamEntry* e = collector->getParam(qel::CString((std::string("plugin.modMain.") + name).c_str()));
        qel::CAudioParamLock lock(e, nullptr);
        std::vector<double> out;
        for (int32_t g = 0; g < e->values().groupCount; ++g) out.push_back(e->values().value(g, 0));
        return out;
    }

    // One block: queued changes applied, channel c filled with values[c] (n samples); the
    // input buffers are kept in `fed`.
    std::vector<Seen> runBlock(const std::vector<double>& values, int32_t n = 8)
    {
        applyChanges();
        fed.clear();
        for (int32_t c = 0; c < inputLink->channelCount; ++c) {
            double* b = qel::CBlockBufferPool::acquire(pool, n * 8);
            for (int32_t k = 0; k < n; ++k) b[k] = values[size_t(c)];
            inputLink->channels[c].buffer = b;
            fed.push_back(b);
        }
        inputLink->blockLength = n;
        root->process();
        return collect(sink);
    }
    std::vector<Seen> collect(qel::CAudioProcessBase* s)
    {
        s->processGraph();
        std::vector<Seen> out;
        for (int32_t i = 0; i < s->mainPort->channelCount; ++i) {
            const qel::CAudioChannel* c = s->mainPort->channelPointers[i];
            out.push_back({c->index, c->tag, c->buffer ? c->buffer[0] : NAN, c->buffer});
        }
        s->releaseBlockBuffers();
        return out;
    }

    std::vector<const double*> fed;
};

}  // namespace qeltest
