/*
 * Turns the attributes of a parameter slot declaration into plain fields, and refuses it with an
 * error if the parameter name is empty or the index is negative.
 */
#include "Audio/CAudioParamAllocDef.h"

#include "Core/CError.h"

namespace qel {

CError* CAudioParamAllocDef::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    const CString& name = paramName();
    if (name.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamAllocDef_init_InvalidName Invalid parameter name specified.");
    index = getAttrInt("index");
    if (index < 0)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' index '%2' specified.", name,
                         CString::fromInt(index));
    // Read after both checks, so a refused declaration leaves these three flags as they were.
    useAllGroups = getAttrBool("use-all-groups");
    useAllElements = getAttrBool("use-all-elements");
    isSmoothUpdate = getAttrBool("is-smooth-update");
    return nullptr;
}

}  // namespace qel
