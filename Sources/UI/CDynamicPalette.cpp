#include "UI/CDynamicPalette.h"

#include <cstdio>

#include "Core/CConsole.h"

namespace qel {

CDynamicPalette::CDynamicPalette()
{
    CColor::buildRamp(m_fallback, 255, 255, 255);
}

CDynamicPalette::~CDynamicPalette()
{
    for (auto& node : m_colors) delete node.value;
}

CColor* CDynamicPalette::findColor(const CString& name) const
{
    auto* node = m_colors.find(name);
    return node ? &node->value->color : nullptr;
}

CColor* CDynamicPalette::getColor(const CString& name, double)
{
    if (CColor* color = findColor(name)) return color;
    CString narrowName;
    narrowName.toNarrow(name);
    char line[1280];
    const CString& full = getFullName();
    if (full.isEmpty()) {
        std::snprintf(line, sizeof line, "Color not found: '%s'", narrowName.cstr());
    } else {
        CString narrowFull;
        narrowFull.toNarrow(full);
        std::snprintf(line, sizeof line, "Color not found: '%s' // %s", narrowName.cstr(), narrowFull.cstr());
    }
    CConsole::print(line);
    return &m_fallback;
}

void CDynamicPalette::setColor(const CString& name, const CColor& color)
{
    bool inserted = false;
    auto* node = m_colors.findOrInsert(name, &inserted);
    if (!node) return;
    if (inserted) {
        node->value = new CEntry();
        if (!node->value) {
            m_colors.removeAndFree(node);
            return;
        }
    }
    node->value->color = color;
}

}  // namespace qel
