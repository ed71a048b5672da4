#include "Audio/CAudioVizDataMeter.h"

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CString.h"

namespace qel {

CError* CAudioVizDataMeter::write(COutputStream& stream) const
{
    CError* e = CAudioVizData::write(stream);
    if (!e) e = CAudioStreamIO::writeDouble(stream, value1);
    if (!e) e = CAudioStreamIO::writeDouble(stream, value2);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CAudioVizDataMeter::read(CInputStream& stream)
{
    CError* e = CAudioVizData::read(stream);
    if (!e) e = CAudioStreamIO::readDouble(stream, value1);
    if (!e) e = CAudioStreamIO::readDouble(stream, value2);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

bool CAudioVizDataMeter::copyFrom(const CAudioVizData& source)
{
    CAudioVizData::copyFrom(source);
    if (const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(&source)) {
        value1 = meter->value1;
        value2 = meter->value2;
    }
    return true;
}

}  // namespace qel
