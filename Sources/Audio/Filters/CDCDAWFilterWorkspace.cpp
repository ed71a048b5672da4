#include "Audio/Filters/CDCDAWFilterWorkspace.h"

#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/Filters/CDCDAWBiquad.h"
#include "Audio/Filters/CDCDAWOpTable.h"

namespace qel {

CDCDAWFilterWorkspace* CDCDAWFilterWorkspace::getFilterWorkspace(CBlockBufferPoolSet* set)
{
    if (!set) return nullptr;
    const int32_t key = CDCDAWContextWorkspace::kFilterWorkspaceKey;
    if (auto* found = dynamic_cast<CDCDAWFilterWorkspace*>(set->findWorkspace(key))) return found;
    auto* workspace = new CDCDAWFilterWorkspace(set);
    if (!workspace) return nullptr;
    set->setWorkspace(key, workspace);
    return dynamic_cast<CDCDAWFilterWorkspace*>(set->findWorkspace(key));
}

const CDCDAWFilterOps* CDCDAWFilterWorkspace::biquadOps()
{
    bool inserted = false;
    auto* node = opsByKind.findOrInsert(kBiquadKind, &inserted);
    if (!node) return nullptr;
    if (inserted)
        node->value = CDCDAWFilterOps{CDCDAWOpTable::biquadInit(), CDCDAWOpTable::biquadUpdate(),
                                      CDCDAWOpTable::biquadProcess(), CDCDAWBiquadState::kStateSize};
    return &node->value;
}

}  // namespace qel
