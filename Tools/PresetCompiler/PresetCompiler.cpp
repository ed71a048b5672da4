/*
 * Turns one XML source into a compressed block whose kind is chosen by the root's "block"
 * attribute: a bank, a list of banks, a string or editor colour data. For presets, the process
 * definitions in the shared tree are first walked to learn the registry's members; each preset
 * then gets a value block for each member, written in the source or derived. The payload is built
 * in full before it is compressed. Helpers report trouble by throwing Failure, which
 * compilePresets turns into the error text, so the shared tree has to be loaded before the call.
 */
#include "PresetCompiler.h"

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessDefBaseInit.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CWriteSeqBuffer.h"
#include "DefCompiler.h"
#include "PaletteBuilder.h"

namespace qeltools {

namespace {

// Preset names are shown in lists of short names cut to this many characters.
constexpr size_t kShortNameLength = qel::CAudioParamInfo::kShortNameLength;

// Carries the line and the message only; compilePresets adds the file name when it catches it.
struct Failure {
    unsigned long line = 0;
    std::string what;
};

qel::CString text(const std::string& s)
{
    qel::CString c;
    c.setUTF8(s.data(), int(s.size()));
    return c;
}

// The converted bytes end with a terminator that is counted in the length, so one is taken off:
// "abc" arrives as 4 bytes and gives 3. An empty buffer gives an empty string instead of a
// negative length.
std::string utf8(const qel::CString& s)
{
    qel::CByteBuffer bytes;
    s.toUTF8(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.length() > 0 ? bytes.length() - 1 : 0));
}

// An attribute that is present but empty counts as missing. Callers for which empty is a legal
// value use attr() directly. The reference points into the node, so it is valid while the tree
// lives.
const std::string& required(const SourceNode& node, const char* name)
{
    const std::string* value = node.attr(name);
    if (!value || value->empty())
        throw Failure{node.line, "<" + node.tag + "> needs the attribute '" + std::string(name) + "'"};
    return *value;
}

// Splits at whitespace. Runs of blanks count as one separator, and a blank string gives an empty
// list.
std::vector<std::string> words(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The registry's members by their key below the hierarchy: what the process definitions
// register for the process and its child processes, limited as the registry takes them.
class Members {
public:
    // The hierarchy, the global flag and the exclusions must be set before collect runs, because
    // it filters by them. Only the exact text "true" switches globals on.
    Members(const SourceNode& root)
    {
        const std::string& process = required(root, "process");
        m_hierarchy = required(root, "registry") + ".";
        const std::string* global = root.attr("with-global");
        m_withGlobal = global && *global == "true";
        if (const std::string* exclude = root.attr("exclude")) m_excluded = words(*exclude);

        const std::string path = remapped(root, process);
        // The cast gives null both when nothing is found at the path and when the object there is
        // no process definition, so one message covers both.
        auto* def = dynamic_cast<qel::CAudioProcessDefBaseInit*>(qel::CObject::sharedRoot()->findObject(text(path)));
        if (!def) throw Failure{root.line, "no process definition at '" + path + "' for the process '" + process + "'"};
        collect(def, process);
        if (m_members.empty()) throw Failure{root.line, "the registry '" + m_hierarchy + "' has no members"};
    }

    const qel::CAudioParamDef* find(const std::string& key) const
    {
        auto it = m_members.find(key);
        return it == m_members.end() ? nullptr : it->second;
    }
    const std::map<std::string, const qel::CAudioParamDef*>& all() const { return m_members; }

private:
    // The declaration path of an instance name, by the first "from=to" pair that fits.
    static std::string remapped(const SourceNode& root, const std::string& name)
    {
        // The first fitting pair decides and later ones are not looked at, so a longer prefix
        // belongs before a shorter one. With the pair "main=defs.main" the name "main.osc" becomes
        // "defs.main.osc". The match is plain text and does not stop at a dot: "main" also fits
        // "main2".
        for (const std::string& pair : words(required(root, "def-name-remap"))) {
            const size_t eq = pair.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size())
                throw Failure{root.line, "bad def-name-remap pair '" + pair + "'"};
            const std::string from = pair.substr(0, eq);
            if (name.compare(0, from.size(), from) == 0) return pair.substr(eq + 1) + name.substr(from.size());
        }
        throw Failure{root.line, "no def-name-remap pair fits '" + name + "'"};
    }

    // Walks a process and its children, building names from the instance name passed in and not
    // from the declaration path. For process "main", relative name ".gain" and hierarchy "main."
    // the full name is "main.gain" and the key "gain". The relative name brings its own separator,
    // while the dot before a child's name is added in the recursive call.
    void collect(const qel::CAudioProcessDefBaseInit* def, const std::string& processName)
    {
        for (int i = 0; i < def->paramDefs.count(); ++i) {
            const auto& record = def->paramDefs[i];
            const qel::CAudioParamInfo& info = record.decl->info();
            if (!(info.isStorable || info.isPersistent || (m_withGlobal && info.isGlobal))) continue;
            const std::string full = processName + utf8(record.relativeName);
            // Parameters outside the hierarchy are skipped, and so is a name equal to the
            // hierarchy, which would leave an empty key.
            if (full.compare(0, m_hierarchy.size(), m_hierarchy) != 0 || full.size() == m_hierarchy.size()) continue;
            const std::string key = full.substr(m_hierarchy.size());
            bool excluded = false;
            // Exclusions are prefixes of the key, not whole names: "env" leaves out "env.attack"
            // and also "envelope".
            for (const std::string& prefix : m_excluded) excluded |= key.compare(0, prefix.size(), prefix) == 0;
            // If a key turns up twice, emplace keeps the declaration found first.
            if (!excluded) m_members.emplace(key, record.decl);
        }
        // Only container definitions have child processes; for others the cast gives null and the
        // recursion ends.
        if (auto* container = dynamic_cast<const qel::CAudioProcessDef*>(def))
            for (int i = 0; i < container->processDefs.count(); ++i) {
                const qel::CAudioProcessDefBase* child = container->processDefs[i];
                collect(child, processName + "." + utf8(child->getShortName()));
            }
    }

    // Ends with a dot, so "main." does not match names of a sibling such as "main2".
    std::string m_hierarchy;
    bool m_withGlobal = false;
    std::vector<std::string> m_excluded;
    // Sorted by key, which fixes the order in which fillPreset writes values. The declarations
    // belong to the shared tree and are only borrowed.
    std::map<std::string, const qel::CAudioParamDef*> m_members;
};

// Does nothing on null, which means success. An error is released by errorMessage while the
// message is built, so callers must not touch `e` afterwards.
void check(qel::CError* e, unsigned long line, const std::string& context)
{
    if (e) throw Failure{line, context + ": " + errorMessage(e)};
}

// The editor's palette, when a source builds colour schemes: its definition and the member
// of the registry that holds a scheme's palette value.
struct Palette {
    PaletteBuilder builder;
    // Set for preset sources only; an adat source uses the builder alone.
    std::string param;
};

// The folder of the source file, for paths the source gives relative to itself.
std::string folderOf(const std::string& fileName)
{
    // The slash is kept so that a relative path can be appended directly: "a/b.xml" gives "a/",
    // and "b.xml" gives an empty string.
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

void loadPalette(Palette& palette, const SourceNode& root, const std::string& fileName)
{
    std::string error;
    if (!palette.builder.load(folderOf(fileName) + required(root, "palette"), error)) throw Failure{root.line, error};
}

// A scheme's palette value from the <color> settings of a preset.
qel::CByteBuffer schemeValue(Palette& palette, const SourceNode& node)
{
    std::vector<PaletteBuilder::Setting> settings;
    for (const auto& child : node.children) {
        // Other children are left to fillPreset, which has already checked them before this is
        // called.
        if (child->tag != "color") continue;
        const std::string& name = required(*child, "name");
        for (const auto& [attr, value] : child->attrs) {
            if (attr == "name") continue;
            if (attr != "tone" && attr != "brightness" && attr != "contrast" && attr != "opacity")
                throw Failure{child->line, "<color> sets tone, brightness, contrast or opacity, not '" + attr + "'"};
            // One setting per attribute: a <color> with tone and opacity gives two, both with the
            // element's line, so an error points at the right <color>.
            settings.push_back({name, attr, value, child->line});
        }
    }
    qel::CByteBuffer value;
    std::string error;
    // An error line of 0 means that no setting is to blame, and the preset's own line is reported
    // instead.
    if (!palette.builder.makeValue(settings, value, error))
        throw Failure{palette.builder.errorLine() ? palette.builder.errorLine() : node.line, error};
    return value;
}

// Works in two passes. The first checks the children and indexes the written values by key; the
// second goes through the registry's members, so the preset gets a value for each one. A written
// value comes first, then the palette, then the preset's name, then the default.
void fillPreset(qel::CAudioPreset& preset, const SourceNode& node, const Members& members, const std::string& id,
                const std::string* nameParam, Palette* palette)
{
    const std::string& name = required(node, "name");
    // The name may have the form "long;short". In "Warm Pad;WPad" the semicolon is at 8 of 13
    // characters, so the short part has 13 - 8 - 1 = 4. Without a semicolon there is no short part
    // to check.
    const size_t semicolon = name.find(';');
    if (semicolon != std::string::npos && name.size() - semicolon - 1 > kShortNameLength)
        throw Failure{node.line, "the short name of '" + name + "' is longer than " +
                                     std::to_string(kShortNameLength) + " characters"};
    preset.name = text(id + ":" + name);

    std::map<std::string, const SourceNode*> given;
    for (const auto& child : node.children) {
        // Without a palette a <color> is not skipped but falls through to the refusal below, since
        // nothing could take its settings.
        if (child->tag == "color" && palette) continue;
        if (child->tag != "value")
            throw Failure{child->line, "<" + child->tag + "> inside <preset>; expected <value>" +
                                           (palette ? " or <color>" : "")};
        const std::string& key = required(*child, "param");
        if (!members.find(key)) throw Failure{child->line, "'" + key + "' is not a member of the registry"};
        // The map points at nodes of the source tree, which outlives this call. A failed insert
        // means the key was already there, so duplicates are refused instead of one silently
        // winning.
        if (!given.emplace(key, child.get()).second) throw Failure{child->line, "'" + key + "' is given twice"};
    }

    for (const auto& [key, decl] : members.all()) {
        const qel::CAudioParamInfo& info = decl->info();
        qel::CAudioParamStorage values;
        auto it = given.find(key);
        if (it != given.end()) {
            const SourceNode& value = *it->second;
            // Read with attr() because an empty string has to reach parseValues, which decides
            // whether it is acceptable; only a missing attribute is refused here.
            const std::string* valuesText = value.attr("values");
            if (!valuesText) throw Failure{value.line, "<value> needs the attribute 'values'"};
            check(info.parseValues(text(*valuesText), values), value.line, "'" + key + "'");
        } else if (palette && key == palette->param) {
            // The defaults give the storage its groups and elements. The scheme's bytes then go
            // into the raw data, and the first element of the first group holds the number addRaw
            // returns for them. The check before the write keeps the access inside the storage.
            values.assign(info.defaultValues);
            qel::CByteBuffer scheme = schemeValue(*palette, node);
            if (!values.groupValues.count() || values.elementCount(0) < 1)
                throw Failure{node.line, "'" + key + "' has no value to hold the palette"};
            values.groupValues[0][0] = double(values.data.addRaw(scheme));
        } else if (nameParam && key == *nameParam) {
            // The part before the semicolon is used. Without one, `semicolon` is npos and substr
            // takes the whole name.
            const std::string visible = name.substr(0, semicolon);
            if (visible.find_first_of(",;") != std::string::npos)
                throw Failure{node.line, "the name '" + visible + "' cannot be a value of '" + key + "'"};
            check(info.parseValues(text(visible), values), node.line, "'" + key + "'");
        } else {
            values.assign(info.defaultValues);
        }
        qel::CByteBuffer block;
        // The block is made with the parameter's full name, while the preset files it under the
        // key below the hierarchy. The two names differ and must not be exchanged.
        check(qel::CAudioPreset::makeValueBlock(info.fullName, values, block), node.line, "'" + key + "'");
        preset.setValue(text(key), block);
    }
}

void fillBank(qel::CAudioPresetBank& bank, const SourceNode& node, const Members& members, const std::string& id,
              const std::string* nameParam, Palette* palette)
{
    bank.name = text(required(node, "name"));
    for (const auto& child : node.children) {
        if (child->tag != "preset") throw Failure{child->line, "<" + child->tag + "> inside <bank>; expected <preset>"};
        qel::CAudioPreset* preset = bank.addPreset();
        if (!preset) throw Failure{child->line, "out of memory"};
        fillPreset(*preset, *child, members, id, nameParam, palette);
    }
    // Checked after the loop, so an error in a child is reported before an empty bank is.
    if (bank.count() == 0) throw Failure{node.line, "the bank has no presets"};
}

// The stream of the whole block's payload.
qel::CByteBuffer payload(const SourceNode& root, const std::string& fileName, uint32_t& id)
{
    // Selects the branch that checks the source, writes the stream and sets `id`. An unknown kind
    // throws, so a normal return means `id` has been set.
    const std::string& block = required(root, "block");
    qel::CWriteSeqBuffer stream;
    if (block == "dstr") {
        if (!root.children.empty()) throw Failure{root.line, "a dstr source has no elements"};
        // An empty string is a legal value here, so only an absent attribute is refused.
        const std::string* value = root.attr("value");
        if (!value) throw Failure{root.line, "<" + root.tag + "> needs the attribute 'value'"};
        id = qel::qelFourCC("dstr");
        check(stream.writeString(text(*value)), root.line, "dstr");
    } else if (block == "adat") {
        // Colour defaults of the editor: a scheme's palette value or the cache of its records.
        if (!root.children.empty()) throw Failure{root.line, "an adat source has no elements"};
        const std::string& content = required(root, "content");
        Palette palette;
        loadPalette(palette, root, fileName);
        qel::CByteBuffer data;
        std::string error;
        bool ok = false;
        if (content == "palette")
            ok = palette.builder.makeValue({}, data, error);
        else if (content == "palette-cache")
            ok = palette.builder.makeCache(data, error);
        else
            throw Failure{root.line, "unknown content '" + content + "' (palette or palette-cache)"};
        if (!ok) throw Failure{root.line, error};
        id = qel::qelFourCC("adat");
        check(stream.write(data.data(), data.length()), root.line, "adat");
    } else if (block == "abnk" || block == "alst") {
        // Built before anything else because the palette and name parameters are checked against
        // it.
        const Members members(root);
        // Stays null when the source names no palette. fillPreset takes that as the sign to refuse
        // <color> and to give no member a scheme value.
        std::unique_ptr<Palette> palette;
        if (root.attr("palette")) {
            palette = std::make_unique<Palette>();
            palette->param = required(root, "palette-param");
            const qel::CAudioParamDef* decl = members.find(palette->param);
            // The scheme is stored as raw bytes, so a member of another data type could not hold
            // it.
            if (!decl || decl->info().dataType != qel::CAudioParamInfo::kDataRaw)
                throw Failure{root.line, "'" + palette->param + "' is no raw member of the registry"};
            // Loaded once and shared by the presets of all banks; makeValue starts from the
            // defaults each time, so one preset's colours do not leak into the next.
            loadPalette(*palette, root, fileName);
        }
        const std::string& presetId = required(root, "id");
        const std::string* nameParam = root.attr("name-param");
        // Checked once up front. In fillPreset an unknown name would match no member, and the
        // preset names would be left out without an error.
        if (nameParam && !members.find(*nameParam))
            throw Failure{root.line, "the name parameter '" + *nameParam + "' is not a member of the registry"};
        qel::CAudioPresetBankList list;
        for (const auto& child : root.children) {
            if (child->tag != "bank") throw Failure{child->line, "<" + child->tag + "> inside <presets>; expected <bank>"};
            qel::CAudioPresetBank* bank = list.addBank();
            if (!bank) throw Failure{child->line, "out of memory"};
            fillBank(*bank, *child, members, presetId, nameParam, palette.get());
        }
        if (block == "abnk") {
            // Banks are always gathered in a list, but here the single bank is saved by itself,
            // with the bank's block id and not the list's.
            if (list.count() != 1) throw Failure{root.line, "an abnk source holds exactly one <bank>"};
            id = qel::CAudioPresetBank::kBlockId;
            check(list.bank(0)->save(stream), root.line, "bank");
        } else {
            if (list.count() == 0) throw Failure{root.line, "an alst source holds at least one <bank>"};
            id = qel::CAudioPresetBankList::kBlockId;
            check(list.save(stream), root.line, "bank list");
        }
    } else {
        throw Failure{root.line, "unknown block '" + block + "' (abnk, alst, adat or dstr)"};
    }
    qel::CByteBuffer bytes;
    check(stream.moveTo(bytes), root.line, "payload");
    return bytes;
}

}  // namespace

// `out` is assigned as the last step, so a reported failure leaves it as it was. Errors from
// parseSource already carry file and line and are passed on unchanged.
bool compilePresets(std::string_view xml, const std::string& fileName, std::vector<uint8_t>& out, std::string& error)
{
    std::unique_ptr<SourceNode> root = parseSource(xml, fileName, error);
    if (!root) return false;
    try {
        // Tested before the kind of block is known, so the shared definitions are required even
        // for a source that only holds a string.
        if (!qel::CObject::sharedRoot()) throw Failure{root->line, "no shared definitions are loaded"};
        uint32_t id = 0;
        const qel::CByteBuffer bytes = payload(*root, fileName, id);
        qel::CWriteSeqBuffer block;
        check(block.writeCompressedData(bytes, id), root->line, "compressed block");
        // The vector gets its full size first because copyTo writes through a bare pointer.
        std::vector<uint8_t> data(size_t(block.getSize()));
        block.copyTo(data.data());
        out = std::move(data);
        return true;
    } catch (const Failure& f) {
        error = fileName + ":" + std::to_string(f.line) + ": error: " + f.what;
        return false;
    }
}

// Takes over the error: the text is copied before the release, and the pointer must not be used
// afterwards. `e` must not be null, so callers test it first.
std::string errorMessage(qel::CError* e)
{
    std::string m = utf8(e->message());
    qel::CError::release(e);
    return m;
}

}  // namespace qeltools
