/*
 * Maps a type code to its concrete item class and gives the caller a heap object to own.
 */
#include "Audio/CAudioParamDataItem.h"

#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/CAudioParamDataItemString.h"

namespace qel {

CAudioParamDataItem* CAudioParamDataItem::create(int32_t type)
{
    if (type == kTypeString) return new CAudioParamDataItemString;
    if (type == kTypeRaw) return new CAudioParamDataItemRaw;
    return nullptr;
}

}  // namespace qel
