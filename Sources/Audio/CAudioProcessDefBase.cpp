/*
 * Reads the attributes that decide how a process is made and multiplied, and turns a definition
 * into a live process in a caller's slot. Construction runs in a fixed order: pick the class,
 * configure, register names and filters, bind parameters, fill the slot, initialise. The two flags
 * let one definition be built at several levels, with names registered only when both are false.
 * Running out of memory is found by comparing a pool counter before and after.
 */
#include "Audio/CAudioProcessDefBase.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessMB.h"
#include "Audio/CAudioProcessStack.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"

namespace qel {

CError* CAudioProcessDefBase::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_multibandFreqParam = &getAttrString("multiband-freq-param");
    m_multibandCountParam = &getAttrString("multiband-count-param");
    m_stackParam = &getAttrString("stack-param");
    isStacked = getAttrBool("is-stacked");
    isSmoothUpdate = getAttrBool("is-smooth-update");
    stackIndexShift = getAttrInt("stack-index-shift");
    isMultiband = getAttrBool("is-multiband");
    isTerminalWhole = getAttrBool("is-terminal-whole");
    isChannelStack = getAttrBool("is-channel-stack");
    isPrototype = getAttrBool("is-prototype");
    isOutOfOrder = getAttrBool("is-outoforder");
    bypassStateId = getAttrInt("bypass-state-id");
    isCompInput = getAttrBool("is-comp-input");
    const CString& mode = getAttrString("input-combo-mode");
    // Any text other than "avg" or "max", including none, means sum.
    inputComboMode = mode == "avg" ? kComboAverage : mode == "max" ? kComboMax : kComboSum;
    // The shift is added to every element index in createProcess, so a negative one is refused
    // here.
    if (stackIndexShift < 0)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift value '%1' "
                         "specified.",
                         CString::fromInt(stackIndexShift));
    return nullptr;
}

CError* CAudioProcessDefBase::createProcess(CAudioProcessDefBase* definition, CAudioProcessBase** slot,
                                            const CString* name, CAudioProcessContext* context, int32_t groupIndex,
                                            int32_t elementIndex, CBlockBufferPool* pool, bool noStack, bool noBands)
{
    // A process whose parts met no memory did without some of them (its ports, its lists),
    // whatever they answered: it is not fit to run.
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    // For a definition that is both multiband and stacked, no flags give the multiband process,
    // noBands alone gives the stacked one, and both flags give the definition's own class.
    CAudioProcessBase* process;
    if (definition->isMultiband && !noBands)
        process = new CAudioProcessMB();
    else if (definition->isStacked && !noStack)
        process = new CAudioProcessStack();
    else
        process = definition->createProcessObject();
    if (!process)
        return QEL_ERROR(nullptr, definition->getFullName(),
                         "@qelstr_CAudioProcessDefBase_createProcess_NoMemory Out of memory creating process '%1'.",
                         name ? *name : CString::empty());
    // Must come before fullName() is used below, as the name is handed over here. Element 2 with a
    // shift of 3 is configured as element 5.
    process->configure(name, definition, context, groupIndex, elementIndex + definition->stackIndexShift, pool);

    if (!noStack && !noBands) {
        CAudioParamCollector* collector = context ? context->collector : nullptr;
        const CString& full = process->fullName();
        // Aliases go in before the declarations because registerParamDecls skips a declaration
        // whose full name is already an alias. Without a collector the names are still noted in
        // the process.
        for (CAudioParamRemapDef* remap : definition->remapDefs) {
            for (int i = 0; i < remap->count(); ++i) {
                const CString orig = resolveParamName(remap->orig(i), full);
                process->aliasNames.add(orig);
                if (collector) collector->addAlias(orig, resolveParamName(remap->target(i), full));
            }
        }
        registerParamDecls(definition, full, collector, !CAudioProcessBuilder::isDeferred(context));
        for (int i = 0; i < definition->filterDefs.count(); ++i) {
            const auto& record = definition->filterDefs[i];
            if (CError* e = process->addParamFilter(record.decl, record.relativeName, definition)) {
                // The slot has not been touched yet, so the new process still belongs to this
                // function and is deleted here.
                delete process;
                return QEL_PASS(e, definition->getFullName());
            }
        }
    }
    process->bindParams();
    // The old process is destroyed only once nothing before init can fail. From here the slot owns
    // the new one, which is why the error returns below do not delete it.
    delete *slot;
    *slot = process;
    if (CError* e = process->init()) return QEL_PASS(e, definition->getFullName());
    // Tested last so that refusals during configure, bindParams and init count too, even when init
    // reported success.
    if (CMemPool::refusedAllocations() != refusedBefore)
        return QEL_ERROR(nullptr, definition->getFullName(),
                         "@qelstr_CAudioProcessDefBase_createProcess_NoMemory Out of memory creating process '%1'.",
                         name ? *name : CString::empty());
    return nullptr;
}

}  // namespace qel
