// The host side of the objects a VST3 host hands a plug-in: parameter change queues, an
// event list and a component handler that records the plug-in's edits. Fixed capacity, so
// filling them between blocks allocates nothing. One thread at a time, as a host uses them.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Objects the host owns on its stack or in its own fields: reference counts are kept but
// never delete.
#define HOST_UNKNOWN(Interface)                                                              \
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override                   \
    {                                                                                        \
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Interface::iid)) { \
            *obj = static_cast<Interface*>(this);                                            \
            return kResultOk;                                                                \
        }                                                                                    \
        *obj = nullptr;                                                                      \
        return kNoInterface;                                                                 \
    }                                                                                        \
    uint32 PLUGIN_API addRef() override { return 1; }                                        \
    uint32 PLUGIN_API release() override { return 1; }

class ParamValueQueue final : public IParamValueQueue {
public:
    static constexpr int kMaxPoints = 128;
    HOST_UNKNOWN(IParamValueQueue)
    ParamID PLUGIN_API getParameterId() override { return m_id; }
    int32 PLUGIN_API getPointCount() override { return m_count; }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override
    {
        if (index < 0 || index >= m_count) return kResultFalse;
        offset = m_offsets[index];
        value = m_values[index];
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32 offset, ParamValue value, int32& index) override
    {
        if (m_count == kMaxPoints) return kResultFalse;
        m_offsets[m_count] = offset;
        m_values[m_count] = value;
        index = m_count++;
        return kResultOk;
    }
    void reset(ParamID id)
    {
        m_id = id;
        m_count = 0;
    }

private:
    ParamID m_id = 0;
    int32 m_count = 0;
    int32 m_offsets[kMaxPoints]{};
    ParamValue m_values[kMaxPoints]{};
};

class ParameterChanges final : public IParameterChanges {
public:
    static constexpr int kMaxQueues = 16;
    HOST_UNKNOWN(IParameterChanges)
    int32 PLUGIN_API getParameterCount() override { return m_count; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < m_count ? &m_queues[index] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < m_count; ++i)
            if (m_queues[i].getParameterId() == id) {
                index = i;
                return &m_queues[i];
            }
        if (m_count == kMaxQueues) return nullptr;
        m_queues[m_count].reset(id);
        index = m_count;
        return &m_queues[m_count++];
    }
    void clear() { m_count = 0; }

private:
    ParamValueQueue m_queues[kMaxQueues];
    int32 m_count = 0;
};

class EventList final : public IEventList {
public:
    HOST_UNKNOWN(IEventList)
    int32 PLUGIN_API getEventCount() override { return 0; }
    tresult PLUGIN_API getEvent(int32, Event&) override { return kResultFalse; }
    tresult PLUGIN_API addEvent(Event&) override { return kResultFalse; }
};

// Records what the plug-in reports as its own edits; a host echo would show up here.
class ComponentHandler final : public IComponentHandler, public IUnitHandler {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IComponentHandler::iid)) {
            *obj = static_cast<IComponentHandler*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, IUnitHandler::iid)) {
            *obj = static_cast<IUnitHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit(ParamID) override { ++begins; return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
    {
        ++performs;
        lastPerformed = int64_t(id);
        if (id < ParamID(kTrackedIds)) lastValues[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override { ++ends; return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { ++restarts; return kResultOk; }
    tresult PLUGIN_API notifyUnitSelection(UnitID) override { return kResultOk; }
    tresult PLUGIN_API notifyProgramListChange(ProgramListID, int32) override { ++programListChanges; return kResultOk; }

    // The last value reported for each of the first few parameters (-1 for none): what a
    // host that keeps its controls by the plug-in's edits holds.
    static constexpr int kTrackedIds = 8;
    std::atomic<double> lastValues[kTrackedIds] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    std::atomic<int64_t> lastPerformed{-1};
    std::atomic<int> begins{0}, performs{0}, ends{0}, restarts{0}, programListChanges{0};
};

}  // namespace host

#pragma GCC diagnostic pop
