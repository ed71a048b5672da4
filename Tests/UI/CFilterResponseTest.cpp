// The filter-response calculator on the shipped band-listening parameters and the shipped
// band-pass generators: curves against the designed sections and the design's closed forms
// (unity gain times the band gain at the centre, -3 dB at the lower band edge), the part of
// the grid below Nyquist, band counts, kinds and the summary, what makes curves stale, the
// weighted curve's expiry, polynomial sections spread over worker threads, and spline filters
// designed from the points of their parameter ahead of the bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterParams.h"
#include "Audio/Filters/CAudioFilterSectionList.h"
#include "ShippedInstanceSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CFilterResponse.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CWindowSharedData.h"

using namespace qel;
using namespace qeltest;

namespace {

const char* const kEq = "plugin.modMain.modVIRN.eq-params.";

// A polynomial section of its "taps" values (blank-separated), whatever the design values.
class CFirTestGen : public CAudioFilterGen {
public:
    void design(CAudioFilterSectionList* sections, const CAudioFilterParams*, CBlockBufferPoolSet*,
                double) const override
    {
        CStringArray taps;
        getAttrString("taps").split(' ', taps, true, true);
        auto* s = new CAudioFilterSection;
        for (int i = 0; i < taps.count(); ++i) s->numerator.append(taps[i].toDouble());
        sections->items.append(s);
    }
};

// A flat section of 1 + the sum of the spline points it is handed, checking the points' shape
// against the "element-size" and "element-count" values; none without points.
class CSplineTestGen : public CAudioFilterGen {
public:
    void design(CAudioFilterSectionList* sections, const CAudioFilterParams* params, CBlockBufferPoolSet*,
                double) const override
    {
        double size = 0.0, count = 0.0;
        if (!params->spline || !params->find("element-size", &size) || !params->find("element-count", &count) ||
            double(params->spline->count) != size * count)
            return;
        double sum = 1.0;
        for (int32_t i = 0; i < params->spline->count; ++i) sum += params->spline->values[i];
        auto* s = new CAudioFilterSection;
        s->numerator.append(sum);
        sections->items.append(s);
    }
};

class FilterResponse : public ShippedInstanceFixture {
protected:
    void SetUp() override
    {
        ShippedInstanceFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"frtest:fir-gen", QEL_CREATOR(CFirTestGen), CAudioFilterGen::registerHandlers},
                {"frtest:spline-gen", QEL_CREATOR(CSplineTestGen), CAudioFilterGen::registerHandlers},
                {"", nullptr, nullptr},
            };
            EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
        });
        auto* base = dynamic_cast<CAudioInterfaceBase*>(root->findObject(CString("plugin.interface-base")));
        ASSERT_NE(base, nullptr);
        provider.rate = 44100.0;
        base->setDataProvider(&provider);
        // The band parameters are global: the audio side describes them when it builds its
        // processes, which an instance that never played has not done.
        for (const char* name : {"band-count", "mode", "freq", "gain", "bw"}) {
            const std::string full = kEq + std::string(name);
            CAudioParamEntry* entry = collector->getParam(CString(full.c_str()));
            CAudioParamDef* def = findDef(CObject::sharedRoot(), (std::string("eq-params.") + name).c_str());
            ASSERT_TRUE(entry && def) << full;
            entry->setInfo(&def->info(), nullptr, {nullptr, nullptr, true});
        }
        std::vector<DefNode> nodes = {bridge("groupsel-bridge", "plugin.modMain.groupsel"),
                                      DefNode::object("ui:param-group-selector", "groupsel",
                                                      {{"interface-client", "ui.interface-client"}, {"group-index", "0"}},
                                                      {uiParam("ui-param-group", {{"bridge", "ui.groupsel-bridge"}})}),
                                      DefNode::object("ui:window-shared-data", "window-shared-data", {}),
                                      DefNode::object("ui:sample-rate-monitor", "sample-rate-monitor",
                                                      {{"interface-client", "ui.interface-client"}})};
        // Named as the shipped editor names them.
        for (const auto& [bridgeName, param] : {std::pair{"eq-band-count-bridge", "band-count"}, std::pair{"eq-mode-bridge", "mode"},
                                                std::pair{"eq-freq-bridge", "freq"}, std::pair{"eq-gain-bridge", "gain"},
                                                std::pair{"eq-bw-bridge", "bw"}})
            nodes.push_back(bridge(bridgeName, (kEq + std::string(param)).c_str()));
        ASSERT_EQ(load(std::move(nodes)), "");
        poll();
        client->requestSampleRate();
        poll();
        shared = dynamic_cast<CWindowSharedData*>(ui->findChild("window-shared-data"));
        ASSERT_NE(shared, nullptr);
    }

    // The declaration whose full name ends in `tail`, anywhere below `o`.
    static CAudioParamDef* findDef(CObject* o, const char* tail)
    {
        if (!o) return nullptr;
        const std::string name = str(o->getFullName());
        if (auto* d = dynamic_cast<CAudioParamDef*>(o);
            d && name.size() >= strlen(tail) && name.compare(name.size() - strlen(tail), std::string::npos, tail) == 0)
            return d;
        for (int i = 0; i < o->childCount(); ++i)
            if (CAudioParamDef* d = findDef(o->childAt(i), tail)) return d;
        return nullptr;
    }
    // A calculator "ui.<name>" as the editor declares it, over `genArray`.
    CFilterResponse* calculator(const char* name, const char* genArray = "shared::audio.bpfilter")
    {
        auto param = [](const char* n, const char* bridgeName, const char* genName) {
            Attrs a = {{"bridge", bridgeName}, {"group-selector", "ui.groupsel"}};
            if (genName) a.push_back({"genname", genName});
            return uiParam(n, a);
        };
        EXPECT_EQ(load({DefNode::object(
                      "ui:filter-response", name,
                      {{"gen-array", genArray},
                       {"filter-count", "1"},
                       {"inactive-timeout", "0.35"},
                       {"sample-rate-monitor", "ui.sample-rate-monitor"},
                       {"combo-mode", "sum"},
                       {"combo-mode-peak", "max"}},
                      {param("freq-param", "ui.eq-freq-bridge", "freq"), param("gain-param", "ui.eq-gain-bridge", "gain"),
                       param("bw-param", "ui.eq-bw-bridge", "bw"),
                       param("filter-count-param", "ui.eq-band-count-bridge", nullptr),
                       param("filter-type-param", "ui.eq-mode-bridge", nullptr)})}),
                  "");
        poll();
        auto* c = dynamic_cast<CFilterResponse*>(ui->findChild(name));
        const std::string logName = std::string(name) + "-log";
        EXPECT_EQ(load({DefNode::object("uiptest:event-log", logName, {})}), "");
        log = dynamic_cast<CEventLog*>(ui->findChild(logName.c_str()));
        if (c && log) log->follow(c, "update");
        return c;
    }
    void setBand(int32_t band, double mode, double freq, double gain, double bw)
    {
        setElement("mode", band, mode);
        setElement("freq", band, freq);
        setElement("gain", band, gain);
        setElement("bw", band, bw);
    }
    void setElement(const char* name, int32_t element, double value)
    {
        CAudioParamEntry* entry = collector->getParam(CString((kEq + std::string(name)).c_str()));
        ASSERT_NE(entry, nullptr) << name;
        CAudioParamLayout layout;
        {
            CAudioParamLock lock(entry, nullptr);
            layout = entry->values().layout();
        }
        std::vector<double> v{value};
        entry->setValue(changeOf(0, element, v, layout), nullptr, {});
        poll();
    }
    void setRate(double rate)
    {
        provider.rate = rate;
        client->requestSampleRate();
        poll();
    }
    // The shipped band-pass designed directly, in dB at `f`.
    static double designedDb(double freq, double gain, double bw, double rate, double f)
    {
        auto* array = dynamic_cast<CAudioFilterGenArray*>(CObject::sharedRoot()->findObject(CString("audio.bpfilter")));
        EXPECT_NE(array, nullptr);
        if (!array) return 0;
        CMap<CString, int32_t> names;
        names[CString("freq")] = 0;
        names[CString("gain")] = 1;
        names[CString("bw")] = 2;
        const double values[] = {freq, gain, bw};
        CAudioFilterValues record{3, values};
        CAudioFilterParams params;
        params.names = &names;
        params.values = &record;
        CAudioFilterSectionList sections;
        array->getGen(1)->design(&sections, &params, nullptr, rate);
        EXPECT_EQ(sections.count(), 1);
        return sections.count() ? 20.0 * std::log10(sections[0]->magnitudeAt(f, rate)) : 0.0;
    }
    static double gridFreq(int32_t i, int32_t n, double lo, double hi) { return lo * std::pow(hi / lo, double(i) / (n - 1)); }

    CFakeProvider provider;
    CWindowSharedData* shared = nullptr;
    CEventLog* log = nullptr;
};

TEST_F(FilterResponse, TheBandPassCurveIsTheDesignedSectionsResponseWithItsPeakAtTheBand)
{
    CFilterResponse* c = calculator("filter-response");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getFilterResponse(0), nullptr) << "no band yet";
    setElement("band-count", 0, 1);
    ASSERT_EQ(c->filterCount(), 1);
    EXPECT_EQ(c->getFilterResponse(0), nullptr) << "no grid yet";

    const struct {
        double freq, gain, bw, rate;
    } kCases[] = {{1000, 1, 1, 44100}, {1000, 2, 1, 48000}, {60, 0.5, 0.3, 44100}, {12000, 1, 2, 96000}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::to_string(k.freq) + " Hz, gain " + std::to_string(k.gain) + ", " + std::to_string(k.rate));
        setRate(k.rate);
        setBand(0, 1, k.freq, k.gain, k.bw);
        const int32_t n = 400;
        c->setGrid(n, 20, 20000);
        const CDoubleArray* db = c->getFilterResponse(0);
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(db->count(), n);
        const int32_t peak = c->gridIndexOf(k.freq);
        EXPECT_NEAR((*db)[peak], 20.0 * std::log10(k.gain), 1e-9) << "the band's exact centre in its nearest column";
        for (int32_t i = 0; i < n; ++i) {
            if (i == peak) continue;
            const double f = gridFreq(i, n, 20, 20000);
            ASSERT_NEAR((*db)[i], designedDb(k.freq, k.gain, k.bw, k.rate, f), 1e-6) << f << " Hz";
            EXPECT_LT((*db)[i], (*db)[peak]);
        }
    }

    // A grid whose ends are the band edges and whose middle is the centre: the design's own
    // values there, -3.01 dB at the lower edge and the band gain at the centre.
    setRate(48000);
    setBand(0, 1, 1000, 4, 1);
    c->setGrid(201, 1000 / std::sqrt(2.0), 1000 * std::sqrt(2.0));
    const CDoubleArray* db = c->getFilterResponse(0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->count(), 201);
    // The design holds the edge gain to a few thousandths of a dB.
    EXPECT_NEAR((*db)[0], 20.0 * std::log10(4.0 * std::sqrt(0.5)), 0.005);
    EXPECT_NEAR((*db)[100], 20.0 * std::log10(4.0), 1e-9);
}

TEST_F(FilterResponse, OnlyPointsBelowNyquistAreComputed)
{
    CFilterResponse* c = calculator("filter-response");
    ASSERT_NE(c, nullptr);
    setElement("band-count", 0, 1);
    setBand(0, 1, 1000, 1, 1);
    c->setGrid(200, 20, 20000);
    ASSERT_NE(c->getFilterResponse(0), nullptr);
    EXPECT_EQ(c->getFilterResponse(0)->count(), 200) << "44.1 kHz";
    setRate(32000);
    const CDoubleArray* db = c->getFilterResponse(0);
    ASSERT_NE(db, nullptr);
    const int32_t n = db->count();
    ASSERT_GT(n, 1);
    EXPECT_LT(gridFreq(n - 1, 200, 20, 20000), 16000.0);
    EXPECT_GE(gridFreq(n, 200, 20, 20000), 16000.0);
    // A rate below twice the lowest frequency leaves nothing to draw.
    setRate(30);
    EXPECT_EQ(c->getFilterResponse(0), nullptr);
}

TEST_F(FilterResponse, BandsKindsAndTheSummaryFollowTheParametersAndGoStaleOnChanges)
{
    CFilterResponse* c = calculator("filter-response");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->filterCount(), 0) << "the shipped band count is 0";
    EXPECT_EQ(c->getSummaryResponse(false), nullptr);
    c->setGrid(100, 20, 20000);
    log->take();

    setElement("band-count", 0, 3);
    EXPECT_EQ(c->filterCount(), 3);
    EXPECT_EQ(log->take(), (std::vector<std::string>{"update"}));
    setBand(0, 1, 100, 1, 1);
    setBand(1, 1, 5000, 2, 0.5);
    setBand(2, 0, 1000, 1, 1);  // passes: no section, a flat curve
    log->take();
    const CDoubleArray* flat = c->getFilterResponse(2);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->count(), 100);
    for (double v : *flat) ASSERT_EQ(v, 0.0);

    auto summaryAt = [&](int32_t j) { return (*c->getSummaryResponse(false))[j]; };
    const double a = (*c->getFilterResponse(0))[40], b = (*c->getFilterResponse(1))[40];
    EXPECT_NEAR(summaryAt(40), a + b, 1e-12);
    // Not stale: the summary comes back as it is, whatever the flag asks.
    EXPECT_NEAR((*c->getSummaryResponse(true))[40], a + b, 1e-12);
    c->isSummaryStale = true;
    setBand(2, 1, 1000, 1, 1);
    EXPECT_NEAR((*c->getSummaryResponse(true))[40], a + b, 1e-12) << "without the last band";
    EXPECT_FALSE(log->take().empty());

    // A changed value makes that band stale: the next getter designs it again.
    setElement("gain", 0, 0.25);
    EXPECT_EQ(log->take(), (std::vector<std::string>{"update"}));
    EXPECT_NEAR((*c->getFilterResponse(0))[40], a + 20.0 * std::log10(0.25), 1e-9);
    EXPECT_NEAR(summaryAt(40), a + 20.0 * std::log10(0.25) + b + (*c->getFilterResponse(2))[40], 1e-9);

    // A kind with no generator gives no curve; band 0 missing empties the summary.
    setElement("mode", 0, 4);
    EXPECT_EQ(c->getFilterResponse(0), nullptr);
    EXPECT_EQ(c->getSummaryResponse(false)->count(), 0);
    setElement("band-count", 0, 1);
    EXPECT_EQ(c->filterCount(), 1);
    // Without its only band there is nothing to sum (a sweep's band alone draws no summary).
    c->isSummaryStale = true;
    EXPECT_EQ(c->getSummaryResponse(true), nullptr);
}

TEST_F(FilterResponse, TheWeightedCurveFollowsTheDynamicGainUntilItExpires)
{
    CFilterResponse* c = calculator("filter-response");
    ASSERT_NE(c, nullptr);
    setElement("band-count", 0, 1);
    setBand(0, 1, 1000, 1, 1);
    c->setGrid(100, 20, 20000);
    const CDoubleArray* plain = c->getFilterResponse(0);
    ASSERT_NE(plain, nullptr);
    const CDoubleArray copy = *plain;

    shared->setCurrentTime(10.0);
    EXPECT_EQ(c->getWeightedResponse(0), nullptr) << "no gain update yet";
    CFilterResponse::CFilterCurve* f = c->filter(0);
    f->gainPaintTime = 10.0;
    EXPECT_EQ(c->getWeightedResponse(0)->count(), 100) << "gain 1: the plain curve";
    EXPECT_EQ((*c->getWeightedResponse(0))[10], copy[10]);
    f->gain = 0.5;
    f->isWeightedStale = true;
    const CDoubleArray* w = c->getWeightedResponse(0);
    ASSERT_NE(w, nullptr);
    for (int32_t i = 0; i < 100; i += 9)
        EXPECT_NEAR((*w)[i], 20.0 * std::log10(0.5 * std::pow(10.0, copy[i] / 20.0) + 0.5), 1e-9) << i;
    shared->setCurrentTime(10.34);
    EXPECT_NE(c->getWeightedResponse(0), nullptr);
    shared->setCurrentTime(10.36);
    EXPECT_EQ(c->getWeightedResponse(0), nullptr) << "0.35 s without a gain update";
}

TEST_F(FilterResponse, PolynomialSectionsAreEvaluatedOnWorkerThreads)
{
    ASSERT_EQ(load({DefNode::object("frtest:fir-gen", "avg", {{"taps", "0.25 0.5 0.25"}}),
                    DefNode::object("audio:fltgen-array", "fir-array", {},
                                    {DefNode::object("audio:fltgen-array-item", "item1",
                                                     {{"index", "1"}, {"fltgen", "ui.avg"}})})}),
              "");
    CFilterResponse* c = calculator("fir-response", "ui.fir-array");
    ASSERT_NE(c, nullptr);
    setElement("band-count", 0, 1);
    setBand(0, 1, 0, 1, 1);  // no frequency: nothing snapped
    const int32_t n = 3001;
    c->setGrid(n, 20, 22000);
    const CDoubleArray* db = c->getFilterResponse(0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->count(), n);
    // (1 + cos w) / 2 = cos²(w/2): the raised-cosine low-pass.
    for (int32_t i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * gridFreq(i, n, 20, 22000) / 44100.0;
        ASSERT_NEAR((*db)[i], 40.0 * std::log10(std::cos(w / 2.0)), 1e-6) << i;
    }
}

// A spline filter stands before the bands: it is designed by the points generator from every
// element of its parameter (here the bands' gains, as points of one value) and goes stale when
// they change; the bands keep their own curves after it. Without a points generator its curve
// stays as it was.
TEST_F(FilterResponse, ASplineFilterComesFirstAndIsDesignedFromItsParametersPoints)
{
    ASSERT_EQ(load({DefNode::object("frtest:spline-gen", "spline-gen"),
                    DefNode::object("audio:fltgen-array", "points-array", {},
                                    {DefNode::object("audio:fltgen-array-item", "item0",
                                                     {{"index", "0"}, {"fltgen", "ui.spline-gen"}})})}),
              "");
    // A calculator whose spline filter "points" takes the bands' gains as its points.
    auto splineCalculator = [&](const char* name, const char* points) {
        auto param = [](const char* n, const char* bridgeName, const char* genName, bool spline) {
            Attrs a = {{"bridge", bridgeName}, {"group-selector", "ui.groupsel"}};
            if (genName) a.push_back({"genname", genName});
            if (spline) a.push_back({"is-spline", "true"});
            return uiParam(n, a);
        };
        Attrs attrs = {{"gen-array", "shared::audio.bpfilter"}, {"spline-filters", "points"}, {"filter-count", "1"},
                       {"sample-rate-monitor", "ui.sample-rate-monitor"}, {"combo-mode", "sum"}, {"combo-mode-peak", "max"}};
        if (points) attrs.push_back({"gen-array-points", points});
        EXPECT_EQ(load({DefNode::object("ui:filter-response", name, attrs,
                                        {param("points-param", "ui.eq-gain-bridge", "points", true),
                                         param("freq-param", "ui.eq-freq-bridge", "freq", false),
                                         param("gain-param", "ui.eq-gain-bridge", "gain", false),
                                         param("bw-param", "ui.eq-bw-bridge", "bw", false),
                                         param("filter-count-param", "ui.eq-band-count-bridge", nullptr, false),
                                         param("filter-type-param", "ui.eq-mode-bridge", nullptr, false)})}),
                  "");
        poll();
    };
    splineCalculator("with-spline", "ui.points-array");
    auto* c = dynamic_cast<CFilterResponse*>(ui->findChild("with-spline"));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->splineFilterCount(), 1);
    setElement("band-count", 0, 2);
    EXPECT_EQ(c->filterCount(), 3) << "the spline filter and two bands";
    setBand(0, 1, 1000, 2, 1);
    setBand(1, 1, 5000, 0.5, 1);
    const int32_t n = 200;
    c->setGrid(n, 20, 20000);
    auto* gains = dynamic_cast<CParamBridge*>(ui->findChild("eq-gain-bridge"));
    ASSERT_NE(gains, nullptr);
    auto expectedDb = [&] {
        double sum = 1.0;
        for (int32_t e = 0; e < gains->getElementCount(0); ++e) {
            CUIParamValue v;
            gains->getValues(0, e, v);
            sum += v[0];
        }
        return 20.0 * std::log10(sum);
    };
    const CDoubleArray* spline = c->getFilterResponse(0);
    ASSERT_NE(spline, nullptr);
    ASSERT_EQ(spline->count(), n);
    const double flat = expectedDb();
    for (int32_t i = 0; i < n; i += 37) EXPECT_NEAR((*spline)[i], flat, 1e-9) << i;
    // The bands follow it: the first band's peak stands at its frequency.
    const CDoubleArray* band = c->getFilterResponse(1);
    ASSERT_NE(band, nullptr);
    const int32_t at = c->gridIndexOf(1000.0);
    EXPECT_NEAR((*band)[at], 20.0 * std::log10(2.0), 1e-6);
    ASSERT_NE(c->getFilterResponse(2), nullptr);

    // A point changes: the spline filter is stale and follows.
    setElement("gain", 1, 3.0);
    EXPECT_TRUE(c->filter(0)->isStale);
    spline = c->getFilterResponse(0);
    ASSERT_NE(spline, nullptr);
    EXPECT_NEAR((*spline)[0], expectedDb(), 1e-9);
    EXPECT_GT(expectedDb(), flat);

    // Without a points generator nothing designs the spline filter (which is logged); the bands
    // are drawn all the same.
    splineCalculator("without-points", nullptr);
    auto* bare = dynamic_cast<CFilterResponse*>(ui->findChild("without-points"));
    ASSERT_NE(bare, nullptr);
    bare->setGrid(n, 20, 20000);
    ASSERT_EQ(bare->filterCount(), 3);
    EXPECT_EQ(bare->getFilterResponse(0), nullptr);
    EXPECT_NE(bare->getFilterResponse(1), nullptr);
}

}  // namespace
