// What reached this editor damaged, as a user meets it. A project's state with a stored spectrum
// that does not load (it claims more levels than it holds, or carries a name of a megabyte): the
// spectrum is left out and named in the editor's error window, the other stored spectrum and the
// rest of the state are there, and the damaged bytes are gone from the state; a window size that
// is no number opens the editor at its default size. A state the instance refused, a setting
// whose file does not read and an audio file without frames dropped on the display: each is said
// once, in words that tell what happened.
#include "EditorAcceptanceSupport.h"

#include <fstream>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CAppData.h"
#include "Core/CWriteSeqBuffer.h"
#include "../../Core/CObjectTestSupport.h"
#include "../SpectrumFileTestSupport.h"
#include "StoredSpectrumState.h"
#include "UI/CSpectrumData.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "public.sdk/source/common/memorystream.h"

namespace damagedstate {

const char* const kStatic = "plugin.modMain.modVIRN.static-spectra.";
const char* const kMeterType = "plugin.modMain.modVIRN.outmeter-type";
const char* const kContainer = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view";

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
    qel::CByteBuffer raw(int element)
    {
        qel::CAudioParamEntry* e = entry(std::string(kStatic) + "data");
        qel::CAudioParamLock lock(e, nullptr);
        return element < e->values().elementCount(0) ? e->values().getRaw(0, element) : qel::CByteBuffer();
    }
    double number(const char* name)
    {
        qel::CAudioParamEntry* e = entry(name);
        qel::CAudioParamLock lock(e, nullptr);
        return e->values().value(0, 0);
    }
    // The instance's state as its preset.
    void presetOfState(qel::CAudioPreset& preset)
    {
        Steinberg::MemoryStream saved;
        ASSERT_EQ(instance->getState(&saved), Steinberg::kResultOk);
        qel::CMemoryReader reader(static_cast<const uint8_t*>(static_cast<const void*>(saved.getData())),
                                  int32_t(saved.getSize()));
        qel::CByteBuffer block;
        ASSERT_EQ(reader.readCompressedData(block, qel::CAudioPreset::kBlockId), nullptr);
        ASSERT_EQ(qel::CAudioStreamIO::fromBytes(preset, block), nullptr);
    }
    // A preset given to the instance as a host gives a project's state.
    Steinberg::tresult giveState(const qel::CAudioPreset& preset)
    {
        qel::CByteBuffer presetBytes;
        EXPECT_EQ(qel::CAudioStreamIO::toBytes(preset, presetBytes), nullptr);
        qel::CWriteSeqBuffer out;
        EXPECT_EQ(out.writeCompressedData(presetBytes, qel::CAudioPreset::kBlockId), nullptr);
        qel::CByteBuffer state;
        EXPECT_EQ(out.moveTo(state), nullptr);
        Steinberg::MemoryStream stream;
        Steinberg::int32 written = 0;
        stream.write(const_cast<uint8_t*>(state.data()), state.length(), &written);
        stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
        return instance->setState(&stream);
    }
    // The preset's key of a parameter (its name below the registry's hierarchy).
    qel::CString key(const std::string& name)
    {
        return qel::CString::substring(qel::CString(name.c_str()), instance->registry()->getHierarchy().length());
    }
    // The editor closed and opened again: true when no error window came up with it.
    bool reopensInSilence()
    {
        closeEditor();
        // An error window opens within a few of the editor's frames.
        return openEditor() && renderTicks(10) && errorWindow() == nullptr;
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
    const qel::CByteBuffer good = qeltest::storedSpectrumBlock();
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
    for (int i = 0; i < 3; ++i) qeltest::setParamNumber(instance, std::string(kStatic) + "enable", i, 1.0);
    qeltest::setParamNumber(instance, kMeterType, 0, 3.0);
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
    ASSERT_NO_FATAL_FAILURE(presetOfState(preset));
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
    ASSERT_NE(preset.findValue(key(size)), nullptr);
    preset.setValue(key(size), block);
    ASSERT_EQ(giveState(preset), Steinberg::kResultOk);

    ASSERT_TRUE(openEditor()) << "the editor opens";
    Steinberg::ViewRect r;
    ASSERT_EQ(view->getSize(&r), Steinberg::kResultOk);
    const double scale = instance->getUIScale();
    EXPECT_EQ(r.getWidth(), int(std::lround(850 * scale)));
    EXPECT_EQ(r.getHeight(), int(std::lround(550 * scale)));
    ASSERT_TRUE(repaintAll());
    EXPECT_FALSE(grab().uniform()) << "the editor draws its views";
}

// A project whose state holds a value that does not read (the meter type's block, cut short):
// the instance refuses the whole state and keeps the settings it had, says so in the log, and the
// editor tells the user once, naming the value; a state refused while the editor is open is told
// at once, whichever of the host's threads gives it.
TEST_F(DamagedState, ARefusedStateIsToldOnceAndTheInstanceKeepsItsSettings)
{
    qeltest::setParamNumber(instance, kMeterType, 0, 3.0);
    qel::CAudioPreset preset;
    ASSERT_NO_FATAL_FAILURE(presetOfState(preset));
    const qel::CByteBuffer* meter = preset.findValue(key(kMeterType));
    ASSERT_NE(meter, nullptr);
    qel::CByteBuffer cut;
    cut.assignBytes(meter->data(), meter->length() - 4);
    preset.setValue(key(kMeterType), cut);
    {
        qeltest::CCaptureConsole log;
        ASSERT_EQ(giveState(preset), Steinberg::kResultFalse);
        std::string lines;
        for (const std::string& line : log.lines) lines += line + "\n";
        EXPECT_NE(lines.find(std::string("Parameter '") + kMeterType + "': "), std::string::npos)
            << "the refusal is logged: " << lines;
    }
    EXPECT_EQ(number(kMeterType), 3.0) << "the instance kept its settings";

    ASSERT_TRUE(openEditor());
    qel::CWinErrorMessage* w = nullptr;
    const std::string message = errorMessage(&w);
    const std::string said = std::string("The saved settings of this instance could not be read: Parameter '") +
                             kMeterType + "': ";
    EXPECT_EQ(message.rfind(said, 0), 0u) << message;
    const std::string kept = "The instance kept its previous settings.";
    EXPECT_TRUE(message.size() > kept.size() && message.compare(message.size() - kept.size(), kept.size(), kept) == 0)
        << message;
    saveScreen("refused-state.png");
    ASSERT_NE(w, nullptr);
    ASSERT_NO_FATAL_FAILURE(closeErrorWindow(w));
    EXPECT_TRUE(reopensInSilence()) << "told once";

    // The host gives the same state again while the editor is open.
    ASSERT_EQ(giveState(preset), Steinberg::kResultFalse);
    qel::CWinErrorMessage* again = nullptr;
    EXPECT_EQ(errorMessage(&again).rfind(said, 0), 0u) << "told at once";
    EXPECT_EQ(number(kMeterType), 3.0);
    ASSERT_NE(again, nullptr);
    ASSERT_NO_FATAL_FAILURE(closeErrorWindow(again));

    // From a thread of the host's own while the editor is open: told at once too, on the UI's
    // turn (that thread holds the UI lock while it opens the window), and once.
    Steinberg::tresult fromThread = Steinberg::kResultOk;
    std::thread([&] { fromThread = giveState(preset); }).join();
    EXPECT_EQ(fromThread, Steinberg::kResultFalse);
    qel::CWinErrorMessage* fromHost = nullptr;
    EXPECT_EQ(errorMessage(&fromHost).rfind(said, 0), 0u) << "told at once, from the host's thread";
    ASSERT_NE(fromHost, nullptr);
    ASSERT_NO_FATAL_FAILURE(closeErrorWindow(fromHost));
    EXPECT_TRUE(reopensInSilence()) << "told once";
}

// The stored UI scale's file damaged on the disk: the editor opens at the default scale's size
// (the user's 125 % is lost with the file) and says which setting went back to its default, once.
TEST_F(DamagedState, ADamagedSettingIsNamedOnce)
{
    ASSERT_TRUE(openAtScale("1.25"));
    closeEditor();
    qel::CAppData* local = qel::CAppData::local();
    const std::string file = std::string(local->primaryFolder().cstr()) + "ui-scale";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "dstr\x08\0\0\0 not what the store wrote";
    // As the next process would: the store reads the file again.
    local->forget(qel::CString("ui-scale"));

    std::string message;
    qel::CWinErrorMessage* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAtDefaultSize(message, w));
    EXPECT_EQ(message, "Settings that could not be read are back at their defaults: ui scale.");
    saveScreen("damaged-setting.png");
    ASSERT_NE(w, nullptr);
    ASSERT_NO_FATAL_FAILURE(closeErrorWindow(w));
    EXPECT_TRUE(reopensInSilence()) << "told once";
}

// An audio file without a frame dropped on the spectrum display: refused in the test host's own
// words, and no stored spectrum is added for it. Its empty data chunk has a list of texts after
// it, or is the file's last chunk (a recorder that stopped before the first frame).
TEST_F(DamagedState, AnAudioFileWithoutFramesIsRefusedWhenDropped)
{
    // A 16-bit stereo WAVE file whose data chunk is there and holds nothing.
    auto wave = [](bool listAfter) {
        std::string bytes = "RIFF";
        auto le = [&bytes](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) bytes += char(v >> (8 * i) & 0xFF);
        };
        le(listAfter ? 48 : 36, 4);
        bytes += "WAVEfmt ";
        le(16, 4);
        le(1, 2);
        le(2, 2);
        le(48000, 4);
        le(192000, 4);
        le(4, 2);
        le(16, 2);
        bytes += "data";
        le(0, 4);
        if (listAfter) {
            bytes += "LIST";
            le(4, 4);
            bytes += "INFO";
        }
        return bytes;
    };
    ASSERT_TRUE(openEditor());
    auto* container = dynamic_cast<qel::CSpectrumContainer*>(object(kContainer));
    ASSERT_NE(container, nullptr);
    auto shown = [&] {
        int n = 0;
        for (int i = 0; i < container->staticSlotCount(); ++i) {
            qel::CSpectrum* v = container->getStaticSpectrum(i);
            n += v && container->staticSlot(i).visible && v->hasData() ? 1 : 0;
        }
        return n;
    };
    const int before = shown();

    for (const bool listAfter : {true, false}) {
        SCOPED_TRACE(listAfter ? "list after the data" : "data last");
        const std::string empty = qeltest::spectrumTestPath(listAfter ? "no frames.wav" : "no frames, data last.wav");
        qeltest::writeTextFile(empty, wave(listAfter));
        // What the window's drop target raises once the file manager dropped the file on the
        // middle of the display (the host's window sits at the screen's origin).
        const qel::CViewRect g = rect(qeltest::kSpectrumGraphPath);
        ASSERT_EQ(qeltest::errorText(qeltest::dropFile(window(), g.x + g.width / 2, g.y + g.height / 2, empty)), "");
        qel::CWinErrorMessage* w = nullptr;
        const std::string message = errorMessage(&w);
        EXPECT_EQ(message, empty + ": no audio to analyse") << message;
        saveScreen(listAfter ? "no-frames-dropped.png" : "no-frames-data-last-dropped.png");
        EXPECT_EQ(shown(), before) << "no stored spectrum for it";
        ASSERT_NE(w, nullptr);
        ASSERT_NO_FATAL_FAILURE(closeErrorWindow(w));
    }
}

}  // namespace damagedstate
