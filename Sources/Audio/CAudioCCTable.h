// The instance's controller-number table ("plugin.cctable"): 128 slots from controller
// numbers to parameter objects, filled from the local application-data item "ccmap" when the
// tree is built. Loaded on the building thread; `tableMutex` guards the rebuild.
#pragma once

#include <pthread.h>

#include "Core/CAppDataListener.h"
#include "Core/CObject.h"

namespace qel {

class CAudioParam;

class CAudioCCTable : public CObject, public CAppDataListener<CObject> {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr int kSlotCount = 128;
    static constexpr const char* kItemName = "ccmap";

    CAudioCCTable();
    ~CAudioCCTable() override;

    CError* initChilds() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }
    // Saves of the item do not reload the table.
    void onUpdate(const CUpdateInfo*) override {}
    // Without effect.
    virtual void onTableChanged() {}

    // Rebuilds the slots from the item; a read error keeps the pairs read before it.
    CError* load();
    CAudioParam* slot(int n);

private:
    pthread_mutex_t m_tableMutex;
    CAudioParam* m_slots[kSlotCount] = {};
};

}  // namespace qel
