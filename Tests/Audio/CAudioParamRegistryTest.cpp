// Parameter registries: attributes and binding, start-up and factory bank, programs and
// naming, preset and bank exchange, the default and shadow presets, enumerated selection,
// and which members each operation touches.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "ParamRegistryFixture.h"

using namespace qel;
using namespace qeltest;

namespace {


// Presets, states and banks pass through these helpers as serialised bytes, so a test reads and
// writes the same stream format as the registry's own entry points. Errors come back as text, with
// the empty string for success, which lets one comparison check both outcome and message.
class CAudioParamRegistryTest : public ParamRegistryFixture {
protected:
    // Serialises the preset first and keeps the bytes in a local, since the reader only gets a
    // pointer and a length and the buffer must outlive the call. Group -1 stands for all groups;
    // withPersistent decides whether persistent parameters are written too.
    std::string activate(CAudioParamRegistry* r, const CAudioPreset& p, bool withPersistent, int32_t group = -1)
    {
        const std::vector<uint8_t> bytes = presetStream(p);
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        return errorText(r->activatePreset(reader, withPersistent, group));
    }
    // Asks the registry for a preset and parses the written stream back into an object. For
    // session programs index -1 means the current one. On failure the result is null and the text
    // goes to error if the caller gave one; on success error is set to the empty string.
    std::unique_ptr<CAudioPreset> acquire(CAudioParamRegistry* r, bool fromFactory, int32_t index, int32_t group,
                                          std::string* error = nullptr)
    {
        CWriteSeqBuffer out;
        const std::string e = errorText(r->acquirePreset(fromFactory, index, group, out));
        if (error) *error = e;
        if (!e.empty()) return nullptr;
        // The write buffer is copied into one contiguous block of exactly its size, because the
        // reader needs a plain pointer and length.
        std::vector<uint8_t> bytes(size_t(out.getSize()));
        out.copyTo(bytes.data());
        auto p = std::make_unique<CAudioPreset>();
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(errorText(p->load(reader)), "");
        return p;
    }
    std::vector<std::string> sessionNames(int32_t* current = nullptr)
    {
        CStringArray names;
        // Starts at -2, which is neither a program index nor the -1 reported for "no current
        // preset", so a call that leaves the output unset shows up in the caller's comparison.
        int32_t cur = -2;
        master->getPresetNames(false, names, cur);
        if (current) *current = cur;
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i) out.push_back(str(names[i]));
        return out;
    }
    // The outmeter user bank: 14 presets, rms = 100 + i, as the stored bank list.
    void storeOutmeterBank(int count = 14)
    {
        // Call this before buildInstance, as the tests here do: the enumerated registry then finds
        // the bank when the instance is built. A count below 14 leaves the higher selector values
        // without a preset.
        CAudioPresetBankList list;
        CAudioPresetBank* bank = list.addBank();
        bank->name = "Meters";
        for (int i = 0; i < count; ++i) {
            CAudioPreset* p = bank->addPreset();
            p->name = ("Kvom:M" + std::to_string(i)).c_str();
            p->setValue("rms", numBlock({100.0 + i}));
            p->setValue("name", textBlock("M" + std::to_string(i)));
        }
        const std::vector<uint8_t> bytes = streamBytes([&](COutputStream& s) { return list.save(s); });
        CByteBuffer data;
        data.assignBytes(bytes.data(), int(bytes.size()));
        CError* e = CAppData::local()->save("outmeter-presets", data, nullptr, CAudioPresetBankList::kBlockId);
        // A failed ASSERT returns from this helper only, not from the calling test, which goes on
        // without the stored bank. The macro also requires the helper to return void.
        ASSERT_EQ(e, nullptr) << errorText(e, true);
    }
};

// ---- Attributes and binding -------------------------------------------------------------

TEST_F(CAudioParamRegistryTest, RemapAttributeAndRequiredCollector)
{
    buildInstance();
    struct Row {
        const char* text;
        const char* error;  // "" for success
        int pairs;
    } rows[] = {
        {"plugin=audio ui=shared", "", 2},
        {"a==b", "", 1},
        {"a=b  c=d", "", 2},
        {"a=b=c", "Invalid remapping string 'a=b=c' defined.", 0},
        {"x=y ab", "Invalid remapping string 'x=y ab' defined.", 0},
    };
    for (const Row& row : rows) {
        // Reset for each row, so that the release below acts only on an object this row built; a
        // failed build may leave it null.
        CObject* child = nullptr;
        const std::string e = errorText(tryBuild(plugin, "audio:param-registry", "r",
                                                 {{"def-name-remap", row.text}, {"param-collector", "^param-collector"}},
                                                 &child));
        // The message quotes the whole attribute text, not just the faulty part: for "x=y ab" the
        // first pair is valid, yet the full string is named.
        EXPECT_EQ(e, row.error) << row.text;
        if (e.empty()) {
            // The remaps are a flat list with two strings for each pair, so "plugin=audio
            // ui=shared" gives 4 entries. Doubled separators collapse: "a==b" is still one pair
            // and gives 2.
            EXPECT_EQ(dynamic_cast<CAudioParamRegistry*>(child)->getRemaps().count(), 2 * row.pairs);
        }
        if (child) child->release();
    }
    CObject* child = nullptr;
    // Leaving out param-collector fails the build, and the text names the attribute. The unrelated
    // hierarchy attribute does not stand in for it.
    EXPECT_EQ(errorText(tryBuild(plugin, "audio:param-registry", "r", {{"hierarchy", "x"}}, &child)),
              "Object name attribute 'param-collector' cannot be empty.");
    if (child) child->release();
    EXPECT_EQ(str(master->getHierarchy()), "plugin.modMain.");
}

TEST_F(CAudioParamRegistryTest, BindingRules)
{
    buildInstance();
    // The same entry is offered under every path below, so the differing answers come from the
    // path text and not from the parameter.
    CAudioParamEntry* a = param("gain");
    // The hierarchy with its dot is a prefix; a longer word or the bare prefix is not.
    EXPECT_TRUE(master->acceptParam("plugin.modMain.preset-name", a));
    EXPECT_TRUE(master->acceptParam("plugin.modMain.io-params.in-routing", a));
    EXPECT_FALSE(master->acceptParam("plugin.modMainX.a", a));
    EXPECT_FALSE(master->acceptParam("plugin.modMain.", a));

    // Enumerated registries take their parameters alone; others share.
    EXPECT_NE(outmeter->findMember("rms"), nullptr);
    // The outmeter parameter lies below the master's hierarchy as well, so its absence here shows
    // that the enumerated registry kept it to itself.
    EXPECT_EQ(master->findMember("modVIRN.outmeter-params.rms"), nullptr);
    // One entry is found in two registries, each time under the name left after that registry's
    // own hierarchy is cut off: "io-params.ms-pairs" in the master, "ms-pairs" in the routing
    // registry.
    EXPECT_EQ(master->findMember("io-params.ms-pairs"), param("io-params.ms-pairs"));
    EXPECT_EQ(io->findMember("ms-pairs"), param("io-params.ms-pairs"));
    EXPECT_EQ(io->findMember("gain"), nullptr);

    // Two bindings of one short name: the earlier stays.
    CAudioParamEntry* first = param("mix");
    CAudioParamEntry* second = param("glob");
    EXPECT_TRUE(spectrum->acceptParam("plugin.modMain.modVIRN.spectrum-params.twice", first));
    // True is returned for the second binding too, although it does not replace the first. The
    // result says that the path belongs to this registry, not that the entry was stored.
    EXPECT_TRUE(spectrum->acceptParam("plugin.modMain.modVIRN.spectrum-params.twice", second));
    EXPECT_EQ(spectrum->findMember("twice"), first);
}

// ---- Factory bank and start-up ----------------------------------------------------------

TEST_F(CAudioParamRegistryTest, WithoutFactoryBankOneDefaultProgram)
{
    buildInstance();
    EXPECT_EQ(master->getProgramCount(), 1);
    EXPECT_EQ(sessionNames(), std::vector<std::string>{"Kvrn:Default"});
    CStringArray names;
    // Begins at 0 so that the -1 expected below must have been written by the call.
    int32_t current = 0;
    master->getPresetNames(true, names, current);
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(current, -1);
    // A registry that is not the master holds no programs: the count is 0, the current index is
    // -1, and asking for a name gives an empty string instead of failing.
    EXPECT_EQ(io->getProgramCount(), 0);
    EXPECT_EQ(io->getCurrentProgram(), -1);
    EXPECT_EQ(str(io->getPresetName(0)), "");
}

TEST_F(CAudioParamRegistryTest, UnreadableFactoryBankIsReported)
{
    // The capture has to exist before the instance is built, because the load error is logged
    // during start-up.
    CCaptureConsole console;
    buildInstance({{"file", "no/such/FactoryROM.cbf"}});
    // Start-up goes on without the bank and falls back to the single default program, the same
    // result as with no file attribute at all.
    EXPECT_EQ(sessionNames(), std::vector<std::string>{"Kvrn:Default"});
    EXPECT_EQ(master->getProgramCount(), 1);
    const std::string reason = str(master->getFactoryLoadError());
    EXPECT_NE(reason.find("no/such/FactoryROM.cbf"), std::string::npos) << reason;
    bool logged = false;
    for (const std::string& line : console.lines) logged |= line.find("no/such/FactoryROM.cbf") != std::string::npos;
    EXPECT_TRUE(logged);

    // An empty resource (the shipped placeholder) is unreadable too.
    registerResource("test/empty.cbf", {});
    CObject* other = nullptr;
    // The build itself succeeds with an unreadable bank. The reason is kept in the registry and
    // read through getFactoryLoadError, so a caller that checks only the build error would not
    // learn of it.
    EXPECT_EQ(errorText(tryBuild(plugin, "audio:param-registry", "second",
                                 {{"is-master", "true"}, {"id", "Kvrn"}, {"file", "test/empty.cbf"},
                                  {"param-collector", "^param-collector"}},
                                 &other)),
              "");
    EXPECT_NE(str(dynamic_cast<CAudioParamRegistry*>(other)->getFactoryLoadError()), "");
    other->release();
}

TEST_F(CAudioParamRegistryTest, StartupAppliesTheFirstFactoryPreset)
{
    // Passing false holds back the binding, which leaves room to set values first. bindParams
    // below then runs the start-up, and the expectations show which of those early values survive
    // it.
    buildInstance({{"file", factoryResource(9, "test/factory9.cbf")}}, false);
    setText("instance-name", "Before start");
    setNum("glob", 7);
    collector->bindParams();

    EXPECT_EQ(master->getProgramCount(), 9);
    const std::vector<std::string> names = sessionNames();
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names[8], "Kvrn:F8");
    EXPECT_EQ(num("gain"), 10.0);
    EXPECT_EQ(num("bypass"), 1.0);  // with persistent parameters
    EXPECT_EQ(num("mix"), 100.0);   // not in the preset: its default
    EXPECT_EQ(num("glob"), 7.0);    // not taking part
    EXPECT_EQ(text("preset-name"), "F0");
    // The instance name returns to its declared default.
    EXPECT_EQ(text("instance-name"), "VIRN");
    // The first program became the reset values.
    setNum("gain", 3);
    // Gain was just moved to 3, so the 10 expected next can come only from the reset values that
    // start-up took from program 0.
    param("gain")->resetValue(0, 0, nullptr, {}, false);
    EXPECT_EQ(num("gain"), 10.0);
    // Acquire from the factory: index errors name the index.
    std::string error;
    // Nine presets allow indices 0 to 8, so 9 is the first one past the end. In the factory bank
    // -1 is an error as well; it means the current program only for session presets.
    EXPECT_EQ(acquire(master, true, 9, -1, &error), nullptr);
    EXPECT_EQ(error, "Invalid preset index 9 specified.");
    EXPECT_EQ(acquire(master, true, -1, -1, &error), nullptr);
    EXPECT_EQ(error, "Invalid preset index -1 specified.");
    EXPECT_EQ(str(acquire(master, true, 4, -1)->name), "Kvrn:F4");
}

TEST_F(CAudioParamRegistryTest, StoredDefaultPresetReplacesTheFirstProgram)
{
    auto stored = makePreset("Kvrn:Mine", {{"gain", numBlock({-6})},
                                           {"instance-name", textBlock("Studio A")},
                                           {"preset-name", textBlock("Mine")}});
    const std::vector<uint8_t> bytes = presetStream(*stored);
    CByteBuffer data;
    data.assignBytes(bytes.data(), int(bytes.size()));
    // Saved before the instance is built, because start-up is when the stored default preset is
    // looked up.
    ASSERT_EQ(CAppData::local()->save("default-preset", data, nullptr, CAudioPreset::kBlockId), nullptr);

    buildInstance({{"file", factoryResource(3, "test/factory3.cbf")}});
    EXPECT_TRUE(master->getDefaultPresetApplied());
    // Only program 0 gives way to the stored preset; F1 and F2 keep their places.
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Kvrn:Mine", "Kvrn:F1", "Kvrn:F2"}));
    EXPECT_EQ(num("gain"), -6.0);
    // The stored preset's instance name is applied, whereas a start from the factory bank alone
    // returns it to the declared default.
    EXPECT_EQ(text("instance-name"), "Studio A");
}

// ---- Programs ---------------------------------------------------------------------------

TEST_F(CAudioParamRegistryTest, ProgramSwitchesParkValuesAndUndoPerProgram)
{
    buildInstance({{"file", factoryResource(3, "test/factory3.cbf")}});
    CRegistryWatch watch;
    watch.listen(master, nullptr);

    // Ignored requests send nothing.
    for (int32_t index : {0, -1, 3}) master->setCurrentProgram(index, this);
    // Program 0 is already current, and -1 and 3 lie outside the valid range 0 to 2, so none of
    // the three requests is a switch.
    EXPECT_TRUE(watch.sources.empty());

    // The record is allocated with new because it is handed to the undo history. setNum has to
    // fill it before addUndoData, so that it already holds the change from 10 to 42.
    auto* record = new CAudioParamUndoData("Gain", false, -1);
    setNum("gain", 42, record);
    undo->addUndoData(record);
    setNum("bypass", 0);
    master->setCurrentProgram(1, this);
    EXPECT_EQ(master->getCurrentProgram(), 1);
    ASSERT_FALSE(watch.sources.empty());
    EXPECT_EQ(watch.sources.back(), this);
    EXPECT_EQ(num("gain"), 11.0);
    EXPECT_EQ(num("bypass"), 0.0);  // persistent: kept
    EXPECT_EQ(text("preset-name"), "F1");
    // The one entry is the "Undo history start" title, which an empty history also shows.
    EXPECT_EQ(history().size(), 1u);  // program 1 has no history yet

    // Program 1 gets a value of its own, unrecorded, so that the later return can tell parked
    // values from factory ones: 43 against 11.
    setNum("gain", 43);
    master->setCurrentProgram(0, this);
    EXPECT_EQ(num("gain"), 42.0);
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Gain"}));
    // Position 0 is the state before the first recorded edit, so gain goes from 42 back to the
    // factory value 10. This works only if the history came back together with its program.
    undo->setHistoryPos(0, true);
    EXPECT_EQ(num("gain"), 10.0);
    master->setCurrentProgram(1, this);
    // The undo made while program 0 was current has not touched the values parked for program 1.
    EXPECT_EQ(num("gain"), 43.0);
    // The watch is a local, so it is detached before it leaves scope and the registry outlives it.
    watch.listen(nullptr);
}

TEST_F(CAudioParamRegistryTest, RenamingAndThePresetNameParameter)
{
    buildInstance({{"file", factoryResource(3, "test/factory3.cbf")}});
    CRegistryWatch watch;
    watch.listen(master, nullptr);

    master->renamePreset(0, "Mix", this);
    // The registry puts its own id in front of the given name, "Mix" becoming "Kvrn:Mix", while
    // the preset-name parameter holds the part after the colon.
    EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:Mix");
    EXPECT_EQ(text("preset-name"), "Mix");
    EXPECT_EQ(history().back(), "Program name change");
    EXPECT_EQ(watch.sources, std::vector<void*>{this});

    const size_t titles = history().size();
    // Renaming a program that is not current adds no undo title, but listeners are still told; the
    // count of sources rises from 1 to 2.
    master->renamePreset(2, "Other", this);
    EXPECT_EQ(str(master->getPresetName(2)), "Kvrn:Other");
    EXPECT_EQ(history().size(), titles);
    EXPECT_EQ(watch.sources.size(), 2u);
    master->renamePreset(7, "Nowhere", this);
    // Index 7 is outside the three programs, so the request is dropped without a notification.
    EXPECT_EQ(watch.sources.size(), 2u);

    // Typing into the preset-name parameter renames the current program; other groups and
    // whole-parameter changes do not.
    setText("preset-name", "Typed");
    EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:Typed");
    setText("preset-name", "Group one", 1);
    // The edit above went to group 1. Only group 0 of the parameter is tied to the program name.
    EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:Typed");
    param("preset-name")->loadDefaultValue(CAudioParamChange::kWholeParameter, -1, true, nullptr, {});
    EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:Typed");
    // On other registries the name parameter renames nothing.
    setText("uicolor-params.mode-name", "Mine");
    EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:Typed");
    watch.listen(nullptr);
}

// An edit made with an undo record is recorded for storable and persistent parameters, and for a global one only
// when a registry keeps global parameters in its presets (the colour scheme's): other global and plain ones stay out.
TEST_F(CAudioParamRegistryTest, EditsRecordedForUndo)
{
    buildInstance();
    const struct {
        const char* name;
        bool recorded;
    } cases[] = {
        {"gain", true},
        {"bypass", true},
        {"uicolor-params.shade", true},
        {"glob", false},
        {"plain", false},
        {"uicolor-params.plain", false},
        {"modVIRN.outmeter-params.shade", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double was = num(c.name);
        // A record on the stack suits this test, because it is undone directly and never handed to
        // the undo history.
        qel::CAudioParamUndoData record("Edit", false, -1);
        setNum(c.name, was + 7, &record);
        // Records are searched by the full parameter path, so the instance prefix is put before
        // the short name.
        EXPECT_EQ(record.findParam(qel::CString(("plugin.modMain." + std::string(c.name)).c_str())) != nullptr,
                  c.recorded);
        record.undo(collector);
        // Checks the same rule from the other side: undo can restore only what was recorded, so an
        // unrecorded parameter stays at was + 7. The two global "shade" parameters differ here
        // because only the colour scheme's registry stores global ones.
        EXPECT_EQ(num(c.name), c.recorded ? was : was + 7);
    }
}

// A user's edit names the edited registry's preset "User" in the same undo step, as the interface base makes it; undo
// of that step gives back the edited value and the preset's name, also where both are global (the colour scheme's).
TEST_F(CAudioParamRegistryTest, UndoOfAUsersEditGivesThePresetItsNameBack)
{
    buildInstance();
    const struct {
        const char* edited;
        const char* name;
        const char* was;
    } cases[] = {
        {"uicolor-params.shade", "uicolor-params.mode-name", "Gray"},
        {"uicolor-params.hue", "uicolor-params.mode-name", "Gray"},
        {"modVIRN.spectrum-params.slope", "modVIRN.spectrum-params.mode-name", "Fast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edited);
        // Gives the name a known value without a record, so that undo has something definite to
        // return to.
        setText(c.name, c.was);
        const double value = num(c.edited);
        qel::CAudioParamUndoData record("Edit", false, -1);
        // The renaming and the edit share one record, which makes them a single undo step. With
        // separate records, undoing the edit would leave the name at "User".
        param(c.edited)->setPresetNamesToUser(nullptr, 0, &record);
        setNum(c.edited, value + 7, &record);
        ASSERT_EQ(text(c.name), "User");
        record.undo(collector);
        EXPECT_EQ(num(c.edited), value);
        EXPECT_EQ(text(c.name), c.was);
        record.redo(collector);
        EXPECT_EQ(text(c.name), "User");
    }
}

TEST_F(CAudioParamRegistryTest, FactoryPresetActivationIsOneUndoStep)
{
    buildInstance({{"file", factoryResource(3, "test/factory3.cbf")}});
    master->activateFactoryPreset(2);
    EXPECT_EQ(num("gain"), 12.0);
    // The factory preset is loaded into the current program 0, which takes its name. It is not a
    // switch to program 2, so the edit can be undone in the same history.
    EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:F2");
    EXPECT_EQ(text("preset-name"), "F2");
    EXPECT_EQ(history().back(), "ROM preset activate");
    undo->setHistoryPos(0, true);
    EXPECT_EQ(num("gain"), 10.0);
    const size_t titles = history().size();
    // Three factory presets end at index 2, so 3 is out of range and must leave no title behind.
    master->activateFactoryPreset(3);
    EXPECT_EQ(history().size(), titles);
}

// ---- Presets and state ------------------------------------------------------------------

TEST_F(CAudioParamRegistryTest, HostStateRoundTripWithPersistentParameters)
{
    buildInstance({{"file", factoryResource(3, "test/factory3.cbf")}});
    setNum("gain", -3);
    setNum("mix", 55);
    setNum("bypass", 1);
    setText("instance-name", "Vocal bus");
    master->renamePreset(0, "Saved", this);
    // getState: the current program, all groups, written as an "aprs" block.
    std::string error;
    auto state = acquire(master, false, -1, -1, &error);
    ASSERT_NE(state, nullptr) << error;
    EXPECT_NE(state->findValue("bypass"), nullptr);
    // Global and plain parameters of the master stay out of its state, so a host that restores the
    // state does not alter them.
    EXPECT_EQ(state->findValue("glob"), nullptr);
    EXPECT_EQ(state->findValue("plain"), nullptr);
    CWriteSeqBuffer block;
    ASSERT_EQ(state->saveCompressed(block), nullptr);

    // Everything saved is overwritten first, so each value checked after the restore can come only
    // from the block.
    setNum("gain", 20);
    setNum("mix", 1);
    setNum("bypass", 0);
    setText("instance-name", "Changed");
    master->renamePreset(0, "Changed", this);

    // setState: read the block, activate with persistent parameters.
    std::vector<uint8_t> bytes(size_t(block.getSize()));
    block.copyTo(bytes.data());
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CAudioPreset restored;
    ASSERT_EQ(restored.loadCompressed(reader), nullptr);
    // Persistent parameters have to be included here; without them bypass and the instance name
    // would keep the changed values.
    EXPECT_EQ(activate(master, restored, true), "");
    EXPECT_EQ(num("gain"), -3.0);
    EXPECT_EQ(num("mix"), 55.0);
    EXPECT_EQ(num("bypass"), 1.0);
    EXPECT_EQ(text("instance-name"), "Vocal bus");
    EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:Saved");
    EXPECT_EQ(text("preset-name"), "Saved");
    EXPECT_EQ(history().back(), "Master preset activate");
    // And the audio side follows in one hand-over.
    runSubBlock();
    EXPECT_EQ(audioNum("gain"), -3.0);
    EXPECT_EQ(audioNum("bypass"), 1.0);
}

TEST_F(CAudioParamRegistryTest, ActivationFailuresChangeNothing)
{
    buildInstance();
    setNum("gain", 4);
    setNum("mix", 44);
    const size_t titles = history().size();

    auto foreign = makePreset("Kvio:Routing", {{"gain", numBlock({9})}});
    // The part of the name before the colon must be the id of the registry. The next case, with no
    // colon and hence no id, is refused in the same way.
    EXPECT_EQ(activate(master, *foreign, false), "Incompatible preset.");
    auto unnamed = makePreset("NoColon", {{"gain", numBlock({9})}});
    EXPECT_EQ(activate(master, *unnamed, false), "Incompatible preset.");
    const std::vector<uint8_t> garbage = {1, 2, 3};
    CMemoryReader reader(garbage.data(), int32_t(garbage.size()));
    EXPECT_NE(errorText(master->activatePreset(reader, false, -1)), "");

    // A value block that cannot be read, after one that can: a failure, and neither the
    // values nor the program name nor the history change.
    auto damaged = makePreset("Kvrn:Damaged", {{"gain", numBlock({9})}, {"mix", brokenBlock()}});
    EXPECT_NE(activate(master, *damaged, false), "");
    EXPECT_EQ(num("gain"), 4.0);
    EXPECT_EQ(num("mix"), 44.0);
    EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:Default");
    EXPECT_EQ(history().size(), titles);

    // A group that no storage can hold, as an interface's command may name one.
    auto good = makePreset("Kvrn:Good", {{"gain", numBlock({9})}});
    // The two ends just outside the legal range and the two integer extremes: kMaxGroupCount is
    // the first index past the last group, and -2 lies just below the -1 that means all groups.
    for (int32_t group : {INT32_MAX, CAudioParamStorage::kMaxGroupCount, -2, INT32_MIN}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(activate(master, *good, false, group), "Group " + std::to_string(group) + " does not exist.");
        EXPECT_EQ(num("gain"), 4.0);
        EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:Default");
        EXPECT_EQ(history().size(), titles);
    }
    runSubBlock();
    // After a hand-over the audio side still has 4, so none of the failed attempts left a pending
    // change behind.
    EXPECT_EQ(audioNum("gain"), 4.0);
}

TEST_F(CAudioParamRegistryTest, FailedApplicationStillReachesTheAudioSide)
{
    buildInstance();
    // "late" exists by name only; the preset names it, so the registry describes it (its
    // values take the declared defaults) before the damaged block stops the application.
    CAudioParamEntry* late = param("late");
    EXPECT_EQ(late->info(), nullptr);
    auto preset = makePreset("Kvrn:P", {{"late", numBlock({7})}, {"mix", brokenBlock()}});
    const CAudioParamChangeContext zero{};
    // Called directly because activatePreset refuses a damaged block without changing anything, as
    // the test before shows, and so would never reach a half-applied state.
    CError* e = master->applyValues(preset->values, false, false, zero, -1, -1, false);
    EXPECT_NE(errorText(e), "");
    ASSERT_NE(late->info(), nullptr);
    // 5 is the declared default, not the 7 in the preset: the description of the parameter took
    // effect, the preset's value did not.
    EXPECT_EQ(num("late"), 5.0);
    runSubBlock();
    EXPECT_EQ(audioNum("late"), 5.0);
}

TEST_F(CAudioParamRegistryTest, GroupActivationTitlesAndUnmentionedMembers)
{
    buildInstance();
    setNum("mix", 12);
    setNum("gain", 1, nullptr, 2);
    // The name "unknown" matches no member. It is skipped, and the activation still succeeds.
    auto preset = makePreset("Kvrn:G", {{"gain", numBlock({8})}, {"unknown", numBlock({1})}});
    EXPECT_EQ(activate(master, *preset, false, 2), "");
    // The title counts groups from one, so group index 2 appears as "(3)".
    EXPECT_EQ(history().back(), "Master preset activate (3)");
    EXPECT_EQ(num("gain", 2), 8.0);
    EXPECT_EQ(num("gain"), 0.0);
    // Not mentioned: the group is emptied, the others keep their values.
    EXPECT_EQ(num("mix"), 12.0);
    // No elements remain in group 2 of mix, since the preset does not mention it, while the 12 in
    // group 0 stays.
    EXPECT_EQ(param("mix")->values().elementCount(2), 0);

    setText("io-params.group-names", "Left", 0);  // the group names are elements of group 0
    // Element 2 of group 0 holds the name of group 2. Once it is set, the title shows "Drums"
    // instead of the number.
    param("io-params.group-names")->setString(0, 2, "Drums", this, nullptr, {});
    EXPECT_EQ(activate(io, *makePreset("Kvio:R", {{"ms-pairs", numBlock({1})}}), false, 2), "");
    EXPECT_EQ(history().back(), "Routing preset activate (Drums)");
}

TEST_F(CAudioParamRegistryTest, BanksReplaceProgramsAndSpreadPersistentValues)
{
    buildInstance({{"file", factoryResource(9, "test/factory9.cbf")}});
    CWriteSeqBuffer unused;
    // The call is refused before a bank is made, so the buffer serves only as an argument.
    EXPECT_EQ(errorText(io->acquireBank(false, unused)), "Acquiring bank in a non-master registry is an error.");

    CAudioPresetBank bank;
    for (int i = 0; i < 3; ++i) {
        CAudioPreset* p = bank.addPreset();
        p->name = ("Kvrn:B" + std::to_string(i)).c_str();
        // Gains run -20, -21, -22, so the value found later tells which preset of the bank was
        // applied.
        p->setValue("gain", numBlock({-20.0 - i}));
    }
    const std::vector<uint8_t> bytes = streamBytes([&](COutputStream& s) { return bank.save(s); });
    CRegistryWatch watch;
    watch.listen(master, nullptr);

    // The current program (5) is not replaced: values stay, listeners hear of the names.
    master->setCurrentProgram(5, this);
    // Drops the notification sent by the switch to program 5, so that the count below belongs to
    // the bank alone.
    watch.sources.clear();
    setNum("mix", 33);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(errorText(master->activateBank(reader, true)), "");
    std::vector<std::string> names = sessionNames();
    EXPECT_EQ(names[0], "Kvrn:B0");
    EXPECT_EQ(names[2], "Kvrn:B2");
    // The bank's three presets fill programs 0 to 2; those from 3 on keep their factory content.
    EXPECT_EQ(names[3], "Kvrn:F3");
    EXPECT_EQ(names.size(), 9u);
    EXPECT_EQ(num("mix"), 33.0);
    EXPECT_EQ(watch.sources.size(), 1u);

    // The current program (1) replaced: its history goes and it is applied.
    master->setCurrentProgram(1, this);
    // Gives program 1 a history of its own first. Otherwise the check for an emptied history would
    // pass without anything having been removed.
    auto* record = new CAudioParamUndoData("Edit", false, -1);
    setNum("gain", 2, record);
    undo->addUndoData(record);
    // The first reader has been read to its end, so the second activation needs a new one over the
    // same bytes.
    CMemoryReader again(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(errorText(master->activateBank(again, true)), "");
    // Program 1 takes the bank's preset 1: -20 - 1 = -21.
    EXPECT_EQ(num("gain"), -21.0);
    EXPECT_EQ(history().size(), 1u);

    // After acquireBank every program holds the live persistent value.
    setNum("bypass", 0);
    setText("instance-name", "Everywhere");
    CWriteSeqBuffer out;
    ASSERT_EQ(errorText(master->acquireBank(false, out)), "");
    std::vector<uint8_t> saved(size_t(out.getSize()));
    out.copyTo(saved.data());
    CAudioPresetBank written;
    CMemoryReader savedReader(saved.data(), int32_t(saved.size()));
    ASSERT_EQ(errorText(written.load(savedReader)), "");
    ASSERT_EQ(written.count(), 9);
    // Only program 1 was current when the name was edited. All nine presets agree only if the live
    // value was copied into the others as well.
    for (int i = 0; i < 9; ++i) {
        const CByteBuffer* block = written.preset(i)->findValue("instance-name");
        ASSERT_NE(block, nullptr) << i;
        EXPECT_EQ(stringOf(*block), stringOf(*written.preset(0)->findValue("instance-name"))) << i;
    }
    watch.listen(nullptr);
}

TEST_F(CAudioParamRegistryTest, BankCompatibilityIsCheckedOnlyForUsedPresets)
{
    buildInstance({{"file", factoryResource(3, "test/factory3.cbf")}});
    CAudioPresetBank bank;
    for (const char* name : {"Kvrn:A", "Kvrn:B", "Kvrn:C", "Kvio:D"}) bank.addPreset()->name = name;
    std::vector<uint8_t> bytes = streamBytes([&](COutputStream& s) { return bank.save(s); });
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    // Three programs take the first three presets. The fourth belongs to another registry but has
    // no program to go to, so it causes no error.
    EXPECT_EQ(errorText(master->activateBank(reader, false)), "");
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Kvrn:A", "Kvrn:B", "Kvrn:C"}));

    bank.preset(1)->name = "Kvio:B";
    // Assigning new bytes invalidates what the earlier reader pointed to, which is why another
    // reader is made below.
    bytes = streamBytes([&](COutputStream& s) { return bank.save(s); });
    CMemoryReader bad(bytes.data(), int32_t(bytes.size()));
    // With index 1 the foreign preset falls within the programs in use, and the whole bank is
    // refused.
    EXPECT_EQ(errorText(master->activateBank(bad, false)), "Incompatible bank.");
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Kvrn:A", "Kvrn:B", "Kvrn:C"}));
}

// ---- Default and shadow presets ---------------------------------------------------------

TEST_F(CAudioParamRegistryTest, DefaultPresetSetsResetValues)
{
    buildInstance({{"file", factoryResource(3, "test/factory3.cbf")}});
    setNum("gain", 2);
    auto preset = makePreset("Kvrn:Home", {{"gain", numBlock({-9})}, {"preset-name", textBlock("Home")}});
    std::vector<uint8_t> bytes = presetStream(*preset);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(errorText(master->setDefaultPreset(reader)), "");
    // Setting the default preset changes only the reset values; the live gain stays at 2 until
    // resetValue asks for them.
    EXPECT_EQ(num("gain"), 2.0);
    param("gain")->resetValue(0, 0, nullptr, {}, false);
    EXPECT_EQ(num("gain"), -9.0);

    // Unreadable streams, damaged blocks and other registries are reported; nothing changes.
    const std::vector<uint8_t> garbage = {7};
    CMemoryReader bad(garbage.data(), 1);
    EXPECT_NE(errorText(master->setDefaultPreset(bad)), "");
    // The readable gain block comes before the broken one, so a reset value stored too early would
    // be seen below as 1 instead of -9.
    auto damaged = makePreset("Kvrn:D", {{"gain", numBlock({1})}, {"mix", brokenBlock()}});
    bytes = presetStream(*damaged);
    CMemoryReader partial(bytes.data(), int32_t(bytes.size()));
    EXPECT_NE(errorText(master->setDefaultPreset(partial)), "");
    CMemoryReader other(bytes.data(), int32_t(bytes.size()));
    EXPECT_NE(errorText(io->setDefaultPreset(other)), "");
    setNum("gain", 2);
    param("gain")->resetValue(0, 0, nullptr, {}, false);
    EXPECT_EQ(num("gain"), -9.0);

    // activateDefaultPreset: storable members and the name return; persistent ones stay.
    setNum("mix", 3);
    setNum("bypass", 0);
    setText("instance-name", "Kept");
    master->activateDefaultPreset();
    EXPECT_EQ(num("gain"), -9.0);
    // The default preset does not mention mix, which still returns to 100 rather than staying at
    // 3.
    EXPECT_EQ(num("mix"), 100.0);
    EXPECT_EQ(num("bypass"), 0.0);
    EXPECT_EQ(text("instance-name"), "Kept");
    EXPECT_EQ(text("preset-name"), "Home");
    EXPECT_EQ(str(master->getPresetName(0)), "Kvrn:Home");
    EXPECT_EQ(history().back(), "Master reset");
    // Titles are numbered from 0, so the last one sits at size - 1 and size - 2 is the state just
    // before the reset. With two titles that is position 0.
    undo->setHistoryPos(int32_t(history().size()) - 2, true);
    EXPECT_EQ(num("mix"), 3.0);
}

TEST_F(CAudioParamRegistryTest, ShadowPresetSwapsStateAndHistory)
{
    buildInstance({{"file", factoryResource(3, "test/factory3.cbf")}});
    setNum("gain", 1);
    // An exchange before any updateShadowPreset leaves gain at 1, so a shadow that was never
    // filled does not bring back other values.
    master->exchangeShadowPreset();
    EXPECT_EQ(num("gain"), 1.0);

    // From here the shadow holds gain 1 and an empty history. The live side then moves on to 2
    // with the entry "C", so the two sides can be told apart.
    master->updateShadowPreset();
    auto* record = new CAudioParamUndoData("C", false, -1);
    setNum("gain", 2, record);
    undo->addUndoData(record);
    setNum("bypass", 1);
    master->exchangeShadowPreset();
    EXPECT_EQ(num("gain"), 1.0);
    EXPECT_EQ(num("bypass"), 1.0);  // persistent: not exchanged
    EXPECT_EQ(history(), std::vector<std::string>{"Undo history start"});
    // The second exchange brings back both value and history, and the undo that follows runs on
    // the restored history: from 2 to 1.
    master->exchangeShadowPreset();
    EXPECT_EQ(num("gain"), 2.0);
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "C"}));
    undo->setHistoryPos(0, true);
    EXPECT_EQ(num("gain"), 1.0);
}

// ---- Enumerated selection and routing test ----------------------------------------------

TEST_F(CAudioParamRegistryTest, EnumeratedSelectionPicksUserBankPresets)
{
    storeOutmeterBank();
    buildInstance();
    ASSERT_NE(outmeter->getUserBank(), nullptr);
    EXPECT_EQ(outmeter->getUserBank()->count(), 14);
    const size_t titles = history().size();
    // The bank holds rms = 100 + selector for 0 to 13. Selector 2.5 is rounded to 3 and gives 103;
    // 14 and -1 lie outside the bank and give 300, which is not a bank value. The row for 0 comes
    // last because the name and audio checks after the loop rely on it.
    const std::pair<double, double> rows[] = {{13, 113}, {14, 300}, {2.5, 103}, {-1, 300}, {0, 100}};
    for (const auto& [selector, rms] : rows) {
        setNum("outmeter-type", selector);
        EXPECT_EQ(num("modVIRN.outmeter-params.rms"), rms) << selector;
    }
    EXPECT_EQ(text("modVIRN.outmeter-params.name"), "M0");
    // Selection writes parameter values but adds nothing to the undo history.
    EXPECT_EQ(history().size(), titles);
    runSubBlock();
    EXPECT_EQ(audioNum("modVIRN.outmeter-params.rms"), 100.0);
}

TEST_F(CAudioParamRegistryTest, RoutingTest)
{
    const auto test = [](const Values& values, bool ms, bool sc) {
        // The test function is static and works on the values alone, so no instance has to be
        // built.
        return CAudioParamRegistry::testRoutingParams(makePreset("Kvio:R", values)->values, ms, sc);
    };
    const Values none = {{"ms-pairs", numBlock({0, 0, 0})}};
    const Values midSide = {{"ms-pairs", numBlock({0, 1, 0})}};
    const Values identity = {{"sidechain", numBlock({0, 1, 2, 3})}};
    // Element 1 holds 2 instead of its own index, which makes this a real routing; the identity
    // list above maps each element to itself and counts as no routing.
    const Values routed = {{"sidechain", numBlock({0, 2})}};
    const Values muted = {{"sidechain-mute", numBlock({0, 1})}};
    for (bool ms : {false, true})
        for (bool sc : {false, true}) {
            EXPECT_TRUE(test(none, ms, sc));
            // The flags say what is allowed. Mid/side values pass only with ms set, and sidechain
            // routing or muting only with sc set; neither flag influences the other's result.
            EXPECT_EQ(test(midSide, ms, sc), ms);
            EXPECT_TRUE(test(identity, ms, sc));
            EXPECT_EQ(test(routed, ms, sc), sc);
            EXPECT_EQ(test(muted, ms, sc), sc);
        }
    // Text and unreadable blocks give false rather than an error, so a caller can use the answer
    // directly.
    EXPECT_FALSE(CAudioPreset::testRoutingValue(textBlock("x"), 0));
    EXPECT_FALSE(CAudioPreset::testRoutingValue(brokenBlock(), 0));
    EXPECT_FALSE(CAudioPreset::testRoutingValue(numBlock({1}), 3));
}

// ---- Which members take part ------------------------------------------------------------

TEST_F(CAudioParamRegistryTest, ParticipationOfMembersPerOperation)
{
    // One stored preset is enough, as the selection row below uses only selector 0.
    storeOutmeterBank(1);
    buildInstance({{"file", factoryResource(1, "test/factory1.cbf")}});
    // One member of each kind per registry; "live" values differ from every preset value.
    struct Kinds {
        CAudioParamRegistry* registry;
        const char* storable;
        const char* persistent;
        const char* global;
        const char* plain;
    };
    // The four names must follow the order storable, persistent, global, plain, because the
    // letters "SPGN" are assigned by position.
    const Kinds masterKinds{master, "mix", "bypass", "glob", "plain"};
    const Kinds colorKinds{uicolor, "uicolor-params.hue", "uicolor-params.keep", "uicolor-params.shade",
                           "uicolor-params.plain"};
    const Kinds meterKinds{outmeter, "modVIRN.outmeter-params.rms", "modVIRN.outmeter-params.keep",
                           "modVIRN.outmeter-params.shade", "modVIRN.outmeter-params.plain"};
    auto shortName = [](const Kinds& k, const char* rel) {
        // Builds the full path and cuts off the registry's hierarchy, which gives the key used in
        // its presets: "mix" for the master, "rms" for the outmeter registry.
        return (std::string("plugin.modMain.") + rel).substr(size_t(k.registry->getHierarchy().length()));
    };
    auto names = [&](const Kinds& k) {
        return std::vector<const char*>{k.storable, k.persistent, k.global, k.plain};
    };
    auto setLive = [&](const Kinds& k) {
        for (const char* rel : names(k)) setNum(rel, 777);
    };
    auto fullPreset = [&](const Kinds& k, double value) {
        Values values;
        for (const char* rel : names(k)) values.push_back({shortName(k, rel), numBlock({value})});
        // The name begins with the registry's own id, since a preset with another prefix would be
        // refused as incompatible.
        return makePreset(str(k.registry->getId()) + ":P", values);
    };
    // The kinds whose current value left 777.
    auto changed = [&](const Kinds& k) {
        std::string out;
        const char* letters = "SPGN";
        int i = 0;
        for (const char* rel : names(k)) {
            // Any departure from 777 counts, whether to the preset's 5 or to a default. If only
            // mix and bypass moved, the result is "SP".
            if (num(rel) != 777) out += letters[i];
            ++i;
        }
        return out;
    };

    struct Row {
        const char* operation;
        const Kinds* kinds;
        std::string expected;
        // The functions capture locals of this test by reference and so may run only inside it.
        // They run in table order on one instance, and each sets up the values it compares.
        std::function<std::string()> run;
    };
    const std::vector<Row> rows = {
        {"activatePreset", &masterKinds, "S",
         [&] { setLive(masterKinds); EXPECT_EQ(activate(master, *fullPreset(masterKinds, 5), false), "");
               return changed(masterKinds); }},
        {"activatePreset with persistent", &masterKinds, "SP",
         [&] { setLive(masterKinds); EXPECT_EQ(activate(master, *fullPreset(masterKinds, 5), true), "");
               return changed(masterKinds); }},
        {"activatePreset, global storable", &colorKinds, "SG",
         [&] { setLive(colorKinds); EXPECT_EQ(activate(uicolor, *fullPreset(colorKinds, 5), false), "");
               return changed(colorKinds); }},
        {"activatePreset unmentioned", &masterKinds, "S",
         [&] { setLive(masterKinds); EXPECT_EQ(activate(master, *makePreset("Kvrn:E", {}), false), "");
               // An empty preset still moves the storable member, which returns to its reset
               // value; the other three kinds stay at 777.
               return changed(masterKinds); }},
        {"activateBank (current program)", &masterKinds, "SP",
         [&] {
             setLive(masterKinds);
             CAudioPresetBank bank;
             // The factory resource holds one preset, so there is a single program and this bank's
             // only preset replaces the current one.
             bank.appendPresetCopy(*fullPreset(masterKinds, 5));
             const auto bytes = streamBytes([&](COutputStream& s) { return bank.save(s); });
             CMemoryReader r(bytes.data(), int32_t(bytes.size()));
             EXPECT_EQ(errorText(master->activateBank(r, true)), "");
             return changed(masterKinds);
         }},
        {"acquirePreset", &masterKinds, "SP",
         [&] {
             auto p = acquire(master, false, -1, -1);
             std::string out;
             if (p->findValue("mix")) out += 'S';
             if (p->findValue("bypass")) out += 'P';
             if (p->findValue("glob")) out += 'G';
             if (p->findValue("plain")) out += 'N';
             return out;
         }},
        {"acquirePreset, global storable", &colorKinds, "SPG",
         [&] {
             auto p = acquire(uicolor, false, 0, -1);
             std::string out;
             if (p->findValue("hue")) out += 'S';
             if (p->findValue("keep")) out += 'P';
             if (p->findValue("shade")) out += 'G';
             if (p->findValue("plain")) out += 'N';
             return out;
         }},
        {"setDefaultPreset", &masterKinds, "S",
         [&] {
             const auto bytes = presetStream(*fullPreset(masterKinds, 5));
             CMemoryReader r(bytes.data(), int32_t(bytes.size()));
             EXPECT_EQ(errorText(master->setDefaultPreset(r)), "");
             std::string out;
             const char* letters = "SPGN";
             int i = 0;
             for (const char* rel : names(masterKinds)) {
                 const CAudioParamStorage& reset = param(rel)->resetValues();
                 // Compares with 5 instead of looking for a departure from 777, because this
                 // operation changes reset values and leaves the live ones alone.
                 if (reset.value(0, 0) == 5) out += letters[i];
                 ++i;
             }
             return out;
         }},
        {"activateDefaultPreset", &masterKinds, "S",
         [&] { setLive(masterKinds); master->activateDefaultPreset(); return changed(masterKinds); }},
        {"exchangeShadowPreset", &masterKinds, "S",
         [&] {
             // The shadow is filled with 5 and the live side then set to 777, so a member that
             // leaves 777 is one that the exchange swapped.
             for (const char* rel : names(masterKinds)) setNum(rel, 5);
             master->updateShadowPreset();
             setLive(masterKinds);
             master->exchangeShadowPreset();
             return changed(masterKinds);
         }},
        {"exchangeShadowPreset, global storable", &colorKinds, "SG",
         [&] {
             for (const char* rel : names(colorKinds)) setNum(rel, 5);
             uicolor->updateShadowPreset();
             setLive(colorKinds);
             uicolor->exchangeShadowPreset();
             return changed(colorKinds);
         }},
        {"selectEnumeratedPreset", &meterKinds, "S",
         [&] {
             setLive(meterKinds);
             // The stored preset names only rms and name. The other kinds would move only if the
             // selection also reset members it does not mention.
             setNum("outmeter-type", 0);
             return changed(meterKinds);
         }},
    };
    for (const Row& row : rows) EXPECT_EQ(row.run(), row.expected) << row.operation;
}

}  // namespace
