// What a user-interface object implements to follow one audio parameter through the interface
// client: the description (and the whole-parameter layout) first, then every value change.
// Called on the user-interface thread while the client dispatches a message.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CAudioParamChange;
class CError;
class CInputStream;

class CParamInterfaceParamListener : public CCheckedObject {
public:
    ~CParamInterfaceParamListener() override = default;
    // Reads the has-description flag and, when set, the description from the message.
    virtual CError* onParamInfo(CInputStream& stream) = 0;
    // A change of the parameter's values; valid for the call only.
    virtual void onParamData(const CAudioParamChange& change) = 0;
};

}  // namespace qel
