// The palette's two stored forms: the cache of built colour records (local item
// "ui-palette-cache") and the palette parameter that holds the user's settings.
#include <cmath>

#include "Audio/CAudioStreamIO.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/CUIParam.h"

namespace qel {

namespace {

constexpr const char* kCacheItem = "ui-palette-cache";
constexpr uint32_t kCacheBlockId = qelFourCC("adat");

}  // namespace

// ---- Cache ----------------------------------------------------------------------------------

CError* CDynamicPalette::readCache()
{
    CByteBuffer bytes;
    if (CAppData* store = CAppData::local()) store->load(kCacheItem, bytes, kCacheBlockId, false);
    if (bytes.isEmpty()) return nullptr;
    if (CError* e = readCacheData(bytes)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CDynamicPalette::readCacheData(const CByteBuffer& bytes)
{
    CMemoryReader reader(bytes.data(), bytes.length());
    int32_t version = 0;
    if (CError* e = CAudioStreamIO::readInt32(reader, version)) return QEL_PASS(e, getFullName());
    if (version == kCacheVersion) {
        int32_t count = 0;
        if (CError* e = CAudioStreamIO::readInt32(reader, count)) return QEL_PASS(e, getFullName());
        for (int32_t i = 0; i < count; ++i) {
            CString name;
            if (CError* e = reader.readString(name)) return QEL_PASS(e, getFullName());
            CDynamicColorData* record = getColorData(name, 0, false);
            if (!record)
                return QEL_ERROR(nullptr, getFullName(),
                                 "@qelstr_CDynamicPalette_readCache_NoMemory Out of memory for the colour records.");
            if (CError* e = record->read(reader)) return QEL_PASS(e, getFullName());
        }
    }
    // Another version is a cache of some other build: every colour simply starts fresh.
    m_isCacheDirty = false;
    return nullptr;
}

CError* CDynamicPalette::makeCacheData(CByteBuffer& out) const
{
    CWriteSeqBuffer stream;
    CError* e = CAudioStreamIO::writeInt32(stream, kCacheVersion);
    if (!e) e = CAudioStreamIO::writeInt32(stream, m_colorData.count());
    for (const auto& node : m_colorData) {
        if (!e) e = stream.writeString(node.key);
        if (!e) e = node.value->write(stream);
    }
    if (!e) e = stream.moveTo(out);
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CDynamicPalette::writeCache()
{
    if (!m_isCacheDirty) return;
    m_isCacheDirty = false;
    CByteBuffer bytes;
    // A cache that could not be written whole is not stored: the next start rebuilds from
    // the settings instead of trusting a cut record list.
    if (CError* e = makeCacheData(bytes)) {
        CError::report(e);
        return;
    }
    if (CAppData* store = CAppData::local())
        if (CError* e = store->save(kCacheItem, bytes, this, kCacheBlockId)) CError::report(e);
}

// ---- Palette parameter ----------------------------------------------------------------------

CError* CDynamicPalette::applyPaletteParam()
{
    if (!isUIParamActive()) return nullptr;
    CUIParam* param = slotParam(m_paletteParamSlot);
    const CByteBuffer* value = param ? param->getRawValue(0, 0) : nullptr;
    if (!value || value->isEmpty()) return nullptr;
    // The block belongs to the parameter, which the colours' setters below may change.
    const CByteBuffer copy(*value);
    if (CError* e = applyPaletteValue(copy)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CDynamicPalette::applyPaletteValue(const CByteBuffer& value)
{
    m_isApplyingParam = true;
    for (auto& node : m_colorsByName) {
        node.value->isActive = false;
        node.value->isListed = false;
    }
    CMemoryReader reader(value.data(), value.length());
    int32_t version = 0;
    CError* error = CAudioStreamIO::readInt32(reader, version);
    while (!error && version == kParamVersion) {
        CString name;
        CDynamicColor::CSetting setting;
        if ((error = reader.readString(name)) || name.isEmpty()) break;
        if (!error) error = CAudioStreamIO::readDouble(reader, setting.brightness);
        if (!error) error = CAudioStreamIO::readDouble(reader, setting.contrast);
        if (!error) error = CAudioStreamIO::readDouble(reader, setting.opacity);
        if (!error) error = CAudioStreamIO::readInt32(reader, setting.tone);
        if (!error) error = CAudioStreamIO::readInt32(reader, setting.tone2);
        if (!error) error = CAudioStreamIO::readInt32(reader, setting.tone3);
        if (error) break;
        // A setting that is no number (another program's or a damaged disk's) is not taken:
        // the colour keeps its default, as one the value does not name.
        if (!std::isfinite(setting.brightness) || !std::isfinite(setting.contrast) || !std::isfinite(setting.opacity))
            continue;
        if (auto* node = m_colorsByName.find(name)) {
            node->value->isListed = true;
            error = node->value->applyEditable(setting);
        }
    }
    // Colours the value does not name take their defaults, or the current values of the
    // colour they copy their defaults from (already handled when it sorts before them).
    for (auto node = m_colorsByName.first(); !error && node; node = m_colorsByName.next(node)) {
        CDynamicColor* c = node->value;
        if (!c->isListed && c->isEditable()) {
            const CDynamicColor* source = nullptr;
            if (!c->copyDefaultFrom.isEmpty())
                if (auto* found = m_colorsByName.find(c->copyDefaultFrom)) source = found->value;
            error = c->applyEditable(source ? source->currentSetting() : c->defaults);
        }
        if (error) break;
        c->isActive = true;
        error = c->update();
    }
    m_isApplyingParam = false;
    if (error) return QEL_PASS(error, getFullName());
    if (CError* e = sendEvent("dynamic-palette-updated")) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CDynamicPalette::writeValueStart(COutputStream& stream)
{
    return CAudioStreamIO::writeInt32(stream, kParamVersion);
}

CError* CDynamicPalette::writeValueEntry(COutputStream& stream, const CString& name,
                                         const CDynamicColor::CSetting& setting)
{
    CError* e = stream.writeString(name);
    if (!e) e = CAudioStreamIO::writeDouble(stream, setting.brightness);
    if (!e) e = CAudioStreamIO::writeDouble(stream, setting.contrast);
    if (!e) e = CAudioStreamIO::writeDouble(stream, setting.opacity);
    if (!e) e = CAudioStreamIO::writeInt32(stream, setting.tone);
    if (!e) e = CAudioStreamIO::writeInt32(stream, setting.tone2);
    if (!e) e = CAudioStreamIO::writeInt32(stream, setting.tone3);
    return e;
}

CError* CDynamicPalette::writeValueEnd(COutputStream& stream) { return stream.writeString(CString()); }

CError* CDynamicPalette::makePaletteValue(CByteBuffer& out) const
{
    CWriteSeqBuffer stream;
    CError* e = writeValueStart(stream);
    for (const auto& node : m_colorsByName)
        if (!e && node.value->isEditable()) e = writeValueEntry(stream, node.key, node.value->currentSetting());
    if (!e) e = writeValueEnd(stream);
    if (!e) e = stream.moveTo(out);
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CDynamicPalette::storePaletteParam()
{
    if (!isUIParamActive()) return nullptr;
    CUIParam* param = slotParam(m_paletteParamSlot);
    if (!param) return nullptr;
    CByteBuffer bytes;
    if (CError* e = makePaletteValue(bytes)) return QEL_PASS(e, getFullName());
    const bool built = state() >= kBuilt;
    if (built) param->beginChange();
    param->setRawValue(0, 0, bytes);
    if (built) param->endChange();
    return nullptr;
}

}  // namespace qel
