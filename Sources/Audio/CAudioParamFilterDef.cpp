/*
 * Reads a filter's source and destination parameter names from its comma-separated attributes and
 * refuses a declaration in which either list comes out empty.
 */
#include "Audio/CAudioParamFilterDef.h"

#include "Core/CError.h"

namespace qel {

void CAudioParamFilterDef::splitNames(const CString& text, CStringArray& out)
{
    text.split(',', out, true, true);
}

CError* CAudioParamFilterDef::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    splitNames(getAttrString("src"), m_sourceNames);
    // Empty pieces are dropped, so "a,,b" gives two names while "," gives none and fails here.
    if (m_sourceNames.count() == 0)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.");
    splitNames(getAttrString("dst"), m_destinationNames);
    if (m_destinationNames.count() == 0)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.");
    return nullptr;
}

}  // namespace qel
