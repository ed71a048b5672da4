// Hosts that render offline, flush parameters or run single-threaded call process() on the
// thread that later opens the editor. The bundle, loaded through its factory as such a host
// loads it, processes a few blocks on the test's thread, then opens its editor there on each
// state of a table and keeps processing between the editor's frames: the editor opens, draws
// and stays up. The states are made by an instance of this process and handed to the bundle
// as the host state a project stores. A fresh load per state: each starts from the bundle's
// own untouched memory, as in a host that has just loaded it.
#include "BundleLibrary.h"
#include "EditorAcceptanceSupport.h"


#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/common/memorystream.h"

namespace singlethreadhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// One stored number of a state: an element of a parameter and its value.
struct CSetting {
    const char* param;
    int element;
    double value;
};

struct CStateCase {
    const char* name;
    std::vector<CSetting> settings;
};

const std::vector<CStateCase>& stateCases()
{
    static const std::vector<CStateCase> cases = {
        {"Defaults", {}},
        // The four a tester found crashing the editor every time.
        {"GroupSelectorTwo", {{"plugin.modMain.groupsel", 0, 2}}},
        {"FirstInputRoutedNowhere", {{"plugin.modMain.io-params.in-routing", 0, 0}}},
        {"FirstInputFromInputTwo", {{"plugin.modMain.io-params.in-routing", 0, 2}}},
        {"SideChainMuted", {{"plugin.modMain.io-params.sidechain-mute", 0, 1}}},
        // Others of the same kinds.
        {"LastGroupSelected", {{"plugin.modMain.groupsel", 0, 7}}},
        {"BothInputsRoutedNowhere",
         {{"plugin.modMain.io-params.in-routing", 0, 0}, {"plugin.modMain.io-params.in-routing", 1, 0}}},
        {"ChannelsInGroupTwo", {{"plugin.modMain.io-params.grouping", 0, 1}, {"plugin.modMain.io-params.grouping", 1, 1}}},
        {"MidSidePair", {{"plugin.modMain.io-params.ms-pairs", 0, 1}, {"plugin.modMain.io-params.ms-pairs", 1, 1}}},
        {"SecondGroupSelectedAndMuted",
         {{"plugin.modMain.groupsel", 0, 1}, {"plugin.modMain.io-params.sidechain-mute", 1, 1}}},
    };
    return cases;
}

class SingleThreadHost : public qeltest::CShippedEditorTest, public ::testing::WithParamInterface<CStateCase> {
protected:
    void TearDown() override
    {
        closeBundleEditor();
        if (m_component) {
            if (m_processor) {
                m_processor->setProcessing(false);
                m_processor->release();
            }
            m_component->setActive(false);
            if (m_controller) m_controller->release();
            m_component->terminate();
            m_component->release();
        }
        m_component = nullptr;
        m_processor = nullptr;
        m_controller = nullptr;
        m_bundle.unload();
        qeltest::CShippedEditorTest::TearDown();
    }

    // This process's instance set as the case says, and its state as a host stores it.
    void makeState(MemoryStream& state)
    {
        for (const CSetting& s : GetParam().settings) {
            qel::CAudioParamEntry* e = instance->collector()->getParam(qel::CString(s.param));
            ASSERT_NE(e, nullptr) << s.param;
            qel::CAudioParamLock lock(e, nullptr);
            double value = s.value;
            qel::CAudioParamChange c;
            c.group = 0;
            c.elementOffset = s.element;
            c.elementCount = 1;
            c.setLayout(e->values().layout());
            c.values = &value;
            c.data = &e->values().data;
            e->setValue(c, &lock, qel::CAudioParamChangeContext{});
        }
        ASSERT_EQ(instance->getState(&state), kResultOk);
        state.seek(0, IBStream::kIBSeekSet, nullptr);
    }

    // An instance of the bundle through its factory, given the state, processing stereo.
    void startBundleInstance(MemoryStream& state)
    {
        ASSERT_EQ(m_bundle.load(), "");
        PClassInfo info;
        ASSERT_EQ(m_bundle.factory()->getClassInfo(0, &info), kResultOk);
        ASSERT_EQ(m_bundle.factory()->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&m_component)),
                  kResultOk);
        ASSERT_EQ(m_component->initialize(&m_hostApp), kResultOk);
        m_component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&m_processor));
        m_component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&m_controller));
        ASSERT_NE(m_processor, nullptr);
        ASSERT_NE(m_controller, nullptr);
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        m_processor->setBusArrangements(&stereo, 1, &stereo, 1);
        ASSERT_EQ(m_component->setState(&state), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, kFrames, 48000.0};
        ASSERT_EQ(m_processor->setupProcessing(setup), kResultOk);
        m_component->setActive(true);
        m_processor->setProcessing(true);
    }

    // One block of a 1 kHz sine at -20 dBFS on both channels, on this thread.
    void processBlock()
    {
        for (int s = 0; s < kFrames; ++s) {
            const float v = float(0.1 * std::sin(m_phase));
            m_phase = std::fmod(m_phase + 2.0 * M_PI * 1000.0 / 48000.0, 2.0 * M_PI);
            m_in[0][s] = m_in[1][s] = v;
        }
        m_call.process(m_processor, kFrames);
    }

    bool openBundleEditor()
    {
        m_view = m_controller->createView(ViewType::kEditor);
        if (!m_view) return false;
        ViewRect size;
        m_view->getSize(&size);
        if (!m_window.open(std::getenv("DISPLAY"), size.getWidth(), size.getHeight())) return false;
        m_frame.onResize = [this](int32 w, int32 h) { m_window.resize(w, h); };
        m_view->setFrame(&m_frame);
        return m_view->attached(m_window.parent(), kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }
    void closeBundleEditor()
    {
        if (!m_view) return;
        m_view->removed();
        m_view->setFrame(nullptr);
        m_view->release();
        m_view = nullptr;
        m_window.close();
    }

    static constexpr int32 kFrames = 512;
    IComponent* m_component = nullptr;
    IAudioProcessor* m_processor = nullptr;
    IEditController* m_controller = nullptr;
    IPlugView* m_view = nullptr;
    qeltest::CXHostWindow m_window;
    host::HostFrame m_frame;

private:
    qeltest::CBundleLibrary m_bundle;
    HostApplication m_hostApp;  // counts no references: lives with the fixture
    float m_in[2][kFrames]{};
    float m_out[2][kFrames]{};
    float* m_inPtr[2] = {m_in[0], m_in[1]};
    float* m_outPtr[2] = {m_out[0], m_out[1]};
    host::ProcessCall m_call{m_inPtr, m_outPtr, 2};
    double m_phase = 0.0;
};

TEST_P(SingleThreadHost, TheEditorOpensAndDrawsOnTheThreadThatProcessed)
{
    MemoryStream state;
    ASSERT_NO_FATAL_FAILURE(makeState(state));
    ASSERT_NO_FATAL_FAILURE(startBundleInstance(state));
    for (int block = 0; block < 8; ++block) processBlock();
    ASSERT_TRUE(openBundleEditor()) << "the editor did not open";
    // A single-threaded host: a block between every turn of its loop, for about 100 frames.
    for (int turn = 0; turn < 100; ++turn) {
        processBlock();
        m_frame.runFor(0.02);
    }
    int width = 0, height = 0;
    const std::vector<uint32_t> shown = m_window.grab(&width, &height);
    ASSERT_FALSE(shown.empty());
    const std::set<uint32_t> colours(shown.begin(), shown.end());
    EXPECT_GT(colours.size(), 50u) << "the editor's window shows " << colours.size() << " colours";
}

INSTANTIATE_TEST_SUITE_P(States, SingleThreadHost, ::testing::ValuesIn(stateCases()),
                         [](const ::testing::TestParamInfo<CStateCase>& c) { return std::string(c.param.name); });

}  // namespace singlethreadhost
