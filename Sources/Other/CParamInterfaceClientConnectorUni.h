// The in-process client connector of an editor tree ("interface-client-connector",
// "other:param-interface-client-connector-uni"): registers with the instance's base connector
// (attribute "base-connector", looked up in the instance tree that the root's
// "BaseConnectorRootPtr" leads to, else in its own tree), runs commands on it synchronously
// and polls this client's queue from a timer child ("timer-tag", "fps"). User-interface thread.
#pragma once

#include "Audio/CParamInterfaceClientConnector.h"

namespace qel {

class CParamInterfaceBaseConnectorUni;

class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector {
public:
    CParamInterfaceClientConnectorUni() = default;
    ~CParamInterfaceClientConnectorUni() override = default;

    CError* init() override;
    void detach() override;
    static void registerHandlers(CClassInfo* info);

    bool send(const CByteBuffer& message) override;
    CError* poll() override;

    CError* attrFps(CAttrValue& value);
    CError* onTimer();

    CParamInterfaceBaseConnectorUni* baseConnector() const { return m_base; }
    CObject* timer() const { return m_timer; }

private:
    CParamInterfaceBaseConnectorUni* m_base = nullptr;
    CObject* m_timer = nullptr;
};

}  // namespace qel
