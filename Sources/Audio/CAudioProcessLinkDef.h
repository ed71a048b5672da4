// Declaration "audio:process-link": a connection inside a container from a child's output
// (or the container's input, "*") to an input port of a child (or the container's output,
// "*"), written "name/port"; it may depend on a link state value and be left out while
// bypass states are on. Built and checked on the loading thread; read-only afterwards.
#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace qel {

class CAudioProcessLinkDef : public CObject {
public:
    CAudioProcessLinkDef() = default;
    ~CAudioProcessLinkDef() override = default;

    CError* init() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    int32_t stateId = -1;  // -1: always
    CArray<int32_t, 16> bypassIds;
    CString sourceName;
    int32_t sourcePort = 0;  // group selector from a child; input port of the container from "*"
    CString destName;
    int32_t destPort = 0;
};

}  // namespace qel
