#include "Other/CParamInterfaceClientConnectorUni.h"

#include "Core/CMemoryReader.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"

namespace qel {

void CParamInterfaceClientConnectorUni::registerHandlers(CClassInfo* info)
{
    CParamInterfaceClientConnector::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "fps", CParamInterfaceClientConnectorUni, attrFps);
    QEL_EVENT_HANDLER(info, "timer", CParamInterfaceClientConnectorUni, onTimer);
}

CError* CParamInterfaceClientConnectorUni::init()
{
    if (CError* e = CParamInterfaceClientConnector::init()) return QEL_PASS(e, getFullName());
    // The editor hands its tree the address of its reference to the instance's root.
    CObject* searchRoot = root() ? root() : this;
    if (CAttrValue* pointer = searchRoot->findAttr("BaseConnectorRootPtr")) {
        if (pointer->type() == CAttrValue::kPointer) {
            auto** instanceRoot = static_cast<CObject**>(pointer->getPtr());
            if (instanceRoot && *instanceRoot) searchRoot = *instanceRoot;
        }
    }
    CParamInterfaceBaseConnectorUni* base = nullptr;
    if (CError* e = searchRoot->findObjectChecked(&base, getAttrString("base-connector")))
        return QEL_PASS(e, getFullName());
    const int32_t id = base->addClient(this);
    if (id < 0)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CParamInterfaceClientConnectorUni_init_NoClientId No client id left in '%1'.",
                         base->getFullName());
    m_base = base;
    m_clientId = id;
    return nullptr;
}

void CParamInterfaceClientConnectorUni::detach()
{
    if (m_base) m_base->removeClient(m_clientId);
    m_base = nullptr;
    CParamInterfaceClientConnector::detach();
}

bool CParamInterfaceClientConnectorUni::send(const CByteBuffer& message)
{
    if (!m_base) return false;
    CMemoryReader reader(message.data(), message.length());
    CError* e = m_base->processClientData(reader);
    if (!e) return true;
    CError::release(e);
    return false;
}

CError* CParamInterfaceClientConnectorUni::poll()
{
    if (!m_base) return nullptr;
    CByteBuffer message;
    while (m_base->popClientMessage(m_clientId, message)) receiveBaseData(message);
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::attrFps(CAttrValue& value)
{
    const double fps = value.getDouble();
    if (m_timer) {
        if (CError* e = m_timer->setAttrDouble(CString("fps"), fps)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CAttrMap creation;
    creation.setDouble("fps", fps);
    CObject* timer = nullptr;
    CError* e = createChild(&timer, getAttrString("timer-tag"), CString("timer"), false, &creation, nullptr);
    if (e) {
        if (timer) timer->release();
        return QEL_PASS(e, getFullName());
    }
    m_timer = timer;
    listenObject(m_timer->getFullName(), CString("tick"), CString("timer"));
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onTimer() { return poll(); }

}  // namespace qel
