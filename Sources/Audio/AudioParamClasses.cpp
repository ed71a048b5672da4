#include "Audio/AudioParamClasses.h"

#include <mutex>

#include "Audio/CAudioParamDef.h"
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"

namespace qel {

namespace {

const CCreatorTableEntry kAudioParamClasses[] = {
    {"audio:param", QEL_CREATOR(CAudioParamDef), CAudioParamDef::registerHandlers},
    {"audio:cvt-bw", QEL_CREATOR(CAudioParamConverterBW), CAudioParamConverter::registerHandlers},
    {"audio:cvt-enum", QEL_CREATOR(CAudioParamConverterEnum), CAudioParamConverterEnum::registerHandlers},
    {"audio:cvt-freq", QEL_CREATOR(CAudioParamConverterFreq), CAudioParamConverter::registerHandlers},
    {"audio:cvt-gain", QEL_CREATOR(CAudioParamConverterGain), CAudioParamConverter::registerHandlers},
    {"audio:cvt-percent", QEL_CREATOR(CAudioParamConverterPercent), CAudioParamConverter::registerHandlers},
    {"audio:cvt-real", QEL_CREATOR(CAudioParamConverterReal), CAudioParamConverter::registerHandlers},
    {"audio:cvt-text", QEL_CREATOR(CAudioParamConverterText), CAudioParamConverter::registerHandlers},
    {"audio:cvt-time", QEL_CREATOR(CAudioParamConverterTime), CAudioParamConverter::registerHandlers},
    {"", nullptr, nullptr},
};

}  // namespace

CError* bindAudioParamClasses()
{
    static std::once_flag once;
    CError* error = nullptr;
    std::call_once(once, [&error] {
        for (const CCreatorTableEntry* entry = kAudioParamClasses; entry->creator && !error; ++entry)
            error = CCreatorTables::bind(entry->key, entry->creator, entry->registration);
    });
    return error;
}

}  // namespace qel
