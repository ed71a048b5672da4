// One channel's filter of the IIR family ("audio:modFilterIIR"): an integer parameter picks a
// generator of the definition's "gen-array"; every other parameter of the definition is a
// design value the generator reads by name. A change of a design value redesigns the
// sections and the running sections glide to the new coefficients; a change of generator
// starts afresh. Made (and its parameters registered) where the graph is built; everything
// else on the instance's audio thread, with block buffers and pool memory only.
#pragma once

#include "Audio/CAudioModule.h"
#include "Audio/Filters/CAudioFilterSectionList.h"
#include "Audio/Filters/CDCDAWFilterOps.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CAudioFilterGen;
class CAudioFilterGenArray;
class CAudioParamStorage;

class CModFilterIIRModule : public CAudioModule {
public:
    // One running section: its state block and the ops that run it.
    struct CAudioFilterSectionState {
        double* state;
        CDCDAWFilterOps ops;
    };

    CModFilterIIRModule() = default;
    // Sections, state blocks and the changed flags' storage go with the module.
    ~CModFilterIIRModule() override;

    // Resets: the channel passes unchanged until the next design.
    void init() override;
    // Restarts every section: zero history, current coefficients, glide length of the rate.
    void prepare() override;
    void update() override;
    void process() override;
    // Binds the generator index and every design value, and resolves "gen-array". The only
    // step that allocates; it runs where the module is made.
    void registerParams() override;
    // Drops every section and state: the channel passes unchanged until the next design.
    void releasePoolBlocks() override;

    int32_t sectionCount() const { return sections.count(); }
    int32_t stateCount() const { return states.count(); }

    CParamSlot indexSlot;
    CMap<CString, int32_t> valueNames;
    CAudioFilterGenArray* genArray = nullptr;
    CArray<const CAudioParamStorage*, 8> valueSlots;
    uint8_t valuesChanged = 0;
    bool reselect = true;
    int32_t genIndex = 0;
    CAudioFilterGen* gen = nullptr;
    CArray<double, 8> values;
    CArray<CAudioFilterSectionState, 1> states;
    CAudioFilterSectionList sections;

private:
    void reset();
    void redesign();
    // The section's coefficients for its ops, and whether the buffer is a temporary one.
    double* coefficientsOf(const CAudioFilterSection* section, int32_t* count, bool* temporary) const;
};

}  // namespace qel
