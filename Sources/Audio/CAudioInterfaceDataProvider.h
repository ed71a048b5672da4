// What the audio interface base asks of the plug-in wrapper: channel counts and the sample
// rate for the user interface, the host's edit gestures for user-interface edits, and the
// import of the host's channel names. The getters may be called on any thread and must not
// wait on the user interface; the gestures come with a parameter lock held.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/QelDefs.h"

namespace qel {

class CAudioParamEntry;

class CAudioInterfaceDataProvider : public CCheckedObject {
public:
    ~CAudioInterfaceDataProvider() override = default;
    virtual int32_t getInternalChannelCount() = 0;
    virtual int32_t getGroupCount() = 0;
    virtual int32_t getInputChannelCount() = 0;
    virtual int32_t getOutputChannelCount() = 0;
    virtual int32_t getSidechainChannelCount() = 0;
    virtual double getSampleRate() = 0;
    // Begin and end of a user-interface edit of (group, element) of a parameter: the host's
    // gesture on the host parameter bound to them; nothing when none is.
    virtual void beginEditByIndex(CAudioParamEntry* entry, int32_t group, int32_t element) = 0;
    virtual void endEditByIndex(CAudioParamEntry* entry, int32_t group, int32_t element) = 0;
    virtual void importChannelLabels() = 0;
};

}  // namespace qel
