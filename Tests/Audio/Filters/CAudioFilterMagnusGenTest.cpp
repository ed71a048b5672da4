/*
 * Designs second-order filter sections from named values and compares their coefficients and
 * magnitude responses with worked figures. Values packs the numbers into the parameter records the
 * generator reads, and Designer runs one generator type on them and hands back the resulting
 * section, which lives in its list until the next design. The later tests check input that yields
 * no section, the ops a section gets when a pool set is passed, and generators loaded from XML
 * definitions. Those definition tests look objects up by path, so the names in the XML and in the
 * lookups have to agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "../ProcessDefTestSupport.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterParams.h"
#include "Audio/Filters/CAudioFilterSectionList.h"
#include "Audio/Filters/CDCDAWBiquad.h"
#include "Audio/Filters/CDCDAWFilterWorkspace.h"
#include "Audio/Filters/CDCDAWOpTable.h"

using qel::CAudioFilterMagnusGen;
using qel::CAudioFilterSection;
using qel::CAudioFilterSectionList;

namespace {

// Design values by name, as the IIR module hands them over.
class Values {
public:
    // A std::map iterates in key order, so positions follow the alphabet and not the order in the
    // braces: freq, gain and bw end up as bw 0, freq 1, gain 2. Code that shortens the record has
    // to reckon with that order.
    explicit Values(std::map<std::string, double> v)
    {
        // The position is read before the push, so it is the index the value is about to take.
        for (const auto& [name, value] : v) {
            names[qel::CString(name.c_str())] = int32_t(doubles.size());
            doubles.push_back(value);
        }
        // The address of the doubles is taken after the loop because push_back may move them. The
        // parameters point into this same object, so a copied Values would still refer to the
        // members of the one it was copied from.
        record.count = int32_t(doubles.size());
        record.values = doubles.data();
        params.names = &names;
        params.values = &record;
    }
    qel::CMap<qel::CString, int32_t> names;
    std::vector<double> doubles;
    qel::CAudioFilterValues record;
    qel::CAudioFilterParams params;
};

struct Designer {
    explicit Designer(int32_t type) { gen.type = type; }
    // The section designed, or null; the list owns it.
    const CAudioFilterSection* design(double freq, double gain, double bw, double rate = 48000.0,
                                      qel::CBlockBufferPoolSet* context = nullptr)
    {
        // Values is a local, so the parameters it holds are gone once this call returns; what
        // outlives the call is the section in the list.
        Values v({{"freq", freq}, {"gain", gain}, {"bw", bw}});
        // Clearing first leaves at most the new section in the list, but it also ends the life of
        // the previous one. Copy what you need from a returned section before calling this again.
        list.clear();
        gen.design(&list, &v.params, context, rate);
        return list.count() ? list[0] : nullptr;
    }
    CAudioFilterMagnusGen gen;
    CAudioFilterSectionList list;
};

// The order is b0, b1, b2, a1, a2, with a leading denominator coefficient of 1 left out. The
// peaking figures below show it: the numerator sums to 0.016722, and 1 - 1.938074 + 0.954796 is
// 0.016722 too, which makes the DC gain 1.
std::vector<double> coefficientsOf(const CAudioFilterSection* s)
{
    return {s->numerator[0], s->numerator[1], s->numerator[2], s->denominator[0], s->denominator[1]};
}

TEST(AudioFilterMagnusGen, ShippedBandPassHasItsCoefficientsAndResponse)
{
    Designer d(3);
    const CAudioFilterSection* s = d.design(1000, 1, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->numerator.count(), 3);
    EXPECT_EQ(s->denominator.count(), 2);
    const std::vector<double> want = {0.072230, -0.056154, -0.016076, -1.895271, 0.911618};
    const std::vector<double> got = coefficientsOf(s);
    // The expected figures have six decimals, so the tolerance is half a unit of the last one.
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 5e-7) << k;
    EXPECT_NEAR(s->magnitudeAt(1000, 48000), 1.0, 1e-9);
    // A bandwidth of one octave puts the lower edge half an octave down, at 1000 / sqrt(2) = 707.1
    // Hz, where the band-pass has fallen to 1 / sqrt(2).
    EXPECT_NEAR(s->magnitudeAt(707.1, 48000), 0.7071, 1e-3);
    EXPECT_LT(s->magnitudeAt(0, 48000), 1e-9);
    // Gain scales only the numerator.
    const CAudioFilterSection* four = d.design(1000, 4, 1);
    ASSERT_NE(four, nullptr);
    // The first section went away with the second design, so the comparison uses the copy in got
    // and no longer s.
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(four->numerator[k], 4 * got[size_t(k)]);
    EXPECT_EQ(four->denominator[0], got[3]);
}

TEST(AudioFilterMagnusGen, PeakingExamples)
{
    Designer a(0);
    const CAudioFilterSection* s = a.design(1000, 4, 1);
    ASSERT_NE(s, nullptr);
    const std::vector<double> want = {1.069394, -1.941250, 0.888578, -1.938074, 0.954796};
    const std::vector<double> got = coefficientsOf(s);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 5e-7) << k;
    EXPECT_NEAR(s->magnitudeAt(1000, 48000), 4.0, 1e-9);
    // At the band edge this peak reaches the square root of its gain, sqrt(4) = 2, which is half
    // the gain in decibels.
    EXPECT_NEAR(s->magnitudeAt(707.1, 48000), 2.0, 1e-3);
    // The wider design reaches 2.12 at the lower band edge.
    Designer b(1);
    EXPECT_NEAR(b.design(1000, 4, 1)->magnitudeAt(707.1, 48000), 2.12, 5e-3);
    // A gain of exactly 1 is designed as 0.999; the band-pass keeps 1.
    EXPECT_NEAR(a.design(1000, 1, 1)->magnitudeAt(1000, 48000), 0.999, 1e-9);
    Designer c(2);
    EXPECT_NEAR(c.design(1000, 1, 1)->magnitudeAt(1000, 48000), 0.999, 1e-9);
    Designer band(3);
    EXPECT_NEAR(band.design(1000, 1, 1)->magnitudeAt(1000, 48000), 1.0, 1e-9);
}

// Every type: the centre gain, the DC gain, and one Nyquist gain per family of designs.
TEST(AudioFilterMagnusGen, EveryTypeMeetsItsGains)
{
    struct Case {
        double freq, bw;
    } cases[] = {{100, 0.3}, {1000, 1}, {5000, 2}, {15000, 0.5}};
    for (const Case& k : cases) {
        // Nyquist gains are gathered over the inner loop because the checks after it compare one
        // type with another.
        double nyquist[6];
        for (int32_t type = 0; type < 6; ++type) {
            SCOPED_TRACE("type " + std::to_string(type) + " freq " + std::to_string(k.freq));
            Designer d(type);
            const CAudioFilterSection* s = d.design(k.freq, 4, k.bw);
            ASSERT_NE(s, nullptr);
            // Types 0 to 3 carry the requested gain of 4 at the centre, while 4 and 5 stay at 1
            // whatever gain is passed.
            const double centre = type == 3 || type < 3 ? 4.0 : 1.0;
            EXPECT_NEAR(s->magnitudeAt(k.freq, 48000), centre, 1e-7);
            EXPECT_NEAR(s->magnitudeAt(0, 48000), type < 3 ? 1.0 : 0.0, 1e-7);
            nyquist[type] = s->magnitudeAt(24000, 48000);
        }
        // Types 0 to 2 have to agree at 24000 Hz, and so do 3 to 5 once the gain of 4 is divided
        // out of type 3.
        EXPECT_NEAR(nyquist[1], nyquist[0], 1e-7);
        EXPECT_NEAR(nyquist[2], nyquist[0], 1e-7);
        EXPECT_NEAR(nyquist[3] / 4, nyquist[4], 1e-7);
        EXPECT_NEAR(nyquist[5], nyquist[4], 1e-7);
    }
}

// Taken literally, this setting divides zero by zero: the Nyquist gain equals the band-edge
// gain. The limit of the same formula gives a finite section with the designed gains.
TEST(AudioFilterMagnusGen, PeakWhoseNyquistGainMeetsTheBandEdgeGainStaysFinite)
{
    Designer d(2);
    // Two octaves around 12000 Hz reach from 6000 to 24000 Hz, so the upper band edge falls
    // exactly on half the sample rate.
    const CAudioFilterSection* s = d.design(12000, 4, 2);
    ASSERT_NE(s, nullptr);
    for (double c : coefficientsOf(s)) EXPECT_TRUE(std::isfinite(c));
    EXPECT_NEAR(s->magnitudeAt(12000, 48000), 4.0, 1e-9);
    EXPECT_NEAR(s->magnitudeAt(0, 48000), 1.0, 1e-9);
    // It is the limit of its neighbours, which approach it as the square root of the distance.
    const std::vector<double> here = coefficientsOf(s);
    for (double offset : {1e-3, -1e-3, 1e-9}) {
        const std::vector<double> near = coefficientsOf(d.design(12000 + offset, 4, 2));
        // The allowed gap shrinks with the offset: about 0.0032 at 1e-3 Hz and 0.0000032 at 1e-9
        // Hz.
        for (size_t k = 0; k < here.size(); ++k) EXPECT_NEAR(here[k], near[k], 0.1 * std::sqrt(std::fabs(offset))) << k;
    }
}

TEST(AudioFilterMagnusGen, ValuesItCannotUseGiveNoSection)
{
    for (int32_t type = 0; type < 6; ++type) {
        SCOPED_TRACE(type);
        Designer d(type);
        // Half of 48000 is the highest usable frequency: 30000 is refused, and 24000 itself still
        // gives a section.
        EXPECT_EQ(d.design(30000, 2, 1), nullptr);
        EXPECT_NE(d.design(24000, 2, 1), nullptr);
        EXPECT_EQ(d.design(std::numeric_limits<double>::quiet_NaN(), 2, 1), nullptr);
        // The helper supplies all three values, so a missing one needs a direct call to the
        // generator.
        Values noBw({{"freq", 1000}, {"gain", 2}});
        d.list.clear();
        d.gen.design(&d.list, &noBw.params, nullptr, 48000);
        EXPECT_EQ(d.list.count(), 0);
        // A name whose position is beyond the values.
        Values v({{"freq", 1000}, {"gain", 2}, {"bw", 1}});
        // In key order gain sits at position 2, so a count of 2 leaves it just outside while bw
        // and freq stay readable.
        v.record.count = 2;
        d.gen.design(&d.list, &v.params, nullptr, 48000);
        EXPECT_EQ(d.list.count(), 0);
    }
}

TEST(AudioFilterMagnusGen, ContextGivesTheSectionsTheirOps)
{
    // Declared before the designer, the set is destroyed after it and so outlives the sections
    // whose ops come from it.
    qel::CBlockBufferPoolSet set;
    Designer d(3);
    const std::vector<double> plain = coefficientsOf(d.design(1000, 1, 1));
    EXPECT_EQ(d.list[0]->ops, nullptr);
    const CAudioFilterSection* s = d.design(1000, 1, 1, 48000, &set);
    ASSERT_NE(s->ops, nullptr);
    EXPECT_EQ(coefficientsOf(s), plain);
    EXPECT_EQ(s->ops->init, qel::CDCDAWOpTable::biquadInit());
    EXPECT_EQ(s->ops->update, qel::CDCDAWOpTable::biquadUpdate());
    EXPECT_EQ(s->ops->process, qel::CDCDAWOpTable::biquadProcess());
    EXPECT_EQ(s->ops->stateSize, 224);
    const qel::CDCDAWFilterOps* first = s->ops;
    EXPECT_EQ(d.design(2000, 1, 1, 48000, &set)->ops, first);  // made once per set
    auto* workspace = dynamic_cast<qel::CDCDAWFilterWorkspace*>(set.findWorkspace(65535));
    ASSERT_NE(workspace, nullptr);
    // Two designs of the same type with this set must leave a single entry.
    EXPECT_EQ(workspace->opsByKind.count(), 1);
    EXPECT_EQ(workspace->context, &set);
}

class AudioFilterGenTree : public qeltest::GraphDefFixture {};

TEST_F(AudioFilterGenTree, ArrayIndexesItsItems)
{
    ASSERT_EQ(load(R"(<defs><core:object name="flt">
  <audio:fltgen-bypass name="bypass"/>
  <audio:fltgen-magnus name="bp" type="3"/>
  <audio:fltgen-magnus name="peak"/>
  <audio:fltgen-array name="arr">
    <audio:fltgen-array-item name="a" index="0" fltgen="shared::flt.bypass"/>
    <audio:fltgen-array-item name="b" index="2" fltgen="shared::flt.peak"/>
  </audio:fltgen-array>
  <audio:fltgen-array name="twice">
    <audio:fltgen-array-item name="a" index="1" fltgen="shared::flt.bypass"/>
    <audio:fltgen-array-item name="b" index="1" fltgen="shared::flt.bp"/>
  </audio:fltgen-array>
</core:object></defs>)"),
              "");
    auto* arr = definition<qel::CAudioFilterGenArray>("flt.arr");
    ASSERT_NE(arr, nullptr);
    // The highest index is 2, so there are three entries, and the unassigned index 1 reads as null
    // just like an index out of range.
    EXPECT_EQ(arr->entryCount(), 3);
    EXPECT_EQ(arr->getGen(0), definition<qel::CAudioFilterGen>("flt.bypass"));
    EXPECT_EQ(arr->getGen(2), definition<qel::CAudioFilterGen>("flt.peak"));
    for (int32_t n : {1, -1, 3}) EXPECT_EQ(arr->getGen(n), nullptr) << n;
    EXPECT_EQ(definition<CAudioFilterMagnusGen>("flt.peak")->type, 0);
    auto* twice = definition<qel::CAudioFilterGenArray>("flt.twice");
    // Both items claim index 1, and the later one in the XML replaces the earlier.
    EXPECT_EQ(twice->getGen(1), definition<qel::CAudioFilterGen>("flt.bp"));

    // The pass-through generator designs nothing.
    Values v({{"freq", 1000}, {"gain", 2}, {"bw", 1}});
    CAudioFilterSectionList list;
    arr->getGen(0)->design(&list, &v.params, nullptr, 48000);
    EXPECT_EQ(list.count(), 0);
    // With an empty list and zero counts there is nothing to destroy, and the call has to cope
    // with that.
    qel::destroyFilterStates(list.items.data(), 0, 0);
}

TEST_F(AudioFilterGenTree, BadDefinitionsFailWithTheirMessages)
{
    struct Row {
        const char* xml;
        const char* error;
    } rows[] = {
        {R"(<audio:fltgen-magnus name="g" type="6"/>)", "Invalid filter type '6' specified."},
        {R"(<audio:fltgen-magnus name="g" type="-1"/>)", "Invalid filter type '-1' specified."},
        {R"(<audio:fltgen-array-item name="i" index="0" fltgen="shared::x.g"/>)",
         "CAudioFilterGenArray class parent expected."},
        {R"(<audio:fltgen-array name="a"><audio:fltgen-array-item name="i" index="0" fltgen="shared::x.nothing"/></audio:fltgen-array>)",
         nullptr},
        {R"(<audio:fltgen-array name="a"><audio:fltgen-array-item name="i" index="0" fltgen="shared::x4"/></audio:fltgen-array>)",
         nullptr},
    };
    int n = 0;
    for (const Row& r : rows) {
        // Names run from x0 to x4, and the last row relies on it: its path shared::x4 finds its
        // own enclosing object, which exists but is no generator. Adding a row above it shifts the
        // number and changes what that row tests.
        const std::string name = "x" + std::to_string(n++);
        const std::string error = load("<defs><core:object name=\"" + name + "\">" + r.xml + "</core:object></defs>");
        SCOPED_TRACE(r.xml);
        if (r.error)
            EXPECT_EQ(error, r.error);
        else
            EXPECT_NE(error, "");  // a missing or wrong generator is the path lookup's error
    }
}

}  // namespace
