// An editor's in-process client connector ("other:param-interface-client-connector-uni"): finds
// the base connector ("base-connector", in the instance tree the root's "BaseConnectorRootPtr"
// leads to), runs commands on it synchronously and polls its queue from a timer child ("fps",
// "timer-tag"). User-interface thread.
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
    // Told by a base connector that goes before its clients: the client sends and polls nothing
    // from then on instead of reaching freed memory.
    void forgetBase() { m_base = nullptr; }
    CObject* timer() const { return m_timer; }

private:
    CParamInterfaceBaseConnectorUni* m_base = nullptr;
    CObject* m_timer = nullptr;
};

}  // namespace qel
