// The registry's own listener on its preset-name parameter: a name typed into that parameter
// renames the master registry's current session program. Called on the thread that changed
// the parameter, with that entry's lock held.
#pragma once

#include "Core/COwnedUpdateListener.h"

namespace qel {

class CAudioParamRegistry;

class CAudioParamRegistryNameListener : public COwnedUpdateListener<CAudioParamRegistry> {
public:
    CAudioParamRegistryNameListener() = default;
    ~CAudioParamRegistryNameListener() override { listen(nullptr); }

    void onUpdate(const CUpdateInfo* update) override;
};

}  // namespace qel
