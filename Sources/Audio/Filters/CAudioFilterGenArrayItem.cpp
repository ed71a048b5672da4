/*
 * Checks that the owner is a generator array, then resolves the generator and reads the index
 * under which the array's initChilds files this item.
 */
#include "Audio/Filters/CAudioFilterGenArrayItem.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Core/CError.h"

namespace qel {

CError* CAudioFilterGenArrayItem::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    if (!dynamic_cast<CAudioFilterGenArray*>(owner()))
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class parent expected.");
    if (CError* e = findObjectByAttr(&generator, "fltgen", true)) return QEL_PASS(e, getFullName());
    // Not checked here: the array skips items with a negative index.
    index = getAttrInt("index");
    return nullptr;
}

}  // namespace qel
