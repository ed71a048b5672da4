/*
 * Drives the two bypass filters end to end: a filter watches source parameters and writes a
 * derived flag into a destination parameter, "1" while nothing is soloed or paired and "0" once
 * something is. The fixture creates a filter, runs init and then bind, and keeps it alive in a
 * list until teardown. Tests then edit a source entry and read the flag back from the destination.
 * Definition parsing, the limits on source counts, detaching on destruction and a destination
 * without a layout are covered as well.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamFilterBypassGroupSolo.h"
#include "Audio/CAudioParamFilterBypassGroupSoloDef.h"
#include "Audio/CAudioParamFilterBypassMS.h"
#include "Audio/CAudioParamFilterBypassMSDef.h"
#include "Core/CStringArray.h"
#include "ParamEntryFixture.h"

using namespace qeltest;
using qel::CAudioParamChange;

namespace {

qel::CStringArray names(std::initializer_list<const char*> list)
{
    qel::CStringArray out;
    for (const char* n : list) out.add(n);
    return out;
}

class ParamFilterTest : public ParamEntryFixture {
protected:
    // Runs init before bind and hands ownership to the fixture, so the returned pointer dies with
    // filters.clear(). A failed init is reported by the EXPECT but does not stop the bind.
    template <class F>
    F* bound(std::initializer_list<const char*> src, std::initializer_list<const char*> dst)
    {
        F* f = new F();
        qel::CError* e = f->init(nullptr, collector, names(src), names(dst));
        EXPECT_EQ(e, nullptr) << errorText(e);
        f->bind();
        filters.emplace_back(f);
        return f;
    }
    void TearDown() override
    {
        // Destroying a filter takes it off its source entries, so this happens before the base
        // fixture is torn down.
        filters.clear();
        ParamEntryFixture::TearDown();
    }
    struct Deleter {
        void operator()(qel::CAudioParamFilter* f) const { delete f; }
    };
    std::vector<std::unique_ptr<qel::CAudioParamFilter, Deleter>> filters;
};

TEST_F(ParamFilterTest, DefinitionSplitsNamesAndRequiresBoth)
{
    struct Row {
        const char* src;
        const char* dst;
        const char* error;
        // Compared in the row without an error. There "a,,b" gives 2, because the empty piece
        // between the commas is dropped.
        int sources;
    } rows[] = {
        {"a,,b", "c", "", 2},
        {",,,", "c", "No source parameters defined.", 0},
        {"a", "", "No destination parameters defined.", 1},
    };
    for (const Row& r : rows) {
        qel::CObject* def = nullptr;
        qel::CError* e = tryBuild(plugin, "audio:param-filter-bypass-ms", "f", {{"src", r.src}, {"dst", r.dst}}, &def);
        const std::string text = e ? qel::CError::getText(e).cstr() : "";
        qel::CError::release(e);
        if (*r.error) {
            // rfind with start 0 can match at position 0 alone, which makes this a prefix test:
            // text following the message does not matter.
            EXPECT_EQ(text.rfind(r.error, 0), 0u) << text;
        } else {
            EXPECT_EQ(text, "");
            auto* typed = dynamic_cast<qel::CAudioParamFilterDef*>(def);
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(typed->sourceNames().count(), r.sources);
            qel::CAudioParamFilter* f = typed->createFilter();
            EXPECT_NE(dynamic_cast<qel::CAudioParamFilterBypassMS*>(f), nullptr);
            delete f;
        }
        // Stands outside both branches because the definition may have been handed out even when
        // the build reported an error.
        if (def) def->release();
    }
}

TEST_F(ParamFilterTest, InitChecksCounts)
{
    // Holds ten names. The loop takes the first nine, the largest count init accepts, and nine[9]
    // later makes the tenth, which is refused.
    const char* nine[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    qel::CStringArray src;
    for (int i = 0; i < 9; ++i) src.add(nine[i]);
    qel::CAudioParamFilterBypassMS f9;
    EXPECT_EQ(f9.init(nullptr, collector, src, names({"d"})), nullptr);
    EXPECT_EQ(f9.sourceCount(), 9);
    src.add(nine[9]);
    qel::CAudioParamFilterBypassMS f10;
    qel::CError* e = f10.init(nullptr, collector, src, names({"d"}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(utf8Of(e->message()), "Too many source parameters 10 defined in the param filter.");
    qel::CError::release(e);
    qel::CAudioParamFilterBypassMS none;
    e = none.init(nullptr, collector, qel::CStringArray(), names({"d"}));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(utf8Of(e->message()), "Not enough source parameters 0 defined in the param filter (required 1).");
    qel::CError::release(e);
}

TEST_F(ParamFilterTest, GroupSoloFlag)
{
    // Semicolons separate groups, so this is eight groups of one value each.
    qel::CAudioParamEntry* solo = param("plugin.solo", "0;0;0;0;0;0;0;0");
    qel::CAudioParamEntry* flag = param("plugin.flag", "0");
    bound<qel::CAudioParamFilterBypassGroupSolo>({"plugin.solo"}, {"plugin.flag"});
    EXPECT_EQ(dump(flag->values()), "1") << "bound: the destination starts consistent";
    EXPECT_EQ(dump(flag->audioValues()), "1") << "applied directly while binding";

    // The rows share one entry and build on each other. Group 5 at 0.5 counts as soloed, so the
    // threshold is inclusive and the flag drops to "0"; the next row puts 0.2 there and the flag
    // returns to "1". An empty value list solos nothing.
    struct Row {
        int32_t group;
        std::vector<double> values;
        const char* flag;
    } rows[] = {{3, {0.4}, "1"}, {5, {0.5}, "0"}, {5, {0.2}, "1"}, {2, {}, "1"}, {7, {1}, "0"}, {7, {0}, "1"}};
    for (const Row& r : rows) {
        solo->setValue(changeOf(r.group, 0, r.values, layoutOf(1), true), nullptr, {});
        EXPECT_EQ(dump(flag->values()), r.flag) << r.group;
    }
    drain();
    setActive(true);
    solo->setDouble(1, nullptr, nullptr, 1.0);
    // The text reads name:group/element+count. The source change for group 1 comes first, the
    // write to the flag's group 0 follows in the same block.
    EXPECT_EQ(processBlock(), (std::vector<std::string>{"plugin.solo:1/0+1", "plugin.flag:0/0+1"}))
        << "the derived write travels with the change";
}

TEST_F(ParamFilterTest, MidSidePairsAreBoundedByChannelCount)
{
    qel::CAudioParamEntry* pairs = param("plugin.ms", "0,0,0,0,0,0,0,0");
    qel::CAudioParamEntry* flag = param("plugin.msflag", "0");
    bound<qel::CAudioParamFilterBypassMS>({"plugin.ms"}, {"plugin.msflag"});
    // Each element is a channel and its value a pair number; two channels with the same number
    // form a pair. In the first row channels 1 and 3 both hold 1, so the flag is "0". Zero means
    // no pair, and with eight channels 8 is the highest number that counts.
    struct Row {
        std::vector<double> values;
        const char* flag;
    } rows[] = {
        {{0, 1, 2, 1, 0, 0, 0, 0}, "0"},
        {{1, 2, 3, 4, 0, 0, 0, 0}, "1"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "1"},
        {{0.5, 1, 0, 0, 0, 0, 0, 0}, "0"},    // 0.5 rounds to 1
        {{-0.5, -1, 0, 0, 0, 0, 0, 0}, "1"},  // -0.5 rounds to -1: no pair
        // Pair numbers far beyond the channel count name no pair and size nothing.
        {{1e12, 1e12, 4e9, 4e9, 0, 0, 0, 0}, "1"},
        {{9, 9, 0, 0, 0, 0, 0, 0}, "1"},
        {{8, 8, 0, 0, 0, 0, 0, 0}, "0"},
    };
    for (const Row& r : rows) {
        pairs->setValue(changeOf(0, 0, r.values, layoutOf(1), true), nullptr, {});
        EXPECT_EQ(dump(flag->values()), r.flag) << dump(pairs->values());
    }
    // A whole-parameter change writes the whole destination (layout, template, group 0).
    std::vector<double> twice = {2, 2};
    pairs->setValue(changeOf(CAudioParamChange::kWholeParameter, 0, twice, layoutOf(1), true), nullptr, {});
    EXPECT_EQ(dump(flag->values()), "0");
    EXPECT_EQ(dumpTemplate(flag->values()), "0");
}

TEST_F(ParamFilterTest, DestroyedFilterLeavesItsSources)
{
    qel::CAudioParamEntry* solo = param("plugin.s2", "0;0");
    qel::CAudioParamEntry* flag = param("plugin.f2", "0");
    bound<qel::CAudioParamFilterBypassGroupSolo>({"plugin.s2"}, {"plugin.f2"});
    EXPECT_EQ(solo->filterCount(), 1);
    filters.clear();
    EXPECT_EQ(solo->filterCount(), 0);
    // A filter still attached would turn the flag to "0" here; the "1" is what binding wrote.
    solo->setDouble(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(dump(flag->values()), "1") << "no filter runs after destruction";
}

TEST_F(ParamFilterTest, MissingLayoutMakesRunNoOp)
{
    qel::CAudioParamEntry* solo = param("plugin.s3", "1");
    // Asking for an undeclared name still yields an entry, but one without a layout, so the filter
    // has nowhere to write its result.
    qel::CAudioParamEntry* undeclared = collector->getParam("plugin.f3");
    bound<qel::CAudioParamFilterBypassGroupSolo>({"plugin.s3"}, {"plugin.f3"});
    solo->setDouble(0, nullptr, nullptr, 0.0);
    EXPECT_FALSE(undeclared->values().hasLayout);
    EXPECT_EQ(collector->lockCount(), 0) << "every lock taken by the run was released";
}

}  // namespace
