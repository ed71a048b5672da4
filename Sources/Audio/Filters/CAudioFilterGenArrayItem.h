// One entry of a generator array ("audio:fltgen-array-item"): the generator its "fltgen" path
// names and the "index" it claims. Resolved when the tree is built; read-only afterwards.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CAudioFilterGen;

class CAudioFilterGenArrayItem : public CObject {
public:
    CAudioFilterGenArrayItem() = default;
    ~CAudioFilterGenArrayItem() override = default;

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }
    CError* init() override;

    CAudioFilterGen* generator = nullptr;  // not owned; may be shared by several arrays
    int32_t index = 0;
};

}  // namespace qel
