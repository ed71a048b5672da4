// What a user-interface object implements to follow one parameter registry through the
// interface client: its preset name lists and the presets and banks it was asked for.
// Called on the user-interface thread while the client dispatches a message.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/QelDefs.h"

namespace qel {

class CAudioPreset;
class CAudioPresetBank;
class CError;
class CString;
class CStringArray;

class CParamInterfaceRegistryListener : public CCheckedObject {
public:
    ~CParamInterfaceRegistryListener() override = default;
    // Right after "listen-registry" went out for this listener.
    virtual void onRegistryListen() = 0;
    // The session bank's names and current program, or (factory) the factory bank's and -1.
    virtual void onRegistryUpdate(bool /*factory*/, const CString& /*registryId*/, const CStringArray& /*names*/,
                                  int32_t /*current*/)
    {
    }
    // The preset or bank asked for under `requestId`; valid for the call only.
    virtual CError* onPresetData(int32_t /*requestId*/, const CAudioPreset& /*preset*/) { return nullptr; }
    virtual CError* onBankData(int32_t /*requestId*/, const CAudioPresetBank& /*bank*/) { return nullptr; }
};

}  // namespace qel
