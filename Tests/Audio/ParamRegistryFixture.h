// Fixture of the undo and registry tests: declarations under the shared "audio.modMain", and
// an instance tree "plugin" with the audio environment, the collector, an undo history and
// the five registries as the shipped definitions declare them. Factory banks are built in
// code and entered under their own names in the process's resource map; the application
// data stores live in a private settings folder per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../Core/AppDataTestSupport.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "AudioParamTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "ParamConverterFixture.h"

namespace qeltest {

// The undo history as the protocol end uses it: collector from "param-collector", and a
// count of the announcements.
class CTestUndo : public qel::CAudioParamUndo {
public:
    // The base class starts first, then the path in the "param-collector" attribute is resolved to
    // the object. An error from either step is returned at once, and in that case setCollector is
    // not called.
    qel::CError* init() override
    {
        if (qel::CError* e = CAudioParamUndo::init()) return e;
        qel::CAudioParamCollector* c = nullptr;
        if (qel::CError* e = findObjectByAttr(&c, "param-collector", true)) return e;
        setCollector(c);
        return nullptr;
    }
    // Only counts, so a test can compare the number before and after an action.
    void onUndoHistoryChanged() override { ++announced; }
    int announced = 0;
};

// Records the registry's notifications.
class CRegistryWatch : public qel::CUpdateListener {
public:
    // Keeps the senders in order of arrival, with repeats, so a test can check both who notified
    // and how often. The pointers serve for comparison and are not dereferenced here.
    void onUpdate(const qel::CUpdateInfo* update) override { sources.push_back(update->sender); }
    std::vector<void*> sources;
};

// Every fixture's SetUp calls this, but the creators must enter the class registry once per
// process, hence the once_flag. The table is static so that it outlives the call, and the row with
// the empty key ends it. CTestUndo reuses the handlers of CAudioParamUndo because it adds no
// attributes of its own.
inline void registerRegistryTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"regtest:env", QEL_CREATOR(qel::CAudioEnv), qel::CAudioEnv::registerHandlers},
            {"regtest:collector", QEL_CREATOR(qel::CAudioParamCollector), qel::CAudioParamCollector::registerHandlers},
            {"regtest:undo", QEL_CREATOR(CTestUndo), qel::CAudioParamUndo::registerHandlers},
            {"", nullptr, nullptr},
        };
        qel::CError* e = qel::CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr) << errorText(e);
    });
}

// Bytes of a stream written by `write`.
template <class F>
std::vector<uint8_t> streamBytes(F write)
{
    // A failed write is reported as a test failure but does not stop the function: the caller
    // still gets the bytes written so far. An empty stream gives an empty vector and skips the
    // copy.
    qel::CWriteSeqBuffer out;
    qel::CError* e = write(out);
    EXPECT_EQ(e, nullptr) << errorText(e, true);
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    if (!bytes.empty()) out.copyTo(bytes.data());
    return bytes;
}

// Enters a blob under `name` in the process's resource map. The map keeps pointers into
// the blob, so blobs live as long as the process (held here, not leaked).
inline void registerResource(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // Keeps the bytes, the name and the table that points at both in one object, so that they
    // share one lifetime.
    struct CBlob {
        std::vector<uint8_t> bytes;
        std::string name;
        qel::CResourceEntry table[2];
    };
    // The vector holds pointers to the blobs rather than the blobs themselves. When it grows, only
    // the pointers move, so the addresses already given to the resource map stay valid, including
    // that of a short name stored inside its string object.
    static std::vector<std::unique_ptr<CBlob>> blobs;
    auto blob = std::make_unique<CBlob>();
    // The resource starts with its length as four bytes, lowest byte first, and the length leaves
    // out those four bytes. For 300 bytes of data the prefix is 2C 01 00 00 in hex and the blob is
    // 304 bytes long.
    blob->bytes.resize(bytes.size() + 4);
    for (int k = 0; k < 4; ++k) blob->bytes[size_t(k)] = uint8_t(bytes.size() >> (8 * k));
    std::copy(bytes.begin(), bytes.end(), blob->bytes.begin() + 4);
    blob->name = name;
    // The table takes raw pointers, so it is filled only after the bytes have their final size and
    // the name is set. Resizing or renaming the blob after this point would leave the pointers
    // dangling.
    blob->table[0] = {blob->bytes.data(), blob->name.c_str()};
    // The null pair ends the table.
    blob->table[1] = {nullptr, nullptr};
    qel::CResourceReader::registerTable(blob->table);
    blobs.push_back(std::move(blob));
}

// One parameter declaration: relative name under "modMain", kind and default text.
struct DeclRow {
    // May contain dots, as in "io-params.sidechain"; declare() turns the parts before the last dot
    // into objects.
    const char* name;
    const char* kind;  // "storable", "persistent", "global", "plain"
    const char* dataType;  // "" numeric, "string"
    const char* defValues;
    const char* extra;  // "param-registry" path or ""
};

class ParamRegistryFixture : public ParamConverterFixture {
protected:
    // Serves both as the "id" of the master registry and as the prefix of the factory preset
    // names, so the two stay in step.
    static constexpr const char* kMasterId = "Kvrn";

    // The order matters. The creators must be known before any object is built from their keys,
    // the sandbox must stand before initProcess so that the data stores open in the private
    // folder, and declare() needs the shared tree that the base fixture sets up. If initProcess
    // fails, the assertion leaves SetUp and nothing is declared.
    void SetUp() override
    {
        registerRegistryTestTypes();
        ParamConverterFixture::SetUp();
        sandbox.setUp();
        qel::CError* e = qel::CAppData::initProcess();
        ASSERT_EQ(e, nullptr) << errorText(e);
        declare();
    }
    // Runs the set-up backwards for the data stores: the instance goes first, while the
    // application data its registries may use still exists, then the process data, and last the
    // folder beneath it. The root is set to null after its release so that it is not released a
    // second time.
    void TearDown() override
    {
        if (root) {
            root->release();
            root = nullptr;
        }
        ParamConverterFixture::TearDown();
        qel::CAppData::releaseProcess();
        sandbox.tearDown();
    }

    // Builds the definition tree only. The matching instance entries are made by buildInstance,
    // which looks these definitions up again by the same row names.
    void declare()
    {
        qel::CObject* audio = shared->findChild("audio");
        modMainDef = build<qel::CObject>(audio, "core:object", "modMain", {});
        for (const DeclRow& row : declarations()) {
            std::string rel = row.name;
            qel::CObject* owner = modMainDef;
            // Intermediate objects of dotted names.
            for (size_t dot; (dot = rel.find('.')) != std::string::npos; rel = rel.substr(dot + 1)) {
                // Takes one leading part per turn and reuses an object that an earlier row already
                // made. For "modVIRN.outmeter-params.rms" the owner becomes "modVIRN", then
                // "outmeter-params", and the loop ends with rel holding just "rms".
                const std::string part = rel.substr(0, dot);
                qel::CObject* next = owner->findChild(part.c_str());
                owner = next ? next : build<qel::CObject>(owner, "core:object", part.c_str(), {});
            }
            const std::string kind = row.kind;
            AttrList attrs = {{"element-size", "1"}, {"def-values", row.defValues}};
            if (std::string(row.dataType) == "string") {
                attrs.push_back({"data-type", "string"});
                attrs.push_back({"converter", "shared::audio.paramcvt.text"});
            } else {
                // Numeric parameters share one converter and the range -1000 to 1000, so test
                // values should stay inside it. String rows get no range.
                attrs.push_back({"converter", "shared::audio.paramcvt.real"});
                attrs.push_back({"min-values", "-1000"});
                attrs.push_back({"max-values", "1000"});
            }
            // At most one of these three flags is set per row. The kind "plain" matches none of
            // them and so yields a parameter with no flag.
            if (kind == "storable") attrs.push_back({"is-storable", "true"});
            if (kind == "persistent") attrs.push_back({"is-persistent", "true"});
            if (kind == "global") attrs.push_back({"is-global", "true"});
            // An empty text leaves the attribute out altogether instead of setting it to an empty
            // value.
            if (*row.extra) attrs.push_back({"param-registry", row.extra});
            build<qel::CAudioParamDef>(owner, "audio:param", rel.c_str(), attrs);
        }
    }

    // The single list behind both trees: declare() makes a definition from each row and
    // buildInstance an entry for each row it is not told to leave out. A new row therefore reaches
    // both without further changes.
    static const std::vector<DeclRow>& declarations()
    {
        static const std::vector<DeclRow> rows = {
            {"gain", "storable", "", "0", ""},
            {"mix", "storable", "", "100", ""},
            {"bypass", "persistent", "", "0", ""},
            {"instance-name", "persistent", "string", "VIRN", ""},
            {"glob", "global", "", "1", ""},
            {"plain", "plain", "", "2", ""},
            {"preset-name", "storable", "string", "Default", ""},
            {"late", "storable", "", "5", ""},
            {"outmeter-type", "storable", "", "0", "plugin.param-registry-outmeter"},
            {"io-params.group-names", "plain", "string", "1,2,3,4,5,6,7,8", ""},
            {"io-params.ms-pairs", "storable", "", "0,0,0,0", ""},
            {"io-params.sidechain", "storable", "", "0,1,2,3", ""},
            {"uicolor-params.mode-name", "global", "string", "Gray", ""},
            {"uicolor-params.hue", "storable", "", "0", ""},
            {"uicolor-params.shade", "global", "", "0", ""},
            {"uicolor-params.keep", "persistent", "", "0", ""},
            {"uicolor-params.plain", "plain", "", "0", ""},
            {"modVIRN.spectrum-params.mode-name", "storable", "string", "Fast", ""},
            {"modVIRN.spectrum-params.slope", "storable", "", "3", ""},
            {"modVIRN.outmeter-params.name", "storable", "string", "Peak", ""},
            {"modVIRN.outmeter-params.rms", "storable", "", "300", ""},
            {"modVIRN.outmeter-params.hold", "storable", "", "1", ""},
            {"modVIRN.outmeter-params.keep", "persistent", "", "0", ""},
            {"modVIRN.outmeter-params.shade", "global", "", "0", ""},
            {"modVIRN.outmeter-params.plain", "plain", "", "0", ""},
        };
        return rows;
    }

    // Builds the instance tree and the entries the process definitions would describe,
    // leaving out those named in `undescribed`; `bind` runs bindParams.
    void buildInstance(const AttrList& masterExtra = {}, bool bind = true,
                       const std::vector<std::string>& undescribed = {"late"})
    {
        // Environment, collector and undo history are built in this order because each later one
        // names an earlier sibling in its attributes: the collector names "^audio-env" and the
        // undo history names "^param-collector". The registries come after them for the same
        // reason.
        plugin = build<qel::CObject>(root, "core:object", "plugin", {});
        env = build<qel::CAudioEnv>(plugin, "regtest:env", "audio-env", {});
        collector = build<qel::CAudioParamCollector>(plugin, "regtest:collector", "param-collector",
                                                     {{"env", "^audio-env"}});
        buildInterfaceBase();
        // The definitions live under "audio" and the instance under "plugin", so the remap pairs
        // "plugin.modMain.gain" with the definition "audio.modMain.gain".
        const AttrList common = {{"def-name-remap", "plugin=audio"},
                                 {"param-undo", "^interface-base"},
                                 {"param-collector", "^param-collector"},
                                 {"group-names-param", "plugin.modMain.io-params.group-names"}};
        // Works on a copy, so what one registry adds does not leak into the next.
        auto with = [&](AttrList extra) {
            AttrList all = common;
            all.insert(all.end(), extra.begin(), extra.end());
            return all;
        };
        // The one registry here without a "preset-name-param": no parameter of its hierarchy is
        // named to hold the preset's name.
        io = registry("param-registry-io",
                      with({{"hierarchy", "plugin.modMain.io-params"}, {"id", "Kvio"}, {"preset-naming", "Routing preset"}}));
        // Its hierarchy, "plugin.modMain", is the parent of the hierarchies of the other four
        // registries, so their parameters lie below it too.
        AttrList masterAttrs = with({{"hierarchy", "plugin.modMain"},
                                     {"id", kMasterId},
                                     {"is-master", "true"},
                                     {"preset-naming", "Master preset"},
                                     {"preset-name-param", "plugin.modMain.preset-name"}});
        // The test's own attributes are added last, after the common ones and those of the master.
        masterAttrs.insert(masterAttrs.end(), masterExtra.begin(), masterExtra.end());
        master = registry("param-registry", masterAttrs);
        // Only this registry sets "is-global-param-storable". Its rows include global parameters,
        // "mode-name" and "shade", and the first of them holds the preset name.
        uicolor = registry("param-registry-uicolor", with({{"hierarchy", "plugin.modMain.uicolor-params"},
                                                           {"id", "Kvuc"},
                                                           {"preset-naming", "UI color preset"},
                                                           {"preset-name-param", "plugin.modMain.uicolor-params.mode-name"},
                                                           {"is-global-param-storable", "true"}}));
        spectrum = registry("param-registry-spectrum",
                            with({{"hierarchy", "plugin.modMain.modVIRN.spectrum-params"},
                                  {"id", "Kvsp"},
                                  {"preset-naming", "Spectrum mode preset"},
                                  {"preset-name-param", "plugin.modMain.modVIRN.spectrum-params.mode-name"}}));
        // The object name matters: the "outmeter-type" row refers to this registry as
        // "plugin.param-registry-outmeter". Renaming one requires renaming the other.
        outmeter = registry("param-registry-outmeter",
                            with({{"hierarchy", "plugin.modMain.modVIRN.outmeter-params"},
                                  {"id", "Kvom"},
                                  {"is-enumerated", "true"},
                                  {"preset-naming", "Output metering mode preset"},
                                  {"preset-name-param", "plugin.modMain.modVIRN.outmeter-params.name"},
                                  {"store-name", "outmeter-presets"}}));
        // Parameters left out are created later, by name only (as a preset key would).
        for (const DeclRow& row : declarations()) {
            // The names are compared by content with the full row name, so a dotted parameter must
            // be given in full, for example "io-params.ms-pairs". Passing an empty list describes
            // every row.
            if (std::find(undescribed.begin(), undescribed.end(), row.name) != undescribed.end()) continue;
            qel::CAudioParamEntry* e = param(row.name);
            // The leading dot makes the path relative to modMainDef. A missing definition, or an
            // object of another type, gives null, and the assertion then leaves buildInstance
            // before bindParams has run.
            const auto* def = dynamic_cast<qel::CAudioParamDef*>(modMainDef->findObject(qel::CString((std::string(".") + row.name).c_str())));
            ASSERT_NE(def, nullptr) << row.name;
            e->setInfo(&def->info(), nullptr, {nullptr, nullptr, true});
        }
        // Comes last so that the entries already carry their descriptions when they are bound.
        // With `bind` false the test can do more set-up and call bindParams itself.
        if (bind) collector->bindParams();
    }

    // The instance's undo history, "interface-base", which the registries name; protocol
    // fixtures build the real interface base there instead.
    virtual void buildInterfaceBase()
    {
        // An override must set undoHistory, which history() reads; `undo` stays null unless the
        // override sets it as well.
        undo = build<CTestUndo>(plugin, "regtest:undo", "interface-base",
                                {{"undo-count-max", "32"}, {"param-collector", "^param-collector"}});
        undoHistory = undo;
    }

    qel::CAudioParamRegistry* registry(const char* name, const AttrList& attrs)
    {
        return build<qel::CAudioParamRegistry>(plugin, "audio:param-registry", name, attrs);
    }

    qel::CAudioParamEntry* param(const std::string& rel)
    {
        // Callers pass names relative to "modMain": "gain" becomes "plugin.modMain.gain".
        return collector->getParam(qel::CString(("plugin.modMain." + rel).c_str()));
    }

    // Group 0, element 0 of a numeric parameter (NaN when absent).
    double num(const std::string& rel, int32_t group = 0, int32_t element = 0)
    {
        // The checks run from the outside in, because elementCount(group) may only be asked for a
        // group that exists. NaN equals nothing, itself included, so an absent value fails an
        // equality check instead of passing as 0.
        qel::CAudioParamEntry* e = param(rel);
        qel::CAudioParamLock lock(e, nullptr);
        const qel::CAudioParamStorage& v = e->values();
        if (!v.hasLayout || group >= v.groupCount || element >= v.elementCount(group)) return std::nan("");
        return v.value(group, element);
    }
    std::string text(const std::string& rel, int32_t group = 0)
    {
        qel::CAudioParamEntry* e = param(rel);
        // The lock lasts until the function returns, so the string is copied out while it is still
        // held.
        qel::CAudioParamLock lock(e, nullptr);
        return str(e->getString(group, 0));
    }
    std::string dumpValues(const std::string& rel)
    {
        qel::CAudioParamEntry* e = param(rel);
        qel::CAudioParamLock lock(e, nullptr);
        return dump(e->values());
    }

    // A value of one group 0 element through the entry, with an undo record when given.
    void setNum(const std::string& rel, double value, qel::CAudioParamUndoData* record = nullptr, int32_t group = 0)
    {
        qel::CAudioParamEntry* e = param(rel);
        std::vector<double> v{value};
        qel::CAudioParamChange c = changeOf(group, 0, v, layoutOf(1), true);
        // The fixture's own address marks the change's source, as it does in setText.
        c.source = this;
        e->setValue(c, nullptr, {record, nullptr, false});
    }
    void setText(const std::string& rel, const std::string& value, int32_t group = 0)
    {
        param(rel)->setString(group, 0, qel::CString(value.c_str()), this, nullptr, {});
    }

    // Value blocks for presets: doubles of group 0, or one string.
    static qel::CByteBuffer numBlock(const std::vector<double>& values)
    {
        // The storage is shaped before it is filled: layout, then one group, then the change,
        // which writes the values from element 0 on. {1, 2, 3} thus becomes three elements of
        // group 0. The name passed to makeValueBlock is the same for all blocks; the key is chosen
        // later, in makePreset.
        qel::CAudioParamStorage s;
        s.resetLayout(layoutOf(1));
        s.setGroupCount(1);
        s.applyChange(changeOf(0, 0, values, layoutOf(1), true));
        qel::CByteBuffer out;
        qel::CError* e = qel::CAudioPreset::makeValueBlock("audio.modMain.x", s, out);
        EXPECT_EQ(e, nullptr);
        return out;
    }
    static qel::CByteBuffer textBlock(const std::string& value)
    {
        qel::CAudioParamStorage s;
        s.resetLayout(layoutOf(1, qel::CAudioParamLayout::kString));
        s.setGroupCount(1);
        qel::CAudioParamData table;
        // A string element holds a number: the text goes into `table`, and what addString returns
        // is stored as the element's value. The change must therefore carry the table along, or
        // the number would refer to nothing.
        std::vector<double> v{double(table.addString(qel::CString(value.c_str())))};
        s.applyChange(changeOf(0, 0, v, layoutOf(1, qel::CAudioParamLayout::kString), true, &table));
        qel::CByteBuffer out;
        qel::CError* e = qel::CAudioPreset::makeValueBlock("audio.modMain.x", s, out);
        EXPECT_EQ(e, nullptr);
        return out;
    }
    // A block whose storage set stops short: readable name, truncated numbers.
    static qel::CByteBuffer brokenBlock()
    {
        qel::CByteBuffer good = numBlock({1, 2, 3});
        qel::CByteBuffer out;
        // Only the tail is cut, by five bytes, so everything before the numbers stays as numBlock
        // wrote it.
        out.assignBytes(good.data(), good.length() - 5);
        return out;
    }

    using Values = std::vector<std::pair<std::string, qel::CByteBuffer>>;
    static std::unique_ptr<qel::CAudioPreset> makePreset(const std::string& name, const Values& values)
    {
        auto p = std::make_unique<qel::CAudioPreset>();
        p->name = name.c_str();
        for (const auto& [key, block] : values) p->setValue(qel::CString(key.c_str()), block);
        return p;
    }
    static std::vector<uint8_t> presetStream(const qel::CAudioPreset& p)
    {
        return streamBytes([&](qel::COutputStream& s) { return p.save(s); });
    }
    // A factory bank of `count` presets "Kvrn:F<i>" with gain = i, entered as a resource.
    static const char* factoryResource(int count, const char* name)
    {
        // The gain starts at 10, so it differs from the default 0 and from the preset's index. A
        // count of 2 gives "Kvrn:F0" with gain 10 and "Kvrn:F1" with gain 11, whose preset names
        // are "F0" and "F1". Both also carry the persistent "bypass" and "instance-name".
        qel::CAudioPresetBank bank;
        bank.name = "Factory";
        for (int i = 0; i < count; ++i) {
            qel::CAudioPreset* p = bank.addPreset();
            p->name = (std::string(kMasterId) + ":F" + std::to_string(i)).c_str();
            p->setValue("gain", numBlock({double(10 + i)}));
            p->setValue("bypass", numBlock({1}));
            p->setValue("instance-name", textBlock("Factory " + std::to_string(i)));
            p->setValue("preset-name", textBlock("F" + std::to_string(i)));
        }
        // registerResource copies the compressed bytes, so the local bank may go when the function
        // returns. The name is handed back so that the call can stand where a resource name is
        // expected.
        registerResource(name, streamBytes([&](qel::COutputStream& s) { return bank.saveCompressed(s); }));
        return name;
    }

    // Audio side: takes and applies the queue as the plug-in shell does at a sub-block.
    void runSubBlock()
    {
        // Taking the list makes the caller responsible for it, so it is freed here once applied.
        // Null means nothing was queued, and the call then does nothing.
        qel::CAudioParamChangeList* list = collector->takeQueuedChanges();
        if (!list) return;
        collector->applyQueuedChanges(list);
        qel::CAudioParamCollector::freeChangeList(list);
    }
    double audioNum(const std::string& rel)
    {
        // Reads the entry's audio-side values, not those num() reads, and takes no lock. Call
        // runSubBlock first when queued changes should show.
        const qel::CAudioParamStorage& v = param(rel)->audioValues();
        if (!v.hasLayout || v.groupCount < 1 || v.elementCount(0) < 1) return std::nan("");
        return v.value(0, 0);
    }

    std::vector<std::string> history(int32_t* position = nullptr)
    {
        qel::CStringArray titles;
        // Starts at -1, which is what the caller sees if getHistory leaves it alone.
        int32_t pos = -1;
        undoHistory->getHistory(titles, pos);
        if (position) *position = pos;
        std::vector<std::string> out;
        for (int i = 0; i < titles.count(); ++i) out.push_back(str(titles[i]));
        return out;
    }

    CAppDataSandbox sandbox;
    // Set by declare() during SetUp and part of the shared definition tree. The instance pointers
    // below stay null until buildInstance runs, and those objects go with the release of root.
    qel::CObject* modMainDef = nullptr;
    qel::CObject* plugin = nullptr;
    qel::CAudioEnv* env = nullptr;
    qel::CAudioParamCollector* collector = nullptr;
    CTestUndo* undo = nullptr;
    qel::CAudioParamUndo* undoHistory = nullptr;
    qel::CAudioParamRegistry* io = nullptr;
    qel::CAudioParamRegistry* master = nullptr;
    qel::CAudioParamRegistry* uicolor = nullptr;
    qel::CAudioParamRegistry* spectrum = nullptr;
    qel::CAudioParamRegistry* outmeter = nullptr;
};

}  // namespace qeltest
