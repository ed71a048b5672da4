#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Core/CError.h"

namespace qel {

CError* CAudioFilterGenArray::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    for (int i = 0; i < childCount(); ++i) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(childAt(i));
        if (!item || item->index < 0) continue;
        if (item->index >= table.count()) {
            table.resize(item->index + 1);  // new entries are null
            if (table.count() <= item->index) continue;  // out of memory: the item stays out
        }
        table[item->index] = item;  // a later item with the same index wins
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getGen(int32_t n) const
{
    if (n < 0 || n >= table.count() || !table[n]) return nullptr;
    return table[n]->generator;
}

}  // namespace qel
