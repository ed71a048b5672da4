// A source of sample frames delivered per channel as doubles in -1..+1: what a client
// that only wants the audio of a file (an offline analysis run, say) holds on to.
// One thread at a time uses an object.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/QelDefs.h"

namespace qel {

class CError;

class CWaveFileBase : public CCheckedObject {
public:
    ~CWaveFileBase() override = default;

    // Up to n frames into channels[c][0..n-1]; read becomes the frames delivered, or -1
    // when the call started at the end of the data.
    virtual CError* readSamples(double* const* channels, int32_t n, int32_t& read) = 0;
};

}  // namespace qel
