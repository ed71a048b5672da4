// A filter generator of the definition tree: turns named design values and a sample rate into
// filter sections. Shared, read-only after the tree is built, so the audio thread and the
// user interface may design with one generator at the same time.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CBlockBufferPoolSet;
struct CAudioFilterParams;
struct CAudioFilterSectionList;

class CAudioFilterGen : public CObject {
public:
    CAudioFilterGen() = default;
    ~CAudioFilterGen() override = default;

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // Appends zero or more sections; never fails (values it cannot use give no section).
    // With a pool set the sections carry the ops that run them, from the set's filter
    // workspace; the set's owner must be the calling thread.
    virtual void design(CAudioFilterSectionList* sections, const CAudioFilterParams* params,
                        CBlockBufferPoolSet* context, double sampleRate) const = 0;
};

}  // namespace qel
