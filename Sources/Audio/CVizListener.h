// What a user-interface object implements to be fed visualisation records by the
// visualisation exchange (spectrum views, meter listeners). User-interface thread only.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CAudioVizData;
class CString;

class CVizListener : public CCheckedObject {
public:
    ~CVizListener() override = default;
    // No record arrived for a while, or the audio side dropped what it had.
    virtual void onVizInactive() = 0;
    // The record belongs to the exchange and is destroyed after the call: copy what is kept.
    virtual void onVizData(const CString& name, const CAudioVizData& record) = 0;
};

}  // namespace qel
