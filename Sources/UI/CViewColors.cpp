/*
 * Turns names into palette colours and caches them in two flat arrays, one for colours and one for
 * slots, each laid out state by state. Setters change names and mark the table dirty; the next
 * resolve on the UI thread takes the root table's palette and refills both arrays. The getters
 * without a state resolve first and use the current state, while those given a state just read the
 * cache, so a resolve must have run before them.
 */
#include "UI/CViewColors.h"

#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CProcessState.h"
#include "Core/CUILock.h"
#include "UI/CDynamicPalette.h"

namespace qel {

CViewColors::CViewColors(const CString& ownerName)
    : m_disabledName("Disabled"), m_disabledTextName("DisabledText"), m_ownerName(ownerName), m_thread(pthread_self())
{
    // Entry 0 of each list exists from the start with an empty name. The empty state is the plain
    // one, without a suffix, and makes the initial current state 0 valid.
    m_stateNames.addNew();
    m_colorNames.addNew();
    m_slotPaths.addNew();
}

CViewColors::~CViewColors()
{
    setRootColors(nullptr);
}

void CViewColors::release()
{
    if (--m_references <= 0) delete this;
}

void CViewColors::setRootColors(CViewColors* root)
{
    if (root == m_rootColors) return;
    // A root table is its own root: no reference to itself, or it would never go.
    if (root && root != this) root->retain();
    // The new root is stored before the old one is released, as that release may delete it. The
    // table needs no dirty mark: resolve compares palettes, so a root with the same palette keeps
    // the cache.
    CViewColors* old = m_rootColors;
    m_rootColors = root;
    if (old && old != this) old->release();
}

// Builds the palette path from name and state: with the path "btn/", "bg" in state "hover" gives
// "btn/bg_hover", while "/bg" gives "bg_hover". Needs a palette, which resolve checks before
// calling.
CColor* CViewColors::lookup(const CString& name, const CString& state) const
{
    CString path;
    if (name.length() > 0 && name.charAt(0) == '/') {
        path = CString::substring(name, 1);
    } else {
        path = m_colorPath;
        path.append(name);
    }
    if (!state.isEmpty()) {
        path.appendChar('_');
        path.append(state);
    }
    return m_palette->getColor(path, m_gradientPhase);
}

void CViewColors::resolve()
{
    // Render workers read the tables the UI thread resolved before they started.
    if (!CUILock::isUIThread(m_thread)) return;
    if (!m_rootColors) {
        CConsole::print("RootColors IS NULL");
        return;
    }
    if (m_dirty) m_rebuildTime = CProcessState::secondsSinceLoad();
    // A new palette on the root is noticed here without a dirty mark on this table; such a rebuild
    // leaves the rebuild time as it was.
    if (!m_dirty && m_palette == m_rootColors->m_palette) return;
    m_dirty = false;
    m_palette = m_rootColors->m_palette;
    // The dirty mark is already gone, yet nothing is lost: once the root has a palette, it differs
    // from the null kept here and the rebuild runs.
    if (!m_palette) {
        CConsole::print("PALETTE IS NULL");
        return;
    }
    const int32_t names = m_colorNames.count();
    const int32_t slots = m_slotPaths.count();
    const int32_t states = m_stateNames.count();
    m_resolvedColors.resize(names * states);
    m_slotColors.resize(slots * states);
    if (m_resolvedColors.count() != names * states || m_slotColors.count() != slots * states) {
        // Out of memory: lookups fall back until the next change retries.
        m_resolvedColors.clear();
        m_slotColors.clear();
        m_resolvedNames = m_resolvedSlots = 0;
        m_dirty = true;
        return;
    }
    m_resolvedNames = names;
    m_resolvedSlots = slots;
    for (int32_t s = 0; s < states; ++s) {
        for (int32_t n = 0; n < names; ++n) {
            // With 3 names, name 1 in state 1 is entry 1 * 3 + 1 = 4.
            CColor*& entry = m_resolvedColors[s * names + n];
            if (m_colorNames[n] == "RAW")
                entry = n < m_rawColors.count() ? m_rawColors[n] : nullptr;
            else
                entry = lookup(m_colorNames[n], m_stateNames[s]);
        }
        for (int32_t n = 0; n < slots; ++n) m_slotColors[s * slots + n] = lookup(m_slotPaths[n], m_stateNames[s]);
    }
    // Looked up once, without path or state and at phase 0, so the gradient phase does not affect
    // them.
    m_disabledColor = m_palette->getColor(m_disabledName, 0.0);
    m_disabledTextColor = m_palette->getColor(m_disabledTextName, 0.0);
}

CColor* CViewColors::getColorAt(int32_t index, int32_t state) const
{
    // Uses the name count of the last rebuild, in 64 bits so that a large index or state cannot
    // overflow.
    const int64_t k = int64_t(index) + int64_t(m_resolvedNames) * state;
    return index >= 0 && state >= 0 && k < m_resolvedColors.count() ? m_resolvedColors[int32_t(k)] : nullptr;
}

CColor* CViewColors::getSlotColorAt(int32_t slot, int32_t state) const
{
    const int64_t k = int64_t(slot) + int64_t(m_resolvedSlots) * state;
    return slot >= 0 && state >= 0 && k < m_slotColors.count() ? m_slotColors[int32_t(k)] : nullptr;
}

CColor* CViewColors::getColorSlot(int32_t index)
{
    // Off the UI thread this returns at once, and the cached entry is used as it stands.
    resolve();
    const int64_t k = int64_t(index) + int64_t(m_resolvedNames) * m_currentState;
    if (k >= 0 && k < m_resolvedColors.count()) return m_resolvedColors[int32_t(k)];
    char line[64];
    std::snprintf(line, sizeof line, "WRONG COLOR INDEX %i", int(index));
    CConsole::print(line);
    return m_palette ? m_palette->getFallbackColor() : nullptr;
}

CColor* CViewColors::getSlotColor(int32_t slot)
{
    resolve();
    const int64_t k = int64_t(slot) + int64_t(m_resolvedSlots) * m_currentState;
    if (k >= 0 && k < m_slotColors.count()) return m_slotColors[int32_t(k)];
    char line[96];
    std::snprintf(line, sizeof line, "WRONG SLOT INDEX %i (state %i) // %p", int(slot), int(m_currentState),
                  static_cast<void*>(this));
    CConsole::print(line);
    return m_palette ? m_palette->getFallbackColor() : nullptr;
}

int32_t CViewColors::findState(const CString& name) const
{
    return m_stateNames.indexOf(name);
}

int32_t CViewColors::addState(const CString& name)
{
    const int32_t i = m_stateNames.indexOf(name);
    if (i >= 0) return i;
    m_stateNames.add(name);
    // A new state needs its own block of entries in both arrays, which the next resolve adds.
    m_dirty = true;
    return m_stateNames.count() - 1;
}

void CViewColors::selectState(const CString& name)
{
    const int32_t i = addState(name);
    if (i >= 0 && i < m_stateNames.count()) m_currentState = i;
}

void CViewColors::setColorPath(const CString& path)
{
    if (path == m_colorPath) return;
    m_colorPath = path;
    m_dirty = true;
}

void CViewColors::setColorName(int32_t index, const CString& name)
{
    if (index < 0) return;
    if (index >= m_colorNames.count()) {
        m_colorNames.resize(index + 1);
        if (index >= m_colorNames.count()) return;
        // Growth alone calls for a rebuild: an empty name equals the new entry and returns below,
        // but the cache still lacks its place.
        m_dirty = true;
    }
    if (m_colorNames[index] == name) return;
    m_colorNames[index] = name;
    m_dirty = true;
}

void CViewColors::setRawColor(int32_t index, CColor* color)
{
    if (index < 0) return;
    if (index >= m_rawColors.count()) m_rawColors.resize(index + 1);
    if (index >= m_rawColors.count() || m_rawColors[index] == color) return;
    // The table keeps the bare pointer and does not free the colour.
    m_rawColors[index] = color;
    m_dirty = true;
}

void CViewColors::setSlotPath(int32_t slot, const CString& path)
{
    if (slot < 0) return;
    if (slot >= m_slotPaths.count()) {
        m_slotPaths.resize(slot + 1);
        if (slot >= m_slotPaths.count()) return;
        m_dirty = true;
    }
    if (m_slotPaths[slot] == path) return;
    m_slotPaths[slot] = path;
    m_dirty = true;
}

void CViewColors::setDisabledNames(const CString& name)
{
    if (name == m_disabledName && name == m_disabledTextName) return;
    m_disabledName = name;
    m_disabledTextName = name;
    m_dirty = true;
}

void CViewColors::setGradientPhase(double phase)
{
    if (phase == m_gradientPhase) return;
    m_gradientPhase = phase;
    m_dirty = true;
}

void CViewColors::setPalette(CDynamicPalette* palette)
{
    if (palette == m_palette) return;
    m_palette = palette;
    m_dirty = true;
}

}  // namespace qel
