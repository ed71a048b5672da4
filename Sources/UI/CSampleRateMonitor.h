// The host's sample rate and the effective processing rate, the host rate times the
// oversampling of the quality setting ("ui:sample-rate-monitor"): follows the interface client
// and the UI parameters "quality-param" and "host-quality-param", and fires "update" when
// either number changes. User-interface thread only.
#pragma once

#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CAudioInterfaceClient;

class CSampleRateMonitor : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    CSampleRateMonitor();
    ~CSampleRateMonitor() override;

    CError* init() override;
    static void registerHandlers(CClassInfo* info);

    // Computes both rates and fires "update" when one changed ("sample-rate-change").
    virtual CError* publish();
    void onUIParamRegister(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;

    double hostRate() const { return m_hostRate; }
    double effectiveRate() const { return m_effectiveRate; }

private:
    void publishOrLog();

    CTarget<CAudioInterfaceClient*> m_client;
    CUIParam* m_quality = nullptr;
    CUIParam* m_hostQuality = nullptr;
    double m_hostRate = -1.0;
    double m_effectiveRate = -1.0;
};

}  // namespace qel
