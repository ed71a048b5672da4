// Names the input channels routed to the selected channel group ("ui:group-label"): keeps its
// "title" equal to the labels of its routing list joined by ", ", or "No active channels",
// and rewrites it whenever the list changes; a child text view shows it. Draws nothing of its
// own. User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CValueList;

class CGroupLabel : public CView {
public:
    static constexpr const char* kNoChannels = "No active channels";

    CGroupLabel() = default;
    ~CGroupLabel() override;

    CError* initChilds() override;
    // Also the handler of "audio-routing-change".
    virtual CError* updateLabel();

    static void registerHandlers(CClassInfo* info);

private:
    CTarget<CValueList*> m_routingList;
};

}  // namespace qel
