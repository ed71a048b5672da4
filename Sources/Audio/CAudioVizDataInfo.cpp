#include "Audio/CAudioVizDataInfo.h"

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qel {

CError* CAudioVizDataInfo::write(COutputStream& stream) const
{
    CError* e = CAudioVizData::write(stream);
    if (!e) e = stream.writeString(text);
    if (!e) e = CAudioStreamIO::writeInt32(stream, value);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CAudioVizDataInfo::read(CInputStream& stream)
{
    CError* e = CAudioVizData::read(stream);
    if (!e) e = stream.readString(text);
    if (!e) e = CAudioStreamIO::readInt32(stream, value);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

bool CAudioVizDataInfo::copyFrom(const CAudioVizData& source)
{
    CAudioVizData::copyFrom(source);
    if (const auto* info = dynamic_cast<const CAudioVizDataInfo*>(&source)) {
        text = info->text;
        value = info->value;
    }
    return true;
}

}  // namespace qel
