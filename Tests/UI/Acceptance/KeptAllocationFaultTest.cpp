// Every allocation of kept blocks fails, on every thread, as when the audio thread's reserves
// have run dry: while the host plays, the editor opens and draws 100 frames, each record that
// is asked for and not had is left out (the curve of that frame, a reading), and once blocks
// can be had again the live curve comes back; the same when the faults come and go from
// frame to frame.
#include "EditorAcceptanceSupport.h"

#include "Core/CMemPool.h"
#include "UI/CSpectrumCurve.h"
#include "UI/Controls/CSpectrum.h"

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
};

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

}  // namespace keptfaults
