// Update listener embedded as a member of the object that follows a notifier; `owner` is that
// object (not owned), and concrete listeners implement `onUpdate` by calling it. Threads as
// for CUpdateListener: the owner detaches (`listen(nullptr)`) in its `uninit`, before it goes.
#pragma once

#include "Core/CUpdateListener.h"

namespace qel {

template <typename T>
class COwnedUpdateListener : public CUpdateListener {
public:
    explicit COwnedUpdateListener(T* owner = nullptr) : m_owner(owner) {}

    T* owner() const { return m_owner; }
    void setOwner(T* owner) { m_owner = owner; }

protected:
    T* m_owner;
};

}  // namespace qel
