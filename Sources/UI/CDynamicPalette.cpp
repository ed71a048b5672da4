#include "UI/CDynamicPalette.h"

#include <cstdio>

#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CNumberFormat.h"
#include "Core/CStringArray.h"
#include "UI/CDynList.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CValueList.h"

namespace qel {

CDynamicPalette::CDynamicPalette() = default;

CDynamicPalette::~CDynamicPalette()
{
    for (auto& node : m_colorData) delete node.value;
    for (auto& node : m_fixedColors) delete node.value;
}

// ---- Lookup ---------------------------------------------------------------------------------

CColor* CDynamicPalette::neverBuilt(CColor* color)
{
    // A colour asked for before any build draws a neutral grey rather than white.
    if (color && !color->shades()) CColor::buildFlat(*color, 64, 64, 64);
    return color;
}

CColor* CDynamicPalette::findColor(const CString& name, double t)
{
    if (auto* node = m_colorsByName.find(name)) {
        if (CColor* c = node->value->getGradientColor(t)) return neverBuilt(c);
    } else if (auto* hover = m_colorsByHoverName.find(name)) {
        if (CColor* c = hover->value->getHoverColor(t)) return neverBuilt(c);
    } else if (auto* fixed = m_fixedColors.find(name)) {
        return &fixed->value->color;
    }
    return nullptr;
}

CColor* CDynamicPalette::getColor(const CString& name, double t)
{
    if (CColor* c = findColor(name, t)) return c;
    logNotFound(name);
    return &m_fallbackColor;
}

void CDynamicPalette::logNotFound(const CString& name) const
{
    CString line("Color not found: '");
    line.append(name);
    line.appendChar('\'');
    CConsole::printNamed(line, getFullName());
}

void CDynamicPalette::setColor(const CString& name, const CColor& color)
{
    bool inserted = false;
    auto* node = m_fixedColors.findOrInsert(name, &inserted);
    if (!node) return;
    if (inserted) {
        node->value = new CFixedColor();
        if (!node->value) {
            m_fixedColors.removeAndFree(node);
            return;
        }
    }
    node->value->color = color;
}

// ---- Colours --------------------------------------------------------------------------------

CDynamicColorData* CDynamicPalette::getColorData(const CString& name, int32_t count, bool hoverable)
{
    bool inserted = false;
    auto* node = m_colorData.findOrInsert(name, &inserted);
    if (!node) return nullptr;
    if (inserted) node->value = nullptr;
    CDynamicColorData* record = node->value;
    if (record && record->count() == count && (record->hoverColor() != nullptr) == hoverable) return record;
    auto* fresh = new CDynamicColorData(count, hoverable);
    if (!fresh || !fresh->isComplete()) {
        delete fresh;
        return nullptr;
    }
    delete record;
    node->value = fresh;
    return fresh;
}

void CDynamicPalette::registerColor(CDynamicColor* color, const CString& name, const CString& hoverName)
{
    if (auto* node = m_colorsByName.findOrInsert(name)) node->value = color;
    if (!hoverName.isEmpty())
        if (auto* node = m_colorsByHoverName.findOrInsert(hoverName)) node->value = color;
}

CError* CDynamicPalette::onColorChanged()
{
    m_isCacheDirty = true;
    if (m_isApplyingParam || state() < kBuilt) return nullptr;
    if (CError* e = storePaletteParam()) return QEL_PASS(e, getFullName());
    if (CError* e = sendEvent("dynamic-palette-updated")) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CDynamicPalette::buildColorList()
{
    CValueList* list = nullptr;
    if (CError* e = findObjectByAttr(&list, "color-list", true)) return QEL_PASS(e, getFullName());
    CStringArray items;
    for (int i = 0; i < childCount(); ++i) {
        CObject* child = childAt(i);
        if (auto* color = dynamic_cast<CDynamicColor*>(child)) {
            if (!color->isEditable()) continue;
            CString item("[IMG=is.button#Color:");
            item.append(color->shortName);
            item.appendCStr("] ");
            item.append(child->getAttrString("title"));
            item.appendChar(';');
            item.append(color->shortName);
            items.add(item);
        } else if (child->tag().equalsCStr("core:object") && !child->getAttrString("title").isEmpty()) {
            CString heading("[IMG=is.button#Color:Invisible] [B]");
            heading.append(child->getAttrString("title"));
            heading.appendCStr("[/B][IMG=is.button#IconCMD:Invisible]");
            items.add(CDynList::markNotAvailable(heading));
        }
    }
    if (CError* e = list->setValues(items)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Lifecycle ------------------------------------------------------------------------------

void CDynamicPalette::logInitTime(int step, double seconds) const
{
    char line[160];
    CNumberFormat::print(line, sizeof line, "Dynamic palette init time %d: %.4f s @ %.4f s", step, seconds,
                         CApplication::secondsSinceLoad());
    CConsole::printNamed(CString(line), getFullName());
}

CError* CDynamicPalette::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    const double start = CApplication::secondsSinceLoad();
    m_isCacheDirty = false;
    m_isApplyingParam = false;
    if (CError* e = readCache()) return QEL_PASS(e, getFullName());
    m_paletteParamSlot = addUIParam(".ui-param-palette", true);
    logInitTime(1, CApplication::secondsSinceLoad() - start);
    CColor::buildGradient(m_fallbackColor, 69, 69, 69, 0.5, 1.0, 0.0);
    return nullptr;
}

CError* CDynamicPalette::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    const double start = CApplication::secondsSinceLoad();
    if (CError* e = applyPaletteParam()) return QEL_PASS(e, getFullName());
    if (CError* e = buildColorList()) return QEL_PASS(e, getFullName());
    logInitTime(2, CApplication::secondsSinceLoad() - start);
    return nullptr;
}

CError* CDynamicPalette::onIndexedUIParamUpdate(const CUpdate& update)
{
    if (state() < kBuilt) return nullptr;
    if (update.slot == m_paletteParamSlot)
        if (CError* e = applyPaletteParam()) return QEL_PASS(e, getFullName());
    if (CError* e = sendEvent("palette-updated-from-param")) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CDynamicPalette::detach()
{
    writeCache();
    CObject::detach();
}

}  // namespace qel
