#include "Audio/CAudioInterfaceBase.h"

#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CCommandMessage.h"
#include "Audio/CParamInterfaceBaseConnector.h"
#include "Core/CMutex.h"

namespace qel {

CAudioInterfaceBase::CAudioInterfaceBase() = default;

CAudioInterfaceBase::~CAudioInterfaceBase()
{
    delete m_exportSlotNameListener;
    m_vizListeners.clear();
}

void CAudioInterfaceBase::registerHandlers(CClassInfo* info)
{
    CParamInterfaceBase::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "listen-viz", CAudioInterfaceBase, onListenViz);
    QEL_EVENT_HANDLER(info, "unlisten-viz", CAudioInterfaceBase, onUnlistenViz);
    QEL_EVENT_HANDLER(info, "request-viz-data", CAudioInterfaceBase, onRequestVizData);
    QEL_EVENT_HANDLER(info, "request-export-slot-names", CAudioInterfaceBase, onRequestExportSlotNames);
    QEL_EVENT_HANDLER(info, "request-internal-channel-count", CAudioInterfaceBase, onRequestInternalChannelCount);
    QEL_EVENT_HANDLER(info, "request-group-count", CAudioInterfaceBase, onRequestGroupCount);
    QEL_EVENT_HANDLER(info, "request-io-channel-counts", CAudioInterfaceBase, onRequestIOChannelCounts);
    QEL_EVENT_HANDLER(info, "request-sample-rate", CAudioInterfaceBase, onRequestSampleRate);
    QEL_EVENT_HANDLER(info, "import-channel-labels", CAudioInterfaceBase, onImportChannelLabels);
}

CError* CAudioInterfaceBase::init()
{
    if (CError* e = CParamInterfaceBase::init()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectByAttr(&m_vizCollector, "viz-collector", true)) return QEL_PASS(e, getFullName());
    delete m_exportSlotNameListener;
    m_exportSlotNameListener = new CExportSlotNameListener(this);
    if (m_exportSlotNameListener) m_exportSlotNameListener->listen(m_vizCollector, nullptr);
    return nullptr;
}

void CAudioInterfaceBase::uninit()
{
    if (m_exportSlotNameListener) m_exportSlotNameListener->listen(nullptr);
    {
        CMutexLock lock(mutex);
        for (auto& node : m_vizListeners) announceRemoval(node.value);
    }
    CParamInterfaceBase::uninit();
}

int CAudioInterfaceBase::vizListenerCount()
{
    CMutexLock lock(mutex);
    return m_vizListeners.count();
}

// ---- Edit gestures ------------------------------------------------------------------------------

void CAudioInterfaceBase::beginParamEdit(CAudioParamEntry* entry, int32_t group, int32_t element)
{
    if (m_provider) m_provider->beginEditByIndex(entry, group, element);
}

void CAudioInterfaceBase::endParamEdit(CAudioParamEntry* entry, int32_t group, int32_t element)
{
    if (m_provider) m_provider->endEditByIndex(entry, group, element);
}

// ---- Senders ----------------------------------------------------------------------------------

void CAudioInterfaceBase::sendClearClient()
{
    CCommandMessage m("clear-client");
    QEL_SEND_MESSAGE(-1, m);
}

void CAudioInterfaceBase::sendStartViz(int32_t clientId)
{
    CCommandMessage m("start-viz");
    QEL_SEND_MESSAGE(clientId, m);
}

void CAudioInterfaceBase::sendStopViz(int32_t clientId)
{
    CCommandMessage m("stop-viz");
    QEL_SEND_MESSAGE(clientId, m);
}

void CAudioInterfaceBase::sendInternalChannelCount(int32_t clientId)
{
    CCommandMessage m("update-internal-channel-count");
    m.int32(m_provider ? m_provider->getInternalChannelCount() : 1);
    QEL_SEND_MESSAGE(clientId, m);
}

void CAudioInterfaceBase::sendGroupCount(int32_t clientId)
{
    CCommandMessage m("update-group-count");
    m.int32(m_provider ? m_provider->getGroupCount() : 1);
    QEL_SEND_MESSAGE(clientId, m);
}

void CAudioInterfaceBase::sendIOChannelCounts(int32_t clientId)
{
    CCommandMessage m("update-io-channel-counts");
    if (m_provider) {
        const int32_t inputs = m_provider->getInputChannelCount();
        const int32_t outputs = m_provider->getOutputChannelCount();
        m.int32(inputs).int32(outputs).int32(m_provider->getSidechainChannelCount());
    } else {
        m.int32(1).int32(1).int32(0);
    }
    QEL_SEND_MESSAGE(clientId, m);
}

void CAudioInterfaceBase::sendSampleRate(int32_t clientId)
{
    CMutexLock lock(messageMutex());
    CCommandMessage m("update-sample-rate");
    m.int32(++m_sampleRateCounter).dbl(m_provider ? m_provider->getSampleRate() : 44100.0);
    QEL_SEND_MESSAGE(clientId, m);
}

void CAudioInterfaceBase::sendExportSlotNames(int32_t clientId)
{
    if (!m_vizCollector) return;
    CCommandMessage m("export-slot-names");
    m.fail(m_vizCollector->writeExportSlotNames(m.stream()));
    QEL_SEND_MESSAGE(clientId, m);
}

// ---- Commands ---------------------------------------------------------------------------------

CError* CAudioInterfaceBase::readClientId(int32_t* clientId)
{
    if (CError* e = CAudioStreamIO::readInt32(reader(), *clientId)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CAudioInterfaceBase::announceRemoval(const CVizListenerRecord& record)
{
    if (!m_vizCollector) return;
    if (record.slot == -1) {
        if (record.entry) m_vizCollector->removeOwnListener(record.entry);
    } else {
        m_vizCollector->removeSlotListener(record.slot, record.name);
    }
}

CError* CAudioInterfaceBase::onListenViz()
{
    int32_t slot = 0, id = 0;
    CString name;
    CError* e = CAudioStreamIO::readInt32(reader(), slot);
    if (!e) e = reader().readString(name);
    if (!e) e = CAudioStreamIO::readInt32(reader(), id);
    if (e) return QEL_PASS(e, getFullName());
    if (!m_vizCollector) return nullptr;

    CMutexLock lock(mutex);
    if (m_vizListeners.find(id)) return nullptr;
    CVizListenerRecord record;
    record.slot = slot;
    if (slot == -1) {
        // Made now if no module has registered the name yet: one that does later feeds it.
        record.entry = m_vizCollector->getVizEntry(name);
        if (!record.entry) return nullptr;
        m_vizCollector->addOwnListener(record.entry);
    } else {
        // The collector refuses a slot outside the export slot table; nothing is kept then.
        if (!m_vizCollector->addSlotListener(slot, name)) return nullptr;
        record.name = name;
    }
    auto* node = m_vizListeners.findOrInsert(id);
    if (!node) {
        announceRemoval(record);
        return nullptr;
    }
    node->value = record;
    return nullptr;
}

CError* CAudioInterfaceBase::onUnlistenViz()
{
    int32_t id = 0;
    if (CError* e = CAudioStreamIO::readInt32(reader(), id)) return QEL_PASS(e, getFullName());
    CMutexLock lock(mutex);
    auto* node = m_vizListeners.find(id);
    if (!node) return nullptr;
    announceRemoval(node->value);
    m_vizListeners.removeAndFree(node);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestVizData()
{
    int32_t clientId = 0;
    double frameRate = 0.0;
    CError* e = CAudioStreamIO::readInt32(reader(), clientId);
    if (!e) e = CAudioStreamIO::readDouble(reader(), frameRate);
    if (e) return QEL_PASS(e, getFullName());
    if (!m_vizCollector) return nullptr;
    CCommandMessage m("viz-data");
    m.fail(m_vizCollector->writeVizData(m.stream(), frameRate));
    QEL_SEND_MESSAGE(clientId, m);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestExportSlotNames()
{
    int32_t clientId = 0;
    if (CError* e = readClientId(&clientId)) return e;
    sendExportSlotNames(clientId);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestInternalChannelCount()
{
    int32_t clientId = 0;
    if (CError* e = readClientId(&clientId)) return e;
    sendInternalChannelCount(clientId);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestGroupCount()
{
    int32_t clientId = 0;
    if (CError* e = readClientId(&clientId)) return e;
    sendGroupCount(clientId);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestIOChannelCounts()
{
    int32_t clientId = 0;
    if (CError* e = readClientId(&clientId)) return e;
    sendIOChannelCounts(clientId);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestSampleRate()
{
    int32_t clientId = 0;
    if (CError* e = readClientId(&clientId)) return e;
    sendSampleRate(clientId);
    return nullptr;
}

CError* CAudioInterfaceBase::onImportChannelLabels()
{
    if (m_provider) m_provider->importChannelLabels();
    return nullptr;
}

}  // namespace qel
