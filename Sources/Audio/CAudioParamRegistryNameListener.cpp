/*
 * Turns an edit of the preset-name parameter into a rename request: the owning registry's id and a
 * colon are put before the new text and passed to onPresetNameChanged.
 */
#include "Audio/CAudioParamRegistryNameListener.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUpdate.h"

namespace qel {

void CAudioParamRegistryNameListener::onUpdate(const CUpdateInfo* update)
{
    CAudioParamRegistry* registry = owner();
    const auto* change = static_cast<const CAudioParamUpdate*>(update);
    if (!registry || !change->entry || !change->change) return;
    // Changes the registry sent itself stop here; others count only for group 0, the one read
    // below.
    if (update->sender == registry || change->change->group != 0) return;
    if (!registry->getIsMaster()) return;
    // Read under the lock the update carries (the changing scope holds the entry).
    CString fullName = CString::concat(registry->getId(), ":");
    fullName.append(change->entry->getString(0, 0));
    registry->onPresetNameChanged(fullName);
}

}  // namespace qel
