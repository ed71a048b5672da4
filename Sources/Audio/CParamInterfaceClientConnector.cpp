#include "Audio/CParamInterfaceClientConnector.h"

#include "Audio/CParamInterfaceClient.h"
#include "Core/CMutex.h"

namespace qel {

CParamInterfaceClientConnector::CParamInterfaceClientConnector() { initRecursiveMutex(&m_deliveryMutex); }

CParamInterfaceClientConnector::~CParamInterfaceClientConnector() { pthread_mutex_destroy(&m_deliveryMutex); }

void CParamInterfaceClientConnector::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "process-base-data", CParamInterfaceClientConnector, onProcessBaseData);
}

CError* CParamInterfaceClientConnector::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    listenObject(getFullName(), CString("process-base-data-proxy"), CString("process-base-data"));
    return nullptr;
}

int32_t CParamInterfaceClientConnector::setClient(CParamInterfaceClient* client)
{
    CMutexLock lock(m_deliveryMutex);
    m_client = client;
    return m_clientId;
}

void CParamInterfaceClientConnector::clearClient()
{
    CMutexLock lock(m_deliveryMutex);
    m_client = nullptr;
}

void CParamInterfaceClientConnector::receiveBaseData(CByteBuffer& message)
{
    {
        CSpinLock::CGuard guard(m_batchLock);
        if (!m_pending.push(message)) return;
    }
    if (CError* e = sendEvent(CString("process-base-data-proxy"))) {
        CError::print(e);
        CError::release(e);
    }
}

int CParamInterfaceClientConnector::pendingCount()
{
    CSpinLock::CGuard guard(m_batchLock);
    return m_pending.count();
}

CError* CParamInterfaceClientConnector::onProcessBaseData()
{
    CMessageQueue batch;
    {
        CSpinLock::CGuard guard(m_batchLock);
        batch.swap(m_pending);
    }
    if (batch.isEmpty()) return nullptr;
    CMutexLock lock(m_deliveryMutex);
    if (!m_client)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject No client object defined.");
    // One message that cannot be read or run costs only itself: the ones after it still
    // carry replies and notifications the user interface waits for.
    CError* first = nullptr;
    CByteBuffer message;
    while (batch.pop(message)) {
        CError* e = m_client->dispatchMessage(message);
        if (!e) continue;
        e = QEL_PASS(e, getFullName());
        if (!first) {
            first = e;
        } else {
            CError::print(e);
            CError::release(e);
        }
    }
    return first;
}

}  // namespace qel
