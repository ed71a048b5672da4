#include "UI/CSampleRateMonitor.h"

#include <cstdlib>

#include "Audio/CAudioInterfaceClient.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"

namespace qel {

CSampleRateMonitor::CSampleRateMonitor() = default;

CSampleRateMonitor::~CSampleRateMonitor() { m_client.reset(); }

void CSampleRateMonitor::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "sample-rate-change", CSampleRateMonitor, publish);
}

CError* CSampleRateMonitor::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_hostRate = -1.0;
    m_effectiveRate = -1.0;
    m_client.init(this, CString::empty(), CString("sample-rate-change"), nullptr, CString("interface-client"));
    m_client.required = true;
    m_client.listenEvent(CString("update-sample-rate"), CString("sample-rate-change"));
    if (CError* e = publish()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSampleRateMonitor::publish()
{
    CAudioInterfaceClient* client = m_client.resolve();
    if (!client) return nullptr;
    const double h = client->sampleRate();
    double e = h;
    if (m_quality && m_hostQuality && m_quality->isActive() && m_hostQuality->isActive()) {
        const int64_t q = int64_t(roundHalfAway(m_quality->getValue(0)[0]));
        const int64_t k = int64_t(roundHalfAway(m_hostQuality->getValue(0)[0]));
        const int64_t level = q != 0 && k >= 0 ? q - 1 : std::llabs(k);
        if (level > 0) e = h * double(uint64_t(1) << (level % 32));
    }
    if (!CViewNumbers::differs(h, m_hostRate) && !CViewNumbers::differs(e, m_effectiveRate)) return nullptr;
    m_hostRate = h;
    m_effectiveRate = e;
    if (CError* err = sendEvent(CString("update"))) CError::report(err);
    return nullptr;
}

void CSampleRateMonitor::publishOrLog()
{
    if (CError* e = publish()) CError::report(e);
}

void CSampleRateMonitor::onUIParamRegister(CUIParam* param)
{
    const CString name = param->getShortName();
    if (name == "quality-param")
        m_quality = param;
    else if (name == "host-quality-param")
        m_hostQuality = param;
    publishOrLog();
}

void CSampleRateMonitor::onUIParamActivate(CUIParam*) { publishOrLog(); }

void CSampleRateMonitor::onUIParamDeactivate(CUIParam*) { publishOrLog(); }

CError* CSampleRateMonitor::updateParamState(CUIParam*, int32_t, int32_t)
{
    if (CError* e = publish()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
