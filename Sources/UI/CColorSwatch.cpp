/*
 * Gathers the entry children's colour names into a map by index, which colorName then reads.
 */
#include "UI/CColorSwatch.h"

namespace qel {

CError* CColorSwatch::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    for (int i = 0; i < childCount(); ++i) {
        const CObject* child = childAt(i);
        // When two entries share an index, the later child's colour replaces the earlier one.
        if (child->getAttrBool("is-color")) m_colorsByIndex[child->getAttrInt("index")] = child->getAttrString("color");
    }
    return nullptr;
}

CString CColorSwatch::colorName(int32_t index) const
{
    auto* node = m_colorsByIndex.find(index);
    return node ? node->value : CString();
}

}  // namespace qel
