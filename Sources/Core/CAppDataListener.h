// The kind of owned listener an owner attaches to an application-data store, keyed by an item
// name. Same threads as CUpdateListener. Only the notifier side exists yet: any notifier whose
// `getUpdateKey` takes the address of an item name (as the stores will) can be listened to.
#pragma once

#include "Core/COwnedUpdateListener.h"

namespace qel {

class CString;

template <typename T>
class CAppDataListener : public COwnedUpdateListener<T> {
public:
    explicit CAppDataListener(T* owner = nullptr) : COwnedUpdateListener<T>(owner) {}

    // The store turns the name into the item's id while attaching; the name need not outlive
    // the call.
    void listenItem(CUpdateNotifier* store, const CString& itemName) { this->listen(store, &itemName); }
};

}  // namespace qel
