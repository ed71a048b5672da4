// Every allocation of kept blocks fails, on every thread, as when the audio thread's reserves
// have run dry: while the host plays, the editor opens and draws 100 frames, each record that
// is asked for and not had is left out (the curve of that frame, a reading), and once blocks
// can be had again the live curve comes back; the same when the faults come and go from
// frame to frame. A stored spectrum that no record can be had for, in the project's state
// when the editor opens, in a state given while it is open or from a WAVE or CSV file dropped on
// the display, is left out of the display and the user is told so; once blocks can be had again
// it shows with the next editor.
#include "EditorAcceptanceSupport.h"

#include "../../Core/CObjectTestSupport.h"
#include "../SpectrumFileTestSupport.h"
#include "Audio/CAudioParamRegistry.h"
#include "Core/CMemPool.h"
#include "StoredSpectrumState.h"
#include "UI/CSpectrumCurve.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "UI/Controls/CSpectrumImporter.h"

namespace keptfaults {

const char* const kSpectra = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view";

// Kept allocations fail for the guard's life, however the test leaves its scope.
class CKeptFaults {
public:
    CKeptFaults() { qel::CMemPool::failKeptAllocations(true); }
    ~CKeptFaults() { qel::CMemPool::failKeptAllocations(false); }
    CKeptFaults(const CKeptFaults&) = delete;
    CKeptFaults& operator=(const CKeptFaults&) = delete;
};

class KeptAllocationFaults : public qeltest::CShippedEditorTest {
protected:
    // The most points a curve of the spectrum's views has, and how many views there are.
    int32_t mostCurvePoints(int* views = nullptr) const
    {
        int32_t most = 0;
        int count = 0;
        const qel::CObject* container = object(kSpectra);
        for (int i = 0; container && i < container->childCount(); ++i) {
            const auto* v = dynamic_cast<const qel::CSpectrum*>(container->childAt(i));
            if (!v) continue;
            ++count;
            if (v->hasData() && v->curve()->pointCount() > most) most = v->curve()->pointCount();
        }
        if (views) *views = count;
        return most;
    }
    qel::CSpectrumContainer* container() const { return dynamic_cast<qel::CSpectrumContainer*>(object(kSpectra)); }
    // Stored spectra the display shows.
    int shownStored() const
    {
        int n = 0;
        for (int32_t i = 0; container() && i < container()->staticSlotCount(); ++i) {
            const qel::CSpectrum* v = container()->getStaticSpectrum(i);
            n += v && container()->staticSlot(i).visible && v->hasData() ? 1 : 0;
        }
        return n;
    }
    // The message of the error window the editor opened, once it has painted; "" when none did.
    std::string shownError()
    {
        qel::CWinErrorMessage* w = nullptr;
        if (!runUntil([&] { return (w = errorWindow()) && w->getWindow() && w->getWindow()->getPaintCount() > 0; }))
            return "";
        return w->getAttrString("title-message").cstr();
    }
    void closeError()
    {
        qel::CWinErrorMessage* w = errorWindow();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(qeltest::errorText(w->getWindow()->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return errorWindow() == nullptr; }));
    }
    // A file dropped on the middle of the display, as the window's drop target raises it.
    void drop(const std::string& path)
    {
        const qel::CViewRect g = rect(qeltest::kSpectrumGraphPath);
        ASSERT_EQ(qeltest::errorText(qeltest::dropFile(window(), g.x + g.width / 2, g.y + g.height / 2, path)), "");
    }
    bool analysing()
    {
        auto* importer = dynamic_cast<qel::CSpectrumImporter*>(object(qeltest::kSpectrumGraphPath));
        return importer && importer->isImporting();
    }
};

const char* const kNotShown = "There was not enough memory to show a stored spectrum";

TEST_F(KeptAllocationFaults, TheEditorOpensAndDrawsWhileNoRecordCanBeHad)
{
    ASSERT_TRUE(startSine());
    {
        CKeptFaults faults;
        ASSERT_TRUE(openEditor()) << "the editor opened and painted";
        ASSERT_TRUE(renderTicks(100));
        ASSERT_TRUE(repaintAll());
        int views = 0;
        EXPECT_EQ(mostCurvePoints(&views), 0) << "without records there is no curve to draw";
        EXPECT_GT(views, 0);
    }
    EXPECT_TRUE(runUntil([this] { return mostCurvePoints() > 100; })) << "the live curve came back";
    // Reserves that run dry now and then: records made while blocks could be had arrive while
    // none can be had to read them into, and the other way round.
    for (int frame = 0; frame < 100; ++frame) {
        CKeptFaults faults;
        ASSERT_TRUE(renderTicks(1));
        if (frame % 3 == 0) continue;
        qel::CMemPool::failKeptAllocations(false);
        ASSERT_TRUE(renderTicks(1));
    }
    EXPECT_TRUE(runUntil([this] { return mostCurvePoints() > 100; })) << "and after the faults came and went";
}

// A project with a stored spectrum, opened while no record can be had for it: the editor opens
// and draws, the spectrum is left out and the user is told why; it is still in the state, and
// the next editor shows it.
TEST_F(KeptAllocationFaults, AStoredSpectrumThatCannotBeHeldIsLeftOutAndSaidSo)
{
    ASSERT_NO_FATAL_FAILURE(qeltest::storeSpectrum(instance, 0, qeltest::storedSpectrumBlock()));
    const std::vector<char> project = qeltest::stateOf(component);
    ASSERT_EQ(qeltest::giveState(component, project), Steinberg::kResultOk);
    {
        CKeptFaults faults;
        ASSERT_TRUE(openEditor()) << "the editor opened and painted";
        ASSERT_TRUE(repaintAll());
        EXPECT_EQ(shownStored(), 0);
        EXPECT_NE(shownError().find(kNotShown), std::string::npos);
        EXPECT_FALSE(grab().uniform()) << "the editor draws its views";
        saveScreen("stored-spectrum-not-shown.png");
    }
    ASSERT_NO_FATAL_FAILURE(closeError());
    EXPECT_EQ(qeltest::stateOf(component), project) << "the spectrum is still stored";
    closeEditor();
    ASSERT_TRUE(openEditor());
    EXPECT_TRUE(runUntil([&] { return shownStored() == 1; })) << "and shows with the next editor";
}

// The same state given by the host while the editor is open, and a WAVE and a CSV file dropped
// on the display, each to an editor that opened while no record could be had: each spectrum is
// left out and said so, and the editor goes on painting.
TEST_F(KeptAllocationFaults, AStateGivenOrAFileDroppedWhileNoRecordCanBeHadIsSaidSo)
{
    ASSERT_NO_FATAL_FAILURE(qeltest::storeSpectrum(instance, 1, qeltest::storedSpectrumBlock()));
    const std::vector<char> project = qeltest::stateOf(component);
    instance->registry()->activateDefaultPreset();
    const std::string wave = qeltest::spectrumTestPath("kept tone.wav");
    ASSERT_EQ(qeltest::writeWave(wave, 1, 48000.0, 48000,
                                 [](int, int64_t i) { return 0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0); }),
              "");
    const std::string table = qeltest::spectrumTestPath("kept levels.csv");
    std::string levels = "# level (dB)\n";
    for (int k = 0; k < 64; ++k) levels += "-30\n";
    qeltest::writeTextFile(table, levels);

    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"a state given", [&] { EXPECT_EQ(qeltest::giveState(component, project), Steinberg::kResultOk); }},
        {"a WAVE file dropped", [&] {
             ASSERT_NO_FATAL_FAILURE(drop(wave));
             EXPECT_TRUE(runUntil([&] { return !analysing(); }, 20.0)) << "the analysis ends";
         }},
        {"a CSV file dropped", [&] { ASSERT_NO_FATAL_FAILURE(drop(table)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CKeptFaults faults;
            ASSERT_TRUE(openEditor());
            ASSERT_TRUE(renderTicks(5));
            EXPECT_EQ(errorWindow(), nullptr) << "nothing to tell of a state without stored spectra";
            ASSERT_NO_FATAL_FAILURE(c.act());
            ASSERT_TRUE(renderTicks(5));
            EXPECT_EQ(shownStored(), 0);
            EXPECT_NE(shownError().find(kNotShown), std::string::npos);
        }
        ASSERT_NO_FATAL_FAILURE(closeError());
        ASSERT_TRUE(repaintAll()) << "the editor goes on painting";
        closeEditor();
        instance->registry()->activateDefaultPreset();
    }
}

}  // namespace keptfaults
