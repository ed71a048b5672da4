// A project's state that was damaged before it reached this editor: the editor opens on it as
// a user opens it. A stored spectrum that does not load (it claims more levels than it holds,
// or carries a name of a megabyte) is left out and named in the editor's error window, the
// other stored spectrum and the rest of the state are there, and the damaged bytes are gone
// from the state; a window size that is no number opens the editor at its default size.
#include "EditorAcceptanceSupport.h"

#include <cmath>
#include <limits>
#include <string>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CSpectrumData.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "public.sdk/source/common/memorystream.h"

namespace damagedstate {

const char* const kStatic = "plugin.modMain.modVIRN.static-spectra.";
const char* const kMeterType = "plugin.modMain.modVIRN.outmeter-type";
const char* const kContainer = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view";

// A stored spectrum of a gently falling line, as the editor stores one.
qel::CByteBuffer storedSpectrum()
{
    qel::CAudioVizDataSpectrum record;
    record.setBinCount(1025);
    for (int i = 0; i < 1025; ++i) record.bins()[i] = -30.0 - 20.0 * double(i) / 1024.0;
    record.sampleRate = 48000.0;
    record.blockSize = 2048;
    qel::CSpectrumData data;
    data.fromVizData(record, qel::CString("Stereo"), qel::CString("L+R"), false);
    qel::CByteBuffer block;
    EXPECT_EQ(data.saveToBuffer(block), nullptr);
    return block;
}

class DamagedState : public qeltest::CShippedEditorTest {
protected:
    qel::CAudioParamEntry* entry(const std::string& name)
    {
        return instance->collector()->getParam(qel::CString(name.c_str()));
    }
    void setRaw(int element, const qel::CByteBuffer& bytes)
    {
        qel::CAudioParamEntry* e = entry(std::string(kStatic) + "data");
        qel::CAudioParamLock lock(e, nullptr);
        e->setRaw(0, element, bytes, nullptr, &lock, qel::CAudioParamChangeContext{});
    }
    void setNumber(const std::string& name, int element, double value)
    {
        qel::CAudioParamEntry* e = entry(name);
        qel::CAudioParamLock lock(e, nullptr);
        qel::CAudioParamChange c;
        c.group = 0;
        c.elementOffset = element;
        c.elementCount = 1;
        c.setLayout(e->values().layout());
        c.values = &value;
        c.data = &e->values().data;
        e->setValue(c, &lock, qel::CAudioParamChangeContext{});
    }
    qel::CByteBuffer raw(int element)
    {
        qel::CAudioParamEntry* e = entry(std::string(kStatic) + "data");
        qel::CAudioParamLock lock(e, nullptr);
        return element < e->values().elementCount(0) ? e->values().getRaw(0, element) : qel::CByteBuffer();
    }
    // The instance's state, and the same state given back after the defaults, as a host
    // restores a project.
    void roundTripThroughAState()
    {
        Steinberg::MemoryStream saved;
        ASSERT_EQ(instance->getState(&saved), Steinberg::kResultOk);
        instance->registry()->activateDefaultPreset();
        saved.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(instance->setState(&saved), Steinberg::kResultOk);
    }
};

TEST_F(DamagedState, ADamagedStoredSpectrumIsLeftOutNamedAndTheRestLoads)
{
    const qel::CByteBuffer good = storedSpectrum();
    // Claims its 1025 levels but holds 100 of them.
    qel::CByteBuffer cut;
    cut.assignBytes(good.data(), good.length() - 1400);
    // A name of a megabyte: more than any stored text may be.
    qel::CSpectrumData named;
    ASSERT_EQ(named.loadFromBuffer(good), nullptr);
    named.name = qel::CString(std::string(1 << 20, 'n').c_str());
    qel::CByteBuffer huge;
    ASSERT_EQ(named.saveToBuffer(huge), nullptr);

    setRaw(0, good);
    setRaw(1, cut);
    setRaw(2, huge);
    for (int i = 0; i < 3; ++i) setNumber(std::string(kStatic) + "enable", i, 1.0);
    setNumber(kMeterType, 0, 3.0);
    ASSERT_NO_FATAL_FAILURE(roundTripThroughAState());
    ASSERT_EQ(raw(1).length(), cut.length()) << "the damaged bytes came in with the state";

    ASSERT_TRUE(openEditor()) << "the editor opens on the damaged state";
    qel::CWinErrorMessage* w = nullptr;
    ASSERT_TRUE(runUntil([&] { return (w = errorWindow()) && w->getWindow() && w->getWindow()->getPaintCount() > 0; }))
        << "the error window opens";
    const std::string message = w->getAttrString("title-message").cstr();
    EXPECT_NE(message.find("A stored spectrum of the saved state is damaged and was left out; the rest of the state "
                           "was loaded."),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("Slot 2: "), std::string::npos) << message;
    EXPECT_NE(message.find("Slot 3: String length"), std::string::npos) << message;
    EXPECT_EQ(message.find("Slot 1: "), std::string::npos) << "the sound spectrum is not named: " << message;
    saveScreen("damaged-state.png");

    auto* container = dynamic_cast<qel::CSpectrumContainer*>(object(kContainer));
    ASSERT_NE(container, nullptr);
    ASSERT_NE(container->getStaticSpectrum(0), nullptr);
    EXPECT_TRUE(container->getStaticSpectrum(0)->hasData()) << "the sound stored spectrum is shown";
    EXPECT_TRUE(runUntil([&] { return raw(1).isEmpty() && raw(2).isEmpty(); })) << "the damaged bytes left the state";
    EXPECT_EQ(raw(0).length(), good.length());
    qel::CAudioParamEntry* meter = entry(kMeterType);
    {
        qel::CAudioParamLock lock(meter, nullptr);
        EXPECT_EQ(meter->values().value(0, 0), 3.0) << "the rest of the state loaded";
    }

    auto* close = dynamic_cast<qel::CView*>(w->findObject(qel::CString(".buttons.close")));
    ASSERT_NE(close, nullptr);
    clickView(w->getWindow(), close);
    EXPECT_TRUE(runUntil([&] { return errorWindow() == nullptr; })) << "Close closes it";
}

TEST_F(DamagedState, AWindowSizeThatIsNoNumberOpensTheEditorAtItsDefaultSize)
{
    const std::string size = "plugin.modMain.main-window-size";
    qel::CAudioPreset preset;
    {
        Steinberg::MemoryStream saved;
        ASSERT_EQ(instance->getState(&saved), Steinberg::kResultOk);
        qel::CMemoryReader reader(static_cast<const uint8_t*>(static_cast<const void*>(saved.getData())),
                                  int32_t(saved.getSize()));
        qel::CByteBuffer block;
        ASSERT_EQ(reader.readCompressedData(block, qel::CAudioPreset::kBlockId), nullptr);
        ASSERT_EQ(qel::CAudioStreamIO::fromBytes(preset, block), nullptr);
    }
    // The window size's block with both numbers NaN.
    qel::CAudioParamStorage damaged;
    damaged.resetLayout({1, qel::CAudioParamLayout::kDouble, true, false});
    const double nan[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    qel::CAudioParamChange c;
    c.group = 0;
    c.elementCount = 2;
    c.isReplacing = true;
    c.setLayout(damaged.layout());
    c.values = nan;
    c.data = &damaged.data;
    damaged.applyChange(c);
    qel::CByteBuffer block;
    ASSERT_EQ(qel::CAudioPreset::makeValueBlock(qel::CString(size.c_str()), damaged, block), nullptr);
    const qel::CString key = qel::CString::substring(qel::CString(size.c_str()), instance->registry()->getHierarchy().length());
    ASSERT_NE(preset.findValue(key), nullptr);
    preset.setValue(key, block);
    qel::CByteBuffer presetBytes;
    ASSERT_EQ(qel::CAudioStreamIO::toBytes(preset, presetBytes), nullptr);
    qel::CWriteSeqBuffer out;
    ASSERT_EQ(out.writeCompressedData(presetBytes, qel::CAudioPreset::kBlockId), nullptr);
    qel::CByteBuffer state;
    ASSERT_EQ(out.moveTo(state), nullptr);
    Steinberg::MemoryStream stream;
    Steinberg::int32 written = 0;
    stream.write(const_cast<uint8_t*>(state.data()), state.length(), &written);
    stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(instance->setState(&stream), Steinberg::kResultOk);

    ASSERT_TRUE(openEditor()) << "the editor opens";
    Steinberg::ViewRect r;
    ASSERT_EQ(view->getSize(&r), Steinberg::kResultOk);
    const double scale = instance->getUIScale();
    EXPECT_EQ(r.getWidth(), int(std::lround(850 * scale)));
    EXPECT_EQ(r.getHeight(), int(std::lround(550 * scale)));
    ASSERT_TRUE(repaintAll());
    EXPECT_FALSE(grab().uniform()) << "the editor draws its views";
}

}  // namespace damagedstate
