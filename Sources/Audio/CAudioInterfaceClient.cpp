/*
 * Sends the editor's requests as command messages and takes the answers in through handlers bound
 * to command names. A count or sample rate is stored in its field first and then announced by an
 * event of the same name, so whoever handles the event already reads the new value. Visualisation
 * messages go straight on to the exchange object and leave no state here. Group names come by
 * another path: a parameter listener fills a description and a value store, and getGroupName turns
 * them into text on demand.
 */
#include "Audio/CAudioInterfaceClient.h"

#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CCommandMessage.h"
#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

CAudioInterfaceClient::CAudioInterfaceClient() : m_groupNamesListener(this) {}

CAudioInterfaceClient::~CAudioInterfaceClient()
{
    m_groupNames.clear();
    m_groupNamesInfo.reset();
    m_vizListeners.clear();
}

void CAudioInterfaceClient::registerHandlers(CClassInfo* info)
{
    CParamInterfaceClient::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "start-viz", CAudioInterfaceClient, onStartViz);
    QEL_EVENT_HANDLER(info, "stop-viz", CAudioInterfaceClient, onStopViz);
    QEL_EVENT_HANDLER(info, "clear-client", CAudioInterfaceClient, onClearClient);
    QEL_EVENT_HANDLER(info, "update-internal-channel-count", CAudioInterfaceClient, onUpdateInternalChannelCount);
    QEL_EVENT_HANDLER(info, "update-group-count", CAudioInterfaceClient, onUpdateGroupCount);
    QEL_EVENT_HANDLER(info, "update-io-channel-counts", CAudioInterfaceClient, onUpdateIOChannelCounts);
    QEL_EVENT_HANDLER(info, "update-sample-rate", CAudioInterfaceClient, onUpdateSampleRate);
    QEL_EVENT_HANDLER(info, "viz-data", CAudioInterfaceClient, onVizData);
    QEL_EVENT_HANDLER(info, "export-slot-names", CAudioInterfaceClient, onExportSlotNames);
    QEL_EVENT_HANDLER(info, "import-channel-labels", CAudioInterfaceClient, importChannelLabels);
}

CError* CAudioInterfaceClient::init()
{
    if (CError* e = CParamInterfaceClient::init()) return QEL_PASS(e, getFullName());
    // The getters answer with these values until the replies to the four requests below overwrite
    // them.
    m_internalChannels = 2;
    m_groupCount = 2;
    m_inputChannels = 2;
    m_outputChannels = 2;
    m_sidechainChannels = 0;
    m_sampleRate = 44100.0;
    requestInternalChannelCount();
    requestGroupCount();
    requestIOChannelCounts();
    requestSampleRate();
    const CString& groupNamesParam = getAttrString("group-names-param");
    // The attribute is optional: without it nothing is listened to, no description arrives, and
    // getGroupName keeps answering with plain numbers.
    if (!groupNamesParam.isEmpty()) listenParam(groupNamesParam, &m_groupNamesListener);
    return nullptr;
}

void CAudioInterfaceClient::uninit()
{
    // Withdraws every visualisation listener still in the map, by the id that listenViz gave it,
    // before the base class shuts down.
    for (const auto& node : m_vizListeners) {
        CCommandMessage m("unlisten-viz");
        m.int32(node.key);
        QEL_SEND_COMMAND(m);
    }
    CParamInterfaceClient::uninit();
}

// ---- Requests -----------------------------------------------------------------------------------

void CAudioInterfaceClient::sendClientRequest(const char* command)
{
    CCommandMessage m(command);
    m.int32(clientId());
    QEL_SEND_COMMAND(m);
}

void CAudioInterfaceClient::requestInternalChannelCount() { sendClientRequest("request-internal-channel-count"); }

void CAudioInterfaceClient::requestGroupCount() { sendClientRequest("request-group-count"); }

void CAudioInterfaceClient::requestIOChannelCounts() { sendClientRequest("request-io-channel-counts"); }

void CAudioInterfaceClient::requestSampleRate() { sendClientRequest("request-sample-rate"); }

void CAudioInterfaceClient::requestExportSlotNames() { sendClientRequest("request-export-slot-names"); }

void CAudioInterfaceClient::requestVizData(double frameRate)
{
    // The payload order is part of the protocol: client id first, as in the other requests, then
    // the frame rate.
    CCommandMessage m("request-viz-data");
    m.int32(clientId()).dbl(frameRate);
    QEL_SEND_COMMAND(m);
}

// Picks an id with the counter and the map of current listeners, records slot and name under it,
// then sends slot, name and id in that order. The id is returned at once, without waiting for an
// answer, and is what "unlisten-viz" later names.
int32_t CAudioInterfaceClient::listenViz(int32_t slot, const CString& name)
{
    const int32_t id = nextId(m_vizCounter, m_vizListeners);
    CVizListenerRecord& record = m_vizListeners[id];
    record.slot = slot;
    record.name = name;
    CCommandMessage m("listen-viz");
    m.int32(slot).str(name).int32(id);
    QEL_SEND_COMMAND(m);
    return id;
}

void CAudioInterfaceClient::unlistenViz(int32_t listenerId) { unlistenWith(m_vizListeners, "unlisten-viz", listenerId); }

CError* CAudioInterfaceClient::importChannelLabels()
{
    CCommandMessage m("import-channel-labels");
    QEL_SEND_COMMAND(m);
    return nullptr;
}

// ---- Group names --------------------------------------------------------------------------------

CString CAudioInterfaceClient::getGroupName(int32_t group) const
{
    // The names are the elements of group 0 of one parameter, so a channel group's number serves
    // as an element index here.
    const CAudioParamInfo* info = m_groupNamesInfo.get();
    CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    if (!converter) return CString::fromInt(group + 1);
    // A value indexes the data table of the store it comes from: the current values', or
    // the defaults' own table for a group the values do not reach.
    const CAudioParamStorage* from = &m_groupNames;
    if (!(m_groupNames.hasLayout && m_groupNames.groupCount > 0 && group >= 0 && group < m_groupNames.elementCount(0)))
        from = &info->defaultValues;
    // With 2 current values and 4 defaults, group 1 reads current value 1, group 3 reads default
    // 3, and group 9 or -1 falls back to default 0.
    const int32_t index = group >= 0 && group < from->elementCount(0) ? group : 0;
    return converter->valueToText(*info, 0, &from->data, CAudioParamConverter::kTextNormal, from->value(0, index));
}

// The message starts with a flag. Zero means there is no description: both the old one and its
// values are dropped, which puts getGroupName back to numbers. Otherwise the description follows
// in the same stream.
CError* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInputStream& stream)
{
    int32_t hasInfo = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, hasInfo)) return QEL_PASS(e, m_owner->getFullName());
    if (!hasInfo) {
        m_owner->m_groupNamesInfo.reset();
        m_owner->m_groupNames.clear();
        return nullptr;
    }
    if (CError* e = CAudioParamInfo::loadNew(m_owner->m_groupNamesInfo, stream)) return QEL_PASS(e, m_owner->getFullName());
    return nullptr;
}

// Values are taken only when their layout equals that of the description held. A change that
// arrives before any description, or for another layout, is ignored, since the converter could not
// read it by the right shape.
void CAudioInterfaceClient::CGroupNamesParamListener::onParamData(const CAudioParamChange& change)
{
    const CAudioParamInfo* info = m_owner->m_groupNamesInfo.get();
    if (info && info->layout() == change.layout()) m_owner->m_groupNames.applyChange(change);
}

// ---- Incoming -----------------------------------------------------------------------------------

CError* CAudioInterfaceClient::onClearClient()
{
    if (m_vizProcessor) m_vizProcessor->onClearClient();
    return nullptr;
}

CError* CAudioInterfaceClient::onStartViz()
{
    if (m_vizProcessor) m_vizProcessor->onStartViz();
    return nullptr;
}

CError* CAudioInterfaceClient::onStopViz()
{
    if (m_vizProcessor) m_vizProcessor->onStopViz();
    return nullptr;
}

// Reads into a local first, so a failed read leaves the field as it was and raises no event. The
// field is written before the event goes out because handlers may call the getter.
CError* CAudioInterfaceClient::updateCount(int32_t* field, const char* event)
{
    int32_t value = 0;
    if (CError* e = CAudioStreamIO::readInt32(reader(), value)) return QEL_PASS(e, getFullName());
    *field = value;
    if (CError* e = sendEvent(CString(event))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onUpdateInternalChannelCount()
{
    return updateCount(&m_internalChannels, "update-internal-channel-count");
}

CError* CAudioInterfaceClient::onUpdateGroupCount() { return updateCount(&m_groupCount, "update-group-count"); }

CError* CAudioInterfaceClient::onUpdateIOChannelCounts()
{
    // All three counts are read before one is stored: a message that ends early changes nothing,
    // and handlers of the single event never see a mix of old and new counts.
    int32_t inputs = 0, outputs = 0, sidechain = 0;
    CError* e = CAudioStreamIO::readInt32(reader(), inputs);
    if (!e) e = CAudioStreamIO::readInt32(reader(), outputs);
    if (!e) e = CAudioStreamIO::readInt32(reader(), sidechain);
    if (e) return QEL_PASS(e, getFullName());
    m_inputChannels = inputs;
    m_outputChannels = outputs;
    m_sidechainChannels = sidechain;
    if (CError* sent = sendEvent(CString("update-io-channel-counts"))) return QEL_PASS(sent, getFullName());
    return nullptr;
}

// Each message carries a number ahead of the rate. After number 5 has been taken, a 4 is dropped
// without an error or an event, while 5 or 6 is accepted.
CError* CAudioInterfaceClient::onUpdateSampleRate()
{
    int32_t number = 0;
    double rate = 0.0;
    CError* e = CAudioStreamIO::readInt32(reader(), number);
    if (!e) e = CAudioStreamIO::readDouble(reader(), rate);
    if (e) return QEL_PASS(e, getFullName());
    // A reply queued before a later broadcast may arrive after it: the older one is stale.
    if (number < m_lastSampleRateNumber) return nullptr;
    m_lastSampleRateNumber = number;
    m_sampleRate = rate;
    if (CError* sent = sendEvent(CString("update-sample-rate"))) return QEL_PASS(sent, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onVizData()
{
    // Without an exchange the payload stays unread and the command still counts as handled, so no
    // error goes back to the dispatcher.
    if (!m_vizProcessor) return nullptr;
    if (CError* e = m_vizProcessor->onVizData(reader())) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onExportSlotNames()
{
    if (!m_vizProcessor) return nullptr;
    if (CError* e = m_vizProcessor->onExportSlotNames(reader())) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
