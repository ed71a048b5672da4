/*
 * Copies, writes and reads the byte block of a raw item. Stream errors are passed up with an empty
 * name, since an item has none; the entry that loads or saves can add its own.
 */
#include "Audio/CAudioParamDataItemRaw.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qel {

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const
{
    CAudioParamDataItemRaw* copy = new CAudioParamDataItemRaw;
    // A copy is whole or none.
    if (copy && !copy->bytes.assign(bytes)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

CError* CAudioParamDataItemRaw::save(COutputStream& stream) const
{
    if (CError* e = stream.writeBlock(bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioParamDataItemRaw::load(CInputStream& stream)
{
    if (CError* e = stream.readBlock(bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
