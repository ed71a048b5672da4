// The owner of a spectrum display's curves ("ui:spectrum-container"): creates spectrum views
// from a template in slots (the main live spectrum, an underlay following another channel
// group, spectra imported through export slots, stored static spectra), each with an optional
// secondary curve, drives them from its UI parameters, keeps the import and static label
// lists and forwards "freeze". Draws nothing itself. UI thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CColorSwatch;
class CSpectrum;
class CUIParam;
class CVizExchange;

class CSpectrumContainer : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    // One slot: what its views are given, and the views (children of the container).
    struct CSlot {
        int32_t colorIndex = 0;
        double gainShift = 0.0;
        CString groupSelector;
        bool enabled = false;
        bool filled = false;
        bool imported = false;
        bool isStatic = false;
        bool visible = true;
        CSpectrum* primary = nullptr;
        CSpectrum* secondary = nullptr;
        int32_t viewExportSlot = 0;  // the export slot the views were made for
        int32_t exportSlot = -1;
        CString secondaryName;
    };

    CSpectrumContainer();
    ~CSpectrumContainer() override;

    CError* init() override;
    // Creates the views of the enabled slots.
    CError* initChilds() override;
    void onUIParamRegister(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;
    virtual CError* onFreeze(CAttrMap& params);
    virtual CError* onSpecImportListReady();
    virtual CError* onSpecStaticListReady();
    virtual CError* onUpdateSlotNames();
    // Posted after a static slot's stored spectrum failed to load: drops the damaged bytes
    // from the state and shows which slots they were and why, in the editor's error window.
    virtual CError* onStaticSpectrumDamaged();
    // Posted after a static slot's stored spectrum could not be held for want of memory: says
    // which slots are not shown; their bytes stay in the state.
    virtual CError* onStaticSpectrumUnshown();

    static void registerHandlers(CClassInfo* info);

    CError* updateAllSlots();
    CError* updateSlot(CSlot& slot);
    CError* rebuildImportList();
    CError* updateStaticSlots();
    void clearLiveSpectra();
    // Null for an index outside the static slots or a slot without views.
    CSpectrum* getStaticSpectrum(int32_t index) const;
    // `which`: 0 the main slot's primary view, 1 its secondary view.
    bool hasMainSlotData(int32_t which) const;
    // Writes reference curve `type` (0 .. 7: flat, -3, -6 and -4.5 dB/oct, A, B and C
    // weighting, -4.5 dB/oct with a band limit) into static slot `index`.
    CError* setStaticReference(int32_t index, int32_t type);
    // The level of reference curve `type` (as above; 7 for any other) at f Hz, in dB: each
    // passes -45 dB at 1 kHz.
    static double referenceLevel(int32_t type, double f);
    // The main slot's view `which` into static slot `index`.
    CError* storeToStaticSlot(int32_t index, int32_t which);
    // A stored spectrum (a checked data-set block) shown in the first static slot not shown
    // yet (the last when all are), named `name`, as one undo step ("Spectrum import"); -1 in
    // `*slot` when there are no static slots. When it cannot be shown (out of memory, or the
    // display cannot take the bytes) the error names it, and the slot is left as not shown.
    CError* importToStaticSlot(const CByteBuffer& block, const CString& name, int32_t* slot);
    // The stored block of the last static slot shown (empty when none is), unchanged.
    void lastStaticSpectrum(CByteBuffer& out);
    // Hides every static slot and drops its spectrum, as one undo step ("Imported spectra
    // clear"); none when no slot is shown or holds one.
    CError* clearStaticSlots();
    // The main curve as it is shown (levels of the combined channels) as a data-set block; empty
    // while there is none.
    CError* saveMainSpectrum(CByteBuffer& out);

    const CSlot& mainSlot() const { return m_mainSlot; }
    const CSlot& underlaySlot() const { return m_underlaySlot; }
    int32_t importSlotCount() const { return m_importSlots.count(); }
    const CSlot& importSlot(int32_t i) const { return *static_cast<CSlot*>(m_importSlots[i]); }
    int32_t staticSlotCount() const { return m_staticSlots.count(); }
    const CSlot& staticSlot(int32_t i) const { return *static_cast<CSlot*>(m_staticSlots[i]); }

private:
    // False when out of memory (the slots had are kept).
    static bool resizeSlots(CPtrArray& slots, int32_t n);
    static CSlot& slotAt(const CPtrArray& slots, int32_t i) { return *static_cast<CSlot*>(slots[i]); }
    CError* createSpectrum(CSpectrum** out, const CSlot& slot, const CString& secondaryName, bool isStatic);
    CError* applyImportColors();
    CError* applyImportSlots();
    CString swatchColor(int32_t index);
    // Binds a label list; one not built yet is followed until it is ready.
    void listenWhenReady(CTarget<CObject*>& target, const char* attr, const char* handler);
    // Takes a static slot's load failure; the first one posts "static-spectrum-damaged".
    void noteDamagedStatic(int32_t index, CError* error);
    // The same for a spectrum the view could not hold; the first posts "static-spectrum-unshown".
    void noteUnshownStatic(int32_t index, CError* error);

    CIntArray m_damagedSlots;      // static slots whose stored spectrum did not load, noted once
    CStringArray m_damagedReasons;  // why, one per noted slot
    CIntArray m_unshownSlots;       // static slots whose stored spectrum could not be held
    // While an import fills a static slot: the slot, and the first failure of its load.
    int32_t m_importingSlot = -1;
    CError* m_importFailure = nullptr;

    CTarget<CColorSwatch*> m_colorSwatch;
    CPtrArray m_importSlots;  // CSlot*, owned
    CSlot m_mainSlot;
    CTarget<CObject*> m_importList;
    CTarget<CObject*> m_staticList;
    CPtrArray m_staticSlots;  // CSlot*, owned
    CUIParam* m_importSlotsParam = nullptr;
    CUIParam* m_importColorParam = nullptr;
    CUIParam* m_underlayGroupParam = nullptr;
    CUIParam* m_staticColorParam = nullptr;
    CUIParam* m_staticDataParam = nullptr;
    CUIParam* m_staticEnableParam = nullptr;
    CUIParam* m_staticNameParam = nullptr;
    CUIParam* m_staticShiftParam = nullptr;
    CSlot m_underlaySlot;
    bool m_useUnderlay = false;
    CTarget<CVizExchange*> m_exchange;
};

}  // namespace qel
