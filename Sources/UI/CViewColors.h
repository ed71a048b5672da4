// A view's colour table: palette names (colours by index, slots by number) for every colour
// state the view is drawn in, resolved to palette colours and cached until something changes.
// Only the UI thread (whichever holds the UI lock now) rebuilds it, before painting starts;
// render workers only read, so none rebuilds a table that others are reading.
#pragma once

#include <pthread.h>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CColor;
class CDynamicPalette;

class CViewColors : public CCheckedObject {
public:
    // The creator holds the first reference.
    explicit CViewColors(const CString& ownerName);
    ~CViewColors() override;

    // A view that draws with another view's table holds a reference to it, and a table holds
    // one to its root table, so that neither goes while it is used; the last release frees
    // the table. UI thread.
    void retain() { ++m_references; }
    void release();
    int32_t getReferenceCount() const { return m_references; }

    // Brings the cached colours up to date: a dirty table, or one whose root table has
    // another palette now, looks every name up again for every colour state. Does nothing
    // on any thread but the UI thread.
    void resolve();

    // Resolve, then the colour of a name (or slot) in the current colour state; an index
    // outside the table logs its line and gives the palette's fallback colour (null without
    // a palette).
    CColor* getColorSlot(int32_t index);
    CColor* getSlotColor(int32_t slot);
    // The cached entry of an explicit colour state, without resolving: what render workers
    // use. Null outside the table.
    CColor* getColorAt(int32_t index, int32_t state) const;
    CColor* getSlotColorAt(int32_t slot, int32_t state) const;
    CColor* getDisabledColor() const { return m_disabledColor; }
    CColor* getDisabledTextColor() const { return m_disabledTextColor; }

    // ---- Colour states ------------------------------------------------------------------
    // Index of a colour state, appended (and the table marked dirty) when new. UI thread.
    int32_t addState(const CString& name);
    // -1 when the state is not listed; any thread.
    int32_t findState(const CString& name) const;
    // Makes a state current, adding it when new. UI thread.
    void selectState(const CString& name);
    int32_t getCurrentState() const { return m_currentState; }
    int32_t getStateCount() const { return m_stateNames.count(); }

    // ---- Names (UI thread); every change marks the table dirty ---------------------------
    const CString& getColorPath() const { return m_colorPath; }
    void setColorPath(const CString& path);
    int32_t getColorNameCount() const { return m_colorNames.count(); }
    const CString& getColorName(int32_t i) const { return m_colorNames[i]; }
    // Grows the list as needed; the new entries in between are empty (the path itself).
    void setColorName(int32_t index, const CString& name);
    // For the name "RAW": a colour handed in directly, used in every colour state.
    void setRawColor(int32_t index, CColor* color);
    int32_t getSlotCount() const { return m_slotPaths.count(); }
    const CString& getSlotPath(int32_t i) const { return m_slotPaths[i]; }
    void setSlotPath(int32_t slot, const CString& path);
    void setDisabledNames(const CString& name);
    void setGradientPhase(double phase);
    double getGradientPhase() const { return m_gradientPhase; }

    void setPalette(CDynamicPalette* palette);
    CDynamicPalette* getPalette() const { return m_palette; }
    // The root view's table, whose palette every table of the window uses; a root view's
    // table is its own root.
    void setRootColors(CViewColors* root);
    CViewColors* getRootColors() const { return m_rootColors; }

    bool isDirty() const { return m_dirty; }
    void markDirty() { m_dirty = true; }
    // Seconds since load at the last rebuild of a dirty table.
    double getRebuildTime() const { return m_rebuildTime; }
    const CString& getOwnerName() const { return m_ownerName; }

private:
    CColor* lookup(const CString& name, const CString& state) const;

    CString m_colorPath;
    CArray<CColor*, 8> m_resolvedColors;
    CStringArray m_colorNames;
    CStringArray m_slotPaths;
    CStringArray m_stateNames;
    int32_t m_currentState = 0;
    CColor* m_disabledColor = nullptr;
    CString m_disabledName;
    CColor* m_disabledTextColor = nullptr;
    CString m_disabledTextName;
    CDynamicPalette* m_palette = nullptr;
    double m_gradientPhase = 0.0;
    double m_rebuildTime = 0.0;
    bool m_dirty = true;
    CArray<CColor*, 8> m_rawColors;
    CViewColors* m_rootColors = nullptr;
    CArray<CColor*, 8> m_slotColors;
    // The name and slot counts the cache was built with: a reader of a table that changed
    // since still finds its entries where they were put.
    int32_t m_resolvedNames = 0;
    int32_t m_resolvedSlots = 0;
    CString m_ownerName;
    pthread_t m_thread;  // the thread that made it: the UI thread while none holds the UI lock
    int32_t m_references = 1;
};

}  // namespace qel
