// A dynamic list in the object tree: the base of every concrete list, which tells its
// consumers of new content with "dynamic-list-updated". User-interface thread only.
#pragma once

#include "Core/CObject.h"
#include "UI/CDynList.h"

namespace qel {

class CDynListObject : public CObject, public CDynList {
public:
    using CObject::operator new;
    using CObject::operator delete;

    CDynListObject() = default;
    ~CDynListObject() override = default;

    // Forgets every cached slot, then fires "dynamic-list-updated".
    CError* notifyListUpdated();
};

}  // namespace qel
