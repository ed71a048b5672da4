#include "Audio/CAudioVizDataLoudness.h"

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CString.h"

namespace qel {

CError* CAudioVizDataLoudness::write(COutputStream& stream) const
{
    CError* e = CAudioVizDataMeter::write(stream);
    for (const double v : {maxMomentary, maxShortTerm, channelIntegrated, channelMaxMomentary, channelMaxShortTerm,
                           programmeUntil, programmeLevel, coversProgramme ? 1.0 : 0.0})
        if (!e) e = CAudioStreamIO::writeDouble(stream, v);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CAudioVizDataLoudness::read(CInputStream& stream)
{
    CError* e = CAudioVizDataMeter::read(stream);
    double covers = 0.0;
    for (double* v : {&maxMomentary, &maxShortTerm, &channelIntegrated, &channelMaxMomentary, &channelMaxShortTerm,
                      &programmeUntil, &programmeLevel, &covers})
        if (!e) e = CAudioStreamIO::readDouble(stream, *v);
    coversProgramme = covers >= 0.5;
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

bool CAudioVizDataLoudness::copyFrom(const CAudioVizData& source)
{
    CAudioVizDataMeter::copyFrom(source);
    if (const auto* loudness = dynamic_cast<const CAudioVizDataLoudness*>(&source)) {
        maxMomentary = loudness->maxMomentary;
        maxShortTerm = loudness->maxShortTerm;
        channelIntegrated = loudness->channelIntegrated;
        channelMaxMomentary = loudness->channelMaxMomentary;
        channelMaxShortTerm = loudness->channelMaxShortTerm;
        programmeUntil = loudness->programmeUntil;
        programmeLevel = loudness->programmeLevel;
        coversProgramme = loudness->coversProgramme;
    }
    return true;
}

}  // namespace qel
