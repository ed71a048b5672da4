// Where the interface client hands the visualisation commands ("start-viz", "stop-viz",
// "clear-client", "viz-data", "export-slot-names"): the visualisation exchange. Called on the
// user-interface thread while the client dispatches a message.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CError;
class CInputStream;

class CAudioInterfaceVizProcessor : public CCheckedObject {
public:
    ~CAudioInterfaceVizProcessor() override = default;
    virtual void onStartViz() = 0;
    virtual void onStopViz() = 0;
    virtual void onClearClient() = 0;
    // The payload, positioned after the command name.
    virtual CError* onVizData(CInputStream& stream) = 0;
    virtual CError* onExportSlotNames(CInputStream& stream) = 0;
};

}  // namespace qel
