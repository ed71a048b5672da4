/*
 * Copies, writes and reads the text of a string item, passing stream errors up with an empty name,
 * as an item has none.
 */
#include "Audio/CAudioParamDataItemString.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qel {

CAudioParamDataItem* CAudioParamDataItemString::clone() const
{
    CAudioParamDataItemString* copy = new CAudioParamDataItemString;
    // A copy is whole or none.
    if (copy && !copy->text.assign(text)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

CError* CAudioParamDataItemString::save(COutputStream& stream) const
{
    if (CError* e = stream.writeString(text)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioParamDataItemString::load(CInputStream& stream)
{
    if (CError* e = stream.readString(text)) return QEL_PASS(e, CString::empty());
    // Reached only after a good read: " " becomes "", while two blanks or " a" stay as they were.
    if (text.length() == 1 && text.charAt(0) == ' ') text.clear();
    return nullptr;
}

}  // namespace qel
