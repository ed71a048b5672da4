// The kind of owned listener an owner attaches to an application-data store for one item:
// it hears every save of that item (record: the saving sender and the item's id). Same
// threads as CUpdateListener: `onUpdate` runs on the saving thread after the store's mutex
// is released, so a listener that must act on another thread posts the work itself.
#pragma once

#include "Core/COwnedUpdateListener.h"

namespace qel {

class CString;

template <typename T>
class CAppDataListener : public COwnedUpdateListener<T> {
public:
    explicit CAppDataListener(T* owner = nullptr) : COwnedUpdateListener<T>(owner) {}

    // Attaches under the item's id (the store's `getItemId` of the name, handed out on
    // first use); the name need not outlive the call. Null detaches.
    void listenItem(CUpdateNotifier* store, const CString& itemName) { this->listen(store, &itemName); }
};

}  // namespace qel
