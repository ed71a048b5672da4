// Listener of a shared attribute on its application-data item: every save of the item, the
// attribute's own included, makes the attribute post itself an "update". Runs on the saving
// thread; the owner detaches it in `uninit` and the destructor detaches it as well.
#pragma once

#include "Core/CAppDataListener.h"

namespace qel {

class CSharedAttribute;

class CSharedAttributeListener : public CAppDataListener<CSharedAttribute> {
public:
    explicit CSharedAttributeListener(CSharedAttribute* owner) : CAppDataListener<CSharedAttribute>(owner) {}
    // Waits for a notification in progress, so the owner is never called once it is gone.
    ~CSharedAttributeListener() override { listen(nullptr); }

    void onUpdate(const CUpdateInfo* update) override;
};

}  // namespace qel
