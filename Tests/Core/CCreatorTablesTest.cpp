// The creator tables: every key in table order, and what start-up registers from them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "ApplicationTestSupport.h"
#include "Core/CCreatorTables.h"
#include "CObjectTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// The keys as the type registry's description lists them, table by table.
const std::vector<std::vector<std::string>> kKeys = {
    { // table 1
        "audio:audio-env", "audio:cvt-text", "audio:interface-base", "audio:modMeterCorr", "audio:param",
        "audio:process-bypass-state", "font", "ui:color-fill", "ui:dynlist-color-swatch", "ui:graph",
        "ui:last-check-date", "ui:param-bridge", "ui:quick-preset-selector", "ui:selector-group", "ui:state-data",
        "ui:ui-param", "ui:view", "ui:window-opener",
    },
    { // table 2
        "audio:cctable", "audio:cvt-time", "audio:interface-client", "audio:modNode", "audio:param-alloc",
        "audio:process-def", "imageset", "ui:color-picker", "ui:dynlist-presets", "ui:graph-log-lines",
        "ui:level-meter", "ui:param-data", "ui:readout", "ui:selector-group-minimal2", "ui:state-switch",
        "ui:ui-param-controller", "ui:view-color-slot", "ui:window-renderer",
    },
    { // table 3
        "audio:cvt-bw", "audio:ext-param", "audio:modOutput", "audio:param-collector", "audio:process-link",
        "other:param-interface-base-connector-uni", "ui:color-swatch", "ui:dynlist-value-list",
        "ui:graph-sample-rate", "ui:level-meter-base", "ui:param-group-controller", "ui:ruler", "ui:selector-scale",
        "ui:status-line-controller", "ui:ui-param-converter", "ui:view-command", "ui:window-resizer",
    },
    { // table 4
        "audio:cvt-enum", "audio:ext-param-list", "audio:modBypass", "audio:modRouter",
        "audio:param-filter-bypass-group-solo", "audio:viz-collector", "other:param-interface-client-connector-uni",
        "ui:control-array", "ui:dynlist-whats-new", "ui:group-label", "ui:level-meter-listener",
        "ui:param-group-selector", "ui:ruler-area", "ui:shadow", "ui:style", "ui:update-timer", "ui:view-state",
        "ui:window-shared-data",
    },
    { // table 5
        "audio:cvt-freq", "audio:fltgen-array", "audio:param-filter-bypass-ms", "core:attr-doubler", "ui:button-ab",
        "ui:control-surface", "ui:dynlist-audio", "ui:dynlist-audio-export-slots", "ui:filter-response", "ui:history", "ui:min-max", "ui:picture",
        "ui:sample-rate-monitor", "ui:simple-slider", "ui:textview", "ui:update-timer-group", "ui:viz-exchange",
    },
    { // table 6
        "audio:cvt-gain", "audio:fltgen-array-item", "audio:modFilterIIR", "audio:modSpectrum",
        "audio:param-registry", "core:object", "ui:button-base", "ui:control-surface-layer", "ui:frame-base",
        "ui:interval-timer", "ui:mouse-move-notifier", "ui:plugin-control", "ui:scroller-bar", "ui:spectrum",
        "ui:textview-auto-scroll", "ui:url-opener", "ui:win-error-message", "ui:win-progress",
    },
    { // table 7
        "audio:cvt-percent", "audio:fltgen-bypass", "audio:modMSCoder", "audio:modStatsPeak", "audio:param-remap",
        "core:shared-attribute", "ui:button-ok", "ui:dynamic-color", "ui:global-settings", "ui:knob",
        "ui:multichange-display", "ui:plugin-infolist", "ui:scroller-pan", "ui:spectrum-container",
        "ui:spectrum-importer", "ui:textview-p", "ui:value-list", "ui:window-closer",
    },
    { // table 8
        "audio:cvt-real", "audio:fltgen-magnus", "audio:modMeter", "audio:modStatsRMS", "audio:param-shared-storage",
        "core:timer", "ui:caption", "ui:dynamic-palette", "ui:gradient-base", "ui:knob-labels",
        "ui:multichange-display-item", "ui:preset-manager", "ui:selector-fps", "ui:spotlight-base",
        "ui:ui-event-bridge", "ui:value-list-manual", "ui:window-drag",
    },
};

}  // namespace

// Tables are numbered from 1 while kKeys counts from 0, hence t - 1 throughout: table 1 is
// compared with kKeys[0]. Adding, removing or renaming a row means changing kKeys at the same
// position, as keys are compared index by index.
TEST(CCreatorTables, HoldEveryKeyInTableOrder)
{
    // Fatal on purpose: with fewer lists than tables, kKeys[t - 1] below would read past the end.
    ASSERT_EQ(int(kKeys.size()), CCreatorTables::kTableCount);
    int total = 0;
    std::set<std::string> distinct;
    for (int t = 1; t <= CCreatorTables::kTableCount; ++t) {
        SCOPED_TRACE("table " + std::to_string(t));
        const CCreatorTables::CRow* rows = CCreatorTables::table(t);
        // Also fatal, since the row loop uses the table's own count to index the expected list.
        ASSERT_EQ(CCreatorTables::rowCount(t), int(kKeys[size_t(t - 1)].size()));
        for (int i = 0; i < CCreatorTables::rowCount(t); ++i) {
            const CCreatorTables::CRow& row = rows[i];
            EXPECT_EQ(row.key, kKeys[size_t(t - 1)][size_t(i)]);
            if (i > 0) {
                // The comparison is strict, so a key repeated next to itself fails as well. A key
                // that is the start of another comes first, as "ui:level-meter" does before
                // "ui:level-meter-base" in table 3's neighbours.
                EXPECT_LT(std::strcmp(rows[i - 1].key, row.key), 0) << "byte order within a table: " << row.key;
            }
            // rfind with position 0 can match at index 0 alone, which makes this a "starts with"
            // check.
            EXPECT_EQ(std::string(row.className).rfind("qel::C", 0), 0u) << row.key;
            // Core rows carry their class; the others get theirs from their layer.
            if (row.layer == CCreatorTables::CLayer::kCore && row.built) {
                // Rows of other layers are left out here because their creator depends on whether
                // something has called bind for them.
                EXPECT_NE(row.creator, nullptr) << row.key;
                EXPECT_NE(row.registration, nullptr) << row.key;
            }
            // A row not marked as built must stay without a creator in whichever layer it lies.
            if (!row.built) {
                EXPECT_EQ(row.creator, nullptr) << row.key;
            }
            // Comparing addresses shows that the lookup hands out the table's own row, not a copy,
            // and that no other row with this key is found ahead of it.
            EXPECT_EQ(CCreatorTables::findRow(row.key), &row);
            distinct.insert(row.key);
            ++total;
        }
        // One row past rowCount has an empty key. The loops further down have no count and stop on
        // it through key[0], so a table without this end row would send them beyond its storage.
        EXPECT_STREQ(rows[CCreatorTables::rowCount(t)].key, "") << "the end row";
        EXPECT_EQ(rows[CCreatorTables::rowCount(t)].creator, nullptr);
    }
    EXPECT_EQ(total, CCreatorTables::kKeyCount);
    // The order check sees neighbours within one table; the set catches a key that stands in two
    // different tables.
    EXPECT_EQ(int(distinct.size()), total);
    // Table numbers just outside 1 to 8 give null instead of a row pointer.
    EXPECT_EQ(CCreatorTables::table(0), nullptr);
    EXPECT_EQ(CCreatorTables::table(9), nullptr);
    EXPECT_EQ(CCreatorTables::findRow("ui:no-such-key"), nullptr);
}

TEST(CCreatorTables, BindingAcceptsOnlyBuiltRowsOfOtherLayers)
{
    startApplicationOnce();  // registered already: what this test binds stays out of the registry
    const auto message = [](CError* e) { return errorText(e); };
    // A bound row of a layer these tests do not link.
    const CCreatorTables::CRow* row = CCreatorTables::findRow("audio:param");
    // These are preconditions for what follows: the row is dereferenced, it must be marked as
    // built to accept a class, and a creator already present would turn the first bind into an
    // "already bound" error.
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->built);
    ASSERT_EQ(row->creator, nullptr);
    EXPECT_EQ(message(CCreatorTables::bind("audio:param", QEL_CREATOR(CObject), CObject::registerHandlers)), "");
    // The row pointer was fetched before the bind, so seeing the creator through it shows that
    // bind writes into the table row itself.
    EXPECT_NE(row->creator, nullptr);
    EXPECT_EQ(row->registration, &CObject::registerHandlers);
    EXPECT_EQ(message(CCreatorTables::bind("audio:param", QEL_CREATOR(CObject), CObject::registerHandlers)),
              "The type key 'audio:param' is already bound.");
    // The tables are shared by the whole process. Left bound, this row would have a creator that
    // start-up never registered, and StartRegistersEveryRowThatHasAClass, which expects the two to
    // agree, would fail if it ran later.
    CCreatorTables::unbind("audio:param");
    EXPECT_EQ(row->creator, nullptr);

    EXPECT_EQ(message(CCreatorTables::bind("ui:no-such-key", QEL_CREATOR(CObject), CObject::registerHandlers)),
              "No creator table has the type key 'ui:no-such-key'.");
    // A core row is refused for its layer, even though it is built and has a class.
    EXPECT_EQ(message(CCreatorTables::bind("core:object", QEL_CREATOR(CObject), CObject::registerHandlers)),
              "The row of 'core:object' does not expect a class from another layer.");
    for (int t = 1; t <= CCreatorTables::kTableCount; ++t)
        for (const CCreatorTables::CRow* r = CCreatorTables::table(t); r->key[0]; ++r) {
            // Core rows are skipped because "core:object" stands for them above, and built rows
            // because a bind on them could succeed and change the table. What remains is the
            // unbuilt rows of other layers, and each must refuse.
            if (r->layer == CCreatorTables::CLayer::kCore || r->built) continue;
            EXPECT_EQ(message(CCreatorTables::bind(r->key, QEL_CREATOR(CObject), CObject::registerHandlers)),
                      "The row of '" + std::string(r->key) + "' does not expect a class from another layer.");
            // A refused bind must leave the row as it was.
            EXPECT_EQ(r->creator, nullptr);
        }
}

// Fixture for checks that need the type registry filled from the tables as well as the object tree
// of CObjectFixture.
class CCreatorTablesStarted : public CObjectFixture {
protected:
    void SetUp() override
    {
        // Start-up goes first, so the keys are registered before a test adds objects by key.
        startApplicationOnce();
        CObjectFixture::SetUp();
    }
};

TEST_F(CCreatorTablesStarted, StartRegistersEveryRowThatHasAClass)
{
    for (int t = 1; t <= CCreatorTables::kTableCount; ++t)
        for (const CCreatorTables::CRow* row = CCreatorTables::table(t); row->key[0]; ++row) {
            // The lookup needs somewhere to put its results, but only its return value is checked.
            CObjectCreator creator = nullptr;
            CClassInfo* info = nullptr;
            // The equality works both ways: a row with a creator must be found in the registry,
            // and a row without one must not be.
            EXPECT_EQ(CClassInfo::findCreator(row->key, &creator, &info), row->creator != nullptr) << row->key;
        }

    // The plain-object keys: each its own class information, answering only
    // "release-child-bridged", and no creation line.
    CCaptureConsole console;
    // Collects addresses for comparison. Four keys sharing one class information would leave a
    // single entry instead of the four expected below.
    std::set<CClassInfo*> infos;
    for (const char* key : {"core:object", "ui:state-data", "ui:param-data", "ui:textview-p"}) {
        SCOPED_TRACE(key);
        CObject* o = add(root, key, "plain");
        ASSERT_NE(o, nullptr);
        // typeid asks for the exact class; a cast to CObject would also succeed for a derived one.
        EXPECT_EQ(typeid(*o), typeid(CObject));
        EXPECT_EQ(str(o->tag()), key);
        // The general class information is what an object gets when its key has no class, as the
        // last part of this test shows, so a different one means the key was really registered.
        EXPECT_NE(o->classInfo(), CClassInfo::objectClassInfo());
        infos.insert(o->classInfo());
        EXPECT_EQ(o->classInfo()->attrHandlers.count(), 0);
        ASSERT_EQ(o->classInfo()->eventHandlers.count(), 1);
        EXPECT_NE(o->classInfo()->findEventHandler("release-child-bridged"), nullptr);
        // Released before the next pass adds another child called "plain" under the same root.
        o->release();
    }
    EXPECT_EQ(infos.size(), 4u);
    EXPECT_TRUE(console.lines.empty());

    // A key whose class is still missing makes a plain object and says so.
    const CCreatorTables::CRow* missing = nullptr;
    // The break below leaves the inner loop only; the !missing condition ends the outer one, so
    // the first row without a creator is kept.
    for (int t = 1; t <= CCreatorTables::kTableCount && !missing; ++t)
        for (const CCreatorTables::CRow* row = CCreatorTables::table(t); row->key[0]; ++row)
            if (!row->creator) {
                missing = row;
                break;
            }
    // Once all rows have a creator there is nothing to try, and this part is passed over.
    if (missing) {
        // The owner has a registered key and so logs nothing itself. The one expected line
        // therefore belongs to 'm', with the owner's name after the slashes.
        CObject* owner = add(root, "core:object", "owner");
        CObject* o = add(owner, missing->key, "m");
        EXPECT_EQ(typeid(*o), typeid(CObject));
        EXPECT_EQ(o->classInfo(), CClassInfo::objectClassInfo());
        EXPECT_EQ(console.lines,
                  (std::vector<std::string>{"Creating CObject 'm' (tag '" + std::string(missing->key) + "') // owner"}));
    }
}
