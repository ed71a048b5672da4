// Definition of "audio:modSpectrum" processes: everything but the process class is the base's.
// Built on the loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"
#include "Audio/Processes/CModSpectrum.h"

namespace qel {

class CModSpectrumDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override { return new CModSpectrum(); }
};

}  // namespace qel
