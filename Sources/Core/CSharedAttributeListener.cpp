#include "Core/CSharedAttributeListener.h"

#include "Core/CSharedAttribute.h"

namespace qel {

void CSharedAttributeListener::onUpdate(const CUpdateInfo* update)
{
    // The sender is not looked at: the writer reloads like every other follower.
    (void)update;
    if (CSharedAttribute* attribute = owner()) attribute->postUpdate();
}

}  // namespace qel
