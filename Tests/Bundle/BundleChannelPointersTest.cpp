// Hosts whose process data announce more channels than the buses they negotiated (with no
// pointers behind the extra ones), or fewer: the bundle reads and writes only the channels of
// its buses, takes those the host did not give as missing, and hands the host's audio back bit
// for bit on every channel both sides have, at either sample size, on the main buses and the
// side-chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BundleHost.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kFrames = 512;
constexpr int32 kBusChannels = 2;  // every bus is stereo
constexpr int32 kMaxAnnounced = 8;

// What a host's array holds past the pointers it really has: an address nothing may touch.
void* const kNoChannel = reinterpret_cast<void*>(uintptr_t(8));

struct CPointerCase {
    const char* name;
    int32 inputs;   // channels the main input announces
    int32 outputs;  // the main output
    int32 side;     // the side-chain (0: no side-chain in the call)
};

const CPointerCase kCases[] = {
    {"MoreInputs", 8, 2, 0},         {"MoreOutputs", 2, 8, 0},        {"MoreOfBoth", 8, 8, 0},
    {"FewerInputs", 1, 2, 0},        {"FewerOutputs", 2, 1, 0},       {"NoInputChannels", 0, 2, 0},
    {"MoreSideChannels", 2, 2, 8},   {"FewerSideChannels", 2, 2, 1},  {"MoreOfAll", 8, 8, 8},
};

// One bus of the call: real buffers for the channels both sides have, the rest of the
// announced count pointing nowhere.
struct CBus {
    CBus(int32 announced, size_t bytes) : pointers(kMaxAnnounced, kNoChannel)
    {
        const int32 real = std::min(announced, kBusChannels);
        for (int32 c = 0; c < real; ++c) {
            buffers.emplace_back(bytes);
            pointers[size_t(c)] = buffers.back().data();
        }
        bus.numChannels = announced;
        bus.channelBuffers32 = reinterpret_cast<float**>(pointers.data());
    }
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<void*> pointers;
    AudioBusBuffers bus{};
};

class BundleChannelPointers : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_EQ(m_bundle.load(), ""); }
    void TearDown() override { m_bundle.unload(); }

    bundlehost::CBundle m_bundle;
};

TEST_P(BundleChannelPointers, OnlyTheBusesChannelsAreTouchedAndPassBitExact)
{
    const bool is64 = GetParam();
    const size_t sample = is64 ? sizeof(double) : sizeof(float);
    const size_t bytes = size_t(kFrames) * sample;
    for (const CPointerCase& c : kCases) {
        SCOPED_TRACE(c.name);
        bundlehost::CInstance instance;
        ASSERT_EQ(instance.make(m_bundle.factory()), "");
        ASSERT_NO_FATAL_FAILURE(instance.start(SpeakerArr::kStereo, c.side > 0 ? SpeakerArr::kStereo : 0, is64, kFrames));

        CBus inputs[2] = {CBus(c.inputs, bytes), CBus(c.side, bytes)};
        CBus output(c.outputs, bytes);
        AudioBusBuffers inBuses[2] = {inputs[0].bus, inputs[1].bus};
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = is64 ? kSample64 : kSample32;
        data.numSamples = kFrames;
        data.numInputs = c.side > 0 ? 2 : 1;
        data.numOutputs = 1;
        data.inputs = inBuses;
        data.outputs = &output.bus;
        for (int block = 0; block < 3; ++block) {
            SCOPED_TRACE(block);
            // Every channel its own tone, with the values a conversion or added noise would
            // show; the outputs hold what the host left there before.
            for (int bus = 0; bus < 2; ++bus)
                for (size_t ch = 0; ch < inputs[bus].buffers.size(); ++ch)
                    for (int32 s = 0; s < kFrames; ++s) {
                        const double v = (s == 0 ? 1e-30 : 0.2) * std::sin(0.01 * double((bus * 2 + ch + 1) * (block * kFrames + s)));
                        if (is64)
                            reinterpret_cast<double*>(inputs[bus].buffers[ch].data())[s] = v;
                        else
                            reinterpret_cast<float*>(inputs[bus].buffers[ch].data())[s] = float(v);
                    }
            for (std::vector<uint8_t>& b : output.buffers) std::memset(b.data(), 0x5A, bytes);
            ASSERT_EQ(instance.processor->process(data), kResultOk);
            for (size_t ch = 0; ch < output.buffers.size(); ++ch) {
                const uint8_t* got = output.buffers[ch].data();
                if (ch < inputs[0].buffers.size()) {
                    EXPECT_EQ(std::memcmp(got, inputs[0].buffers[ch].data(), bytes), 0)
                        << "output " << ch << " is not its input";
                } else {
                    // The host gave no such input: the bus's channel is missing, heard as silence.
                    const std::vector<uint8_t> zeros(bytes, 0);
                    EXPECT_EQ(std::memcmp(got, zeros.data(), bytes), 0) << "output " << ch << " is not silent";
                }
            }
        }
        instance.release();
    }
}

std::string sampleSizeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Double" : "Float"; }

INSTANTIATE_TEST_SUITE_P(SampleSizes, BundleChannelPointers, ::testing::Bool(), sampleSizeName);

}  // namespace
