// Hands arbitrary settings to a real instance made from the shipped definitions, as another
// program (or a damaged disk) leaves them in the user's settings folders. The first byte
// picks the item; the rest is written as the item's file as it is and read through the
// store, then stored as the item's content and read by what uses it: the controller map,
// the stored interface scale, a preset list as state names, the shared parameters (which
// the store's announcement reloads; a block is processed after), the palette's cache and
// parameter value (a palette with colours of every kind, so that the value reaches their
// settings), and a shared attribute of the editor's (its text goes through the attribute's
// brace references).
#include <cstdint>
#include <cstdio>

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioPresetBankList.h"
#include "Core/CAppData.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CListenerRegistry.h"
#include "Core/CSharedAttribute.h"
#include "Core/QelBytes.h"
#include "FuzzInstanceSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/CWindowRenderer.h"

using namespace qel;

namespace {

constexpr uint32_t kAdat = qelFourCC("adat");
constexpr uint32_t kString = qelFourCC("dstr");

enum Use { kCCMap, kUIScale, kPresetList, kShared, kPaletteCache, kPaletteValue, kSharedAttribute };

struct Item {
    const char* name;
    uint32_t id;
    Use use;
    bool global;
};

// The stores' items and what reads each.
constexpr Item kItems[] = {
    {CAudioCCTable::kItemName, kAdat, kCCMap, false},
    {"ui-scale", kString, kUIScale, false},
    {"outmeter-presets", CAudioPresetBankList::kBlockId, kPresetList, false},
    {"integration-time", kString, kShared, false},
    {"release-time", kString, kShared, false},
    {"peak-level-hold-time", kString, kShared, false},
    {"uicolor-name", kString, kShared, false},
    {"uicolor-palette", kAdat, kShared, false},
    {"ui-palette-cache", kAdat, kPaletteCache, false},
    {"uicolor-palette", kAdat, kPaletteValue, false},
    {"ui-shadows", kString, kSharedAttribute, true},
};

// The shared attribute as the editor declares it.
CSharedAttribute* sharedAttribute()
{
    auto* root = new CObject();
    root->initAsRoot(new CListenerRegistry());
    CObject* made = nullptr;
    CError* e = root->addChild(&made, CString("core:shared-attribute"), CString("ui-shadows"), false);
    if (!e) e = made->setAttr(CString("storage-type"), CString("global"), false);
    if (!e) e = made->setAttr(CString("attribute"), CString("ui-shadows"), false);
    if (!e) e = made->setAttr(CString("def-value"), CString("true"), false);
    if (!e) e = made->init();
    fuzzsupport::check(e, "the shared attribute");
    auto* attribute = dynamic_cast<CSharedAttribute*>(made);
    if (!attribute) fuzzsupport::fail("no shared attribute");
    return attribute;
}

// A palette with colours of each editable kind (single, gradients of two and three tones, one
// that copies its defaults from another), as the editor's palette holds them, so that a palette
// value reaches the colours' settings and their rebuilding.
CDynamicPalette* colourPalette()
{
    auto* root = new CObject();
    root->initAsRoot(new CListenerRegistry());
    CObject* list = nullptr;
    CError* e = root->createChild(&list, CString("ui:value-list-manual"), CString("color-list"), false, nullptr, nullptr);
    CDynamicPalette* palette = nullptr;
    CAttrMap attrs;
    attrs.setText("color-list", CString("^color-list"));
    if (!e) e = root->createChild(&palette, CString("ui:dynamic-palette"), CString("palette"), false, nullptr, &attrs);
    const struct {
        const char* name;
        const char* tones[3];
        const char* size;
        const char* features;
        const char* copies;
    } colours[] = {
        {"Panel", {"525252", "", ""}, "1", "tco", ""},
        {"Spectrum", {"ff8020", "2060ff", ""}, "8", "btco", ""},
        {"Meter", {"20ff40", "ffff20", "ff2020"}, "12", "bco", ""},
        {"Trace", {"c0c0c0", "", ""}, "2", "bt", "Panel"},
    };
    for (const auto& c : colours) {
        if (e) break;
        CAttrMap colour;
        colour.setText("palette", CString("^"));
        colour.setText("title", CString(c.name));
        colour.setText("tone", CString(c.tones[0]));
        if (*c.tones[1]) colour.setText("tone2", CString(c.tones[1]));
        if (*c.tones[2]) colour.setText("tone3", CString(c.tones[2]));
        colour.setText("brightness", CString("1"));
        colour.setText("contrast", CString("1"));
        colour.setText("opacity", CString("1"));
        colour.setText("gradient-size", CString(c.size));
        colour.setText("editable-features", CString(c.features));
        colour.setText("editable-brightness-min", CString("-25"));
        colour.setText("editable-brightness-max", CString("25"));
        if (*c.copies) colour.setText("copy-default-from", CString(c.copies));
        CObject* made = nullptr;
        e = palette->createChild(&made, CString("ui:dynamic-color"), CString(c.name), false, nullptr, &colour);
    }
    fuzzsupport::check(e, "the palette");
    return palette;
}

void writeFile(const CString& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.cstr(), "wb");
    if (!f) fuzzsupport::fail("writing an item file");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzzsupport::enterModule(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18)) return 0;
    static fuzzsupport::CInstance host;
    // The cache is read only by a palette without colours yet (its start): a palette of its own.
    static CDynamicPalette* cachePalette = new CDynamicPalette();
    static CDynamicPalette* palette = colourPalette();
    static CSharedAttribute* attribute = sharedAttribute();
    CAudioWrapperVST3* instance = host.instance;
    const Item& item = kItems[data[0] % (sizeof kItems / sizeof kItems[0])];
    CAppData* store = item.global ? CAppData::global() : CAppData::local();
    const CString name(item.name);

    // The file as another program left it, read again whatever the cache holds.
    if (!CSystem::createFolders(store->primaryFolder())) fuzzsupport::fail("no settings folder");
    CString path = store->primaryFolder();
    path.append(name);
    writeFile(path, data + 1, size - 1);
    CByteBuffer read;
    store->load(name, read, item.id, true);

    CByteBuffer content;
    content.assignBytes(data + 1, int32_t(size - 1));
    CError::release(store->save(name, content, nullptr, item.id));
    switch (item.use) {
    case kCCMap:
        if (auto* table = dynamic_cast<CAudioCCTable*>(instance->pluginObject()->findObject(CString("cctable"))))
            CError::release(table->load());
        break;
    case kUIScale: CWindowRenderer::storedUIScale(); break;
    case kPresetList: {
        // State names taken from a preset list, as a declaration's "@item" takes them.
        CAudioParamInfo info;
        CError::release(info.parseStateNames(CString("@outmeter-presets")));
        break;
    }
    case kShared: host.process(1); break;
    case kPaletteCache: CError::release(cachePalette->readCacheData(content)); break;
    case kPaletteValue: CError::release(palette->applyPaletteValue(content)); break;
    case kSharedAttribute: CError::release(attribute->onUpdate()); break;
    }
    return 0;
}
