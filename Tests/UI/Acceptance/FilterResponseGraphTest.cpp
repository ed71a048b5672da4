// The shipped editor's band response over the spectrum: a band of the band-listening filter set
// through the editor's bridges is drawn as the summed response, peaking at the band's
// frequency on the frequency ruler and at 0 dB (unity gain) on the level ruler, falling away
// from it as the calculator says, and gone when the band is.
#include "EditorAcceptanceSupport.h"

#include <cmath>

#include "UI/CFilterResponse.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/CRuler.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kBandGraph = "ui.main-window.c.spectrum.plot.spectrum-area.graph.filter-graph";
const char* const kBandResponse = "ui.main-window.c.spectrum.plot.spectrum-area.graph.filter-response";
const char* const kBandRulerFreq = "ui.main-window.c.spectrum.plot.ruler-freq";
const char* const kBandRulerLevel = "ui.main-window.c.spectrum.plot.ruler-level";

class CFilterResponseGraph : public CShippedEditorTest {
protected:
    // Where the rulers put a frequency and a level, in window pixels.
    double freqX(double hz)
    {
        auto* ruler = dynamic_cast<qel::CRuler*>(object(kBandRulerFreq));
        return rect(kSpectrumGraphPath).x + (ruler ? ruler->mapValueToPos(hz, false, true) : -1000.0);
    }
    double levelY(double db)
    {
        auto* ruler = dynamic_cast<qel::CRuler*>(object(kBandRulerLevel));
        return rect(kSpectrumGraphPath).y + (ruler ? ruler->mapValueToPos(db, false, true) : -1000.0);
    }
    // The topmost row of column x whose colour is the summed response's line, or -1.
    int lineRow(const qeltest::CEditorImage& image, int x, uint32_t line)
    {
        const qel::CViewRect r = rect(kBandGraph);
        for (int y = int(r.y); y < int(r.y + r.height); ++y)
            if (qeltest::channelDistance(image.at(x, y), line) < 40) return y;
        return -1;
    }
};

TEST_F(CFilterResponseGraph, TheBandsResponsePeaksAtItsFrequencyOnTheSpectrumsAxis)
{
    ASSERT_TRUE(openEditor());
    auto* graph = dynamic_cast<qel::CGraph*>(object(kBandGraph));
    auto* response = dynamic_cast<qel::CFilterResponse*>(object(kBandResponse));
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(response, nullptr);
    ASSERT_TRUE(setParamText("ui.eq-band-count-bridge", "1"));
    ASSERT_TRUE(setParamText("ui.eq-mode-bridge", "Peaking"));
    ASSERT_TRUE(setParamText("ui.eq-freq-bridge", "2000"));
    ASSERT_TRUE(setParamText("ui.eq-freq-bridge", "1000"));
    ASSERT_TRUE(repaintAll());
    ASSERT_EQ(response->filterCount(), 1);

    const qel::CViewRect r = rect(kBandGraph);
    const uint32_t line = paletteRgb("GraphSummaryLines", 255);
    const qeltest::CEditorImage image = grab();
    ASSERT_FALSE(image.uniform());
    // The line's highest row, and the middle of the columns that reach it (near its top the
    // curve is flatter than a row).
    int first = -1, last = -1, peakY = 1 << 30;
    for (int x = int(r.x) + 2; x < int(r.x + r.width) - 2; ++x) {
        const int y = lineRow(image, x, line);
        if (y < 0) continue;
        if (y < peakY) {
            peakY = y;
            first = last = x;
        } else if (y == peakY) {
            last = x;
        }
    }
    ASSERT_GE(first, 0) << "no response line drawn";
    const double peakX = 0.5 * (first + last);
    EXPECT_NEAR(peakX, freqX(1000.0), 1.5) << "the peak lies at the 1 kHz tick";
    EXPECT_NEAR(peakY, levelY(0.0), 2.0) << "unity gain at 0 dB";

    // Two octaves below, the line lies where the calculator's response puts it.
    const qel::CDoubleArray* db = response->getFilterResponse(0);
    ASSERT_NE(db, nullptr);
    const int x = int(std::lround(freqX(250.0)));
    const int column = x - int(std::lround(r.x));
    ASSERT_GE(column, 0);
    ASSERT_LT(column, db->count());
    const double expectedY = levelY((*db)[column]);
    EXPECT_LT((*db)[column], -10.0);
    EXPECT_NEAR(lineRow(image, x, line), expectedY, 2.0);

    // Without the band the line goes.
    ASSERT_TRUE(setParamText("ui.eq-band-count-bridge", "0"));
    ASSERT_TRUE(repaintAll());
    EXPECT_EQ(lineRow(grab(), int(peakX), line), -1);
}

}  // namespace
