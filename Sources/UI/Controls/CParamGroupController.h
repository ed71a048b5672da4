// Copies the values of a fixed set of parameters from another channel group into the current
// one, or resets them in the current group, each as one undo step titled from the group names
// ("ui:param-group-controller"). Its children name the bridges, or take over another
// controller's whole set. Not a view. User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"

namespace qel {

class CAudioInterfaceClient;
class CParamBridge;
class CParamGroupSelector;

class CParamGroupController : public CObject {
public:
    CParamGroupController();
    ~CParamGroupController() override;

    CError* initChilds() override;
    void uninit() override;

    // "text": the source group counted from 1, or a list item "label;N".
    virtual CError* onCopyGroupFrom(CAttrMap& params);
    virtual CError* onGroupChange();
    virtual CError* onResetGroup();

    static void registerHandlers(CClassInfo* info);

    int32_t bridgeCount() const { return m_bridges.count(); }
    // The bridge the i-th reference finds now; null when it finds none.
    CParamBridge* bridgeAt(int32_t i) const;

private:
    void addBridge(CObject* owner, const CString& path);
    void releaseBridges();
    // The group's display name on the audio side.
    CString groupName(CAudioInterfaceClient* client, int32_t group) const;

    CArray<CTarget<CParamBridge*>*, 8> m_bridges;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
};

}  // namespace qel
