// Feeds arbitrary attribute texts to the definition parsers of the audio and interface
// classes, as a damaged or hand-edited definition hands them over: parameter declarations
// (element size, data type, ranges, state names and lists, defaults, switches), name
// remaps, registries, bypass states and their ranges, process links and their ends, the
// bypass filters, view placement (borders, alignment, sizes), dynamic colours (hex tones,
// brightness ranges) and group selectors. Each object is made in a small instance of its
// own (audio environment, parameter collector; the converters are shared), given its
// attributes and initialised; any failure is fine, nothing may crash. Input: a class byte,
// then attributes as an index byte and a text up to a zero byte.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Audio/AudioParamClasses.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Core/CListenerRegistry.h"
#include "Core/CObject.h"
#include "Other/OtherClasses.h"
#include "UI/UIClasses.h"

using namespace qel;

namespace {

struct Class {
    const char* tag;
    std::vector<const char*> attrs;
};

const Class kClasses[] = {
    {"audio:param",
     {"element-size", "data-type", "converter", "min-values", "max-values", "def-values", "state-names", "switch-values",
      "switch-names", "is-single-group", "is-single-element", "is-persistent", "is-storable", "param-registry"}},
    {"audio:param-remap", {"orig", "new", "value"}},
    {"audio:param-registry",
     {"id", "hierarchy", "def-name-remap", "is-master", "is-enumerated", "is-element-enum", "preset-name-param",
      "group-names-param", "store-name", "preset-naming"}},
    {"audio:process-bypass-state", {"id", "param", "range", "and-param", "and-range", "is-inverted"}},
    {"audio:process-link", {"src", "dst", "state-id", "bypass-state-id"}},
    {"audio:param-filter-bypass-ms", {"src", "dst", "param", "range"}},
    {"audio:param-filter-bypass-group-solo", {"src", "dst", "param", "range"}},
    {"ui:view",
     {"placement", "placement-match", "alignment-h", "alignment-v", "inline-alignment-h", "inline-alignment-v",
      "inner-border", "outer-border", "width", "height", "min-width", "max-width", "ratio-x", "ratio-y", "offset-x",
      "spread", "z-index", "opacity"}},
    {"ui:dynamic-color",
     {"tone", "tone2", "tone3", "brightness", "contrast", "opacity", "gradient-size", "editable-features",
      "editable-brightness-min", "editable-brightness-max", "copy-default-from", "hover-brightness"}},
    {"ui:param-group-selector", {"group-index", "param", "group-count-param"}},
};

CObject* child(CObject* owner, const char* tag, const char* name, std::initializer_list<std::pair<const char*, const char*>> attrs)
{
    CObject* made = nullptr;
    CError* e = owner->addChild(&made, CString(tag), CString(name), false);
    for (const auto& [key, value] : attrs)
        if (!e) e = made->setAttr(CString(key), CString(value), false);
    if (!e) e = made->init();
    if (!e) e = made->initAttrs();
    if (!e) e = made->initChilds();
    if (e) {
        CError::print(e);
        std::abort();
    }
    return made;
}

void setUp()
{
    CError* e = bindAudioParamClasses();
    if (!e) e = bindOtherClasses();
    if (!e) e = bindUIClasses();
    for (int t = 1; t <= CCreatorTables::kTableCount && !e; ++t) e = CCreatorTables::registerTable(t);
    if (e) {
        CError::print(e);
        std::abort();
    }
    auto* shared = new CObject();
    shared->initAsRoot(nullptr);
    CObject::setSharedRoot(shared);
    CObject* audio = child(shared, "core:object", "audio", {});
    CObject* cvt = child(audio, "core:object", "paramcvt", {});
    child(cvt, "audio:cvt-real", "real", {{"decimals", "2"}});
    child(cvt, "audio:cvt-enum", "enum", {{"is-discrete", "true"}, {"state-names", "Off;On|1;Auto"}});
    child(cvt, "audio:cvt-freq", "freq", {});
    child(cvt, "audio:cvt-gain", "gain", {});
    child(cvt, "audio:cvt-text", "text", {{"is-discrete", "true"}});

}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    const Class& c = kClasses[data[0] % (sizeof kClasses / sizeof kClasses[0])];
    // A fresh instance each time: what a declaration leaves in the collector stays there
    // for the instance's life.
    auto* root = new CObject();
    root->initAsRoot(new CListenerRegistry());
    CObject* plugin = child(root, "core:object", "plugin", {});
    child(plugin, "audio:audio-env", "audio-env", {});
    child(plugin, "audio:param-collector", "param-collector", {{"env", "^audio-env"}});
    CObject* made = nullptr;
    CError* e = plugin->addChild(&made, CString(c.tag), CString("fuzzed"), false);
    for (size_t pos = 1; !e && pos < size;) {
        const char* key = c.attrs[data[pos] % c.attrs.size()];
        size_t end = ++pos;
        while (end < size && data[end] != 0) ++end;
        CString value;
        value.setUTF8(data + pos, int(end - pos));
        pos = end + 1;
        e = made->setAttr(CString(key), value, false);
    }
    if (!e) e = made->init();
    if (!e) e = made->initAttrs();
    if (!e) e = made->initChilds();
    CError::release(e);
    root->release();
    return 0;
}
