// Receiver of host notifications: told that a host-visible parameter changed on the plug-in
// side. Implemented by the plug-in shell; called by whichever thread ends the last open
// parameter update, outside every parameter lock (the audio thread included).
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CAudioExtParamHostBridge {
public:
    virtual ~CAudioExtParamHostBridge() = default;
    virtual void onExtParamChanged(int32_t hostIndex, double normalized) = 0;
};

}  // namespace qel
