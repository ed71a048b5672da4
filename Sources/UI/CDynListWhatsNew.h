// The change log of the shared definitions as a dynamic list ("ui:dynlist-whats-new"): per
// "whatsnew*" entry of the shared root a bold heading with version and date, then one bulleted
// item per change note, entries apart by a rule. Rebuilt on every request. UI thread only.
#pragma once

#include "UI/CDynListObject.h"

namespace qel {

class CDynListWhatsNew : public CDynListObject {
public:
    CDynListWhatsNew() = default;
    ~CDynListWhatsNew() override = default;

    // Replaces `texts` rather than appending to them.
    void getItems(int32_t listId, CStringArray& texts) override;
};

}  // namespace qel
