// The editor's colour scheme ("ui.palette"): owns the records of its dynamic colours, hands
// every drawing view a colour by name, follows the palette parameter that holds the user's
// settings, keeps the built records in a cache between editor starts and fills the colour
// list. User-interface thread only; render workers read the handed-out colours themselves.
#pragma once

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Other/CColor.h"
#include "UI/CDynamicColor.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CByteBuffer;
class CDynamicColorData;
class COutputStream;

class CDynamicPalette : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    // Versions of the two stored forms.
    static constexpr int32_t kCacheVersion = 2;
    static constexpr int32_t kParamVersion = 1;

    CDynamicPalette();
    ~CDynamicPalette() override;

    CError* init() override;
    CError* initChilds() override;
    void detach() override;
    CError* onIndexedUIParamUpdate(const CUpdate& update) override;

    // The colour's entry at gradient position t (views mostly pass 0), its hover variant for
    // a hover name, or the grey fallback with a "Color not found" log line. Never null.
    CColor* getColor(const CString& name, double t);
    // The same without the fallback and the log line; null when the name is unknown.
    CColor* findColor(const CString& name, double t = 0.0);
    CColor* getFallbackColor() { return &m_fallbackColor; }

    // ---- For the colours ------------------------------------------------------------------
    // The record kept under the name, replaced by a fresh one unless it has `count` entries
    // and the hover presence asked for. Null only when memory ran out.
    CDynamicColorData* getColorData(const CString& name, int32_t count, bool hoverable);
    void registerColor(CDynamicColor* color, const CString& name, const CString& hoverName);
    CError* onColorChanged();
    CError* buildColorList();

    // ---- Cache and palette parameter ------------------------------------------------------
    CError* readCache();
    void writeCache();
    CError* applyPaletteParam();
    CError* storePaletteParam();
    // The two stored forms themselves, for the operations above and for the build-time tool
    // that makes the shipped defaults. Applying activates and builds every colour.
    CError* applyPaletteValue(const CByteBuffer& value);
    CError* makePaletteValue(CByteBuffer& out) const;
    CError* readCacheData(const CByteBuffer& bytes);
    CError* makeCacheData(CByteBuffer& out) const;
    // The parameter value's stored form, piece by piece: the version, one entry per name
    // and the empty name that ends it.
    static CError* writeValueStart(COutputStream& stream);
    static CError* writeValueEntry(COutputStream& stream, const CString& name, const CDynamicColor::CSetting& setting);
    static CError* writeValueEnd(COutputStream& stream);

    // A colour set by code under a name no dynamic colour holds (drawing tests, tools).
    void setColor(const CString& name, const CColor& color);

    const CMap<CString, CDynamicColorData*>& colorData() const { return m_colorData; }
    const CMap<CString, CDynamicColor*>& colorsByName() const { return m_colorsByName; }
    bool isCacheDirty() const { return m_isCacheDirty; }

private:
    struct CFixedColor : CCheckedObject {
        CColor color;
    };
    CColor* neverBuilt(CColor* color);
    void logNotFound(const CString& name) const;
    void logInitTime(int step, double seconds) const;

    CMap<CString, CDynamicColorData*> m_colorData;  // owned
    CMap<CString, CDynamicColor*> m_colorsByName;
    CMap<CString, CDynamicColor*> m_colorsByHoverName;
    CMap<CString, CFixedColor*> m_fixedColors;      // owned
    CColor m_fallbackColor;
    bool m_isCacheDirty = false;
    int32_t m_paletteParamSlot = -1;
    bool m_isApplyingParam = false;
};

}  // namespace qel
