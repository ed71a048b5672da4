// How the processes that move channels hand a block buffer to their consumers: into the
// entry of the channel's code in every output link, with one reference per consumer. Audio
// thread of the instance.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CAudioProcessBase;

class CModBufferHandOver {
public:
    // A buffer the process does not own (an input's): every consumer takes a reference.
    static void share(CAudioProcessBase* process, int32_t code, double* buffer);
    // A buffer holding one reference of the process's own: that reference goes to the first
    // consumer, the others take one each, and without a consumer it is released.
    static void pass(CAudioProcessBase* process, int32_t code, double* buffer);
};

}  // namespace qel
