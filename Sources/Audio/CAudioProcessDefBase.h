// A process definition: which kind of process to make and how to multiply it (stacked,
// split into bands), how its inputs combine, which bypass state of its container removes it,
// and graph construction (`createProcess`), which turns a definition into a live process.
// Built on the loading thread; read-only afterwards, so any thread may read it.
#pragma once

#include "Audio/CAudioProcessDefBaseInit.h"

namespace qel {

class CAudioProcessBase;
struct CAudioProcessContext;
struct CBlockBufferPool;

class CAudioProcessDefBase : public CAudioProcessDefBaseInit {
public:
    static constexpr int32_t kComboSum = 0;
    static constexpr int32_t kComboAverage = 1;  // "avg"
    static constexpr int32_t kComboMax = 2;      // "max"

    CAudioProcessDefBase() = default;
    ~CAudioProcessDefBase() override = default;

    CError* init() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // A new process of the definition's own class, not yet configured.
    virtual CAudioProcessBase* createProcessObject() = 0;

    // Makes the process of `definition` into *slot (a process held there is replaced):
    // multiband before stacked before the definition's own class, configured with `name`
    // (kept by pointer: the caller keeps it alive), the context and the element index plus
    // the stack index shift. The first instance of a definition (neither `noStack` nor
    // `noBands`) also sets up aliases, declarations and filters. A filter error leaves the
    // slot as it was; an init error leaves the new process in the slot, and so does running
    // out of memory anywhere on the way (the process is then not whole).
    static CError* createProcess(CAudioProcessDefBase* definition, CAudioProcessBase** slot, const CString* name,
                                 CAudioProcessContext* context, int32_t groupIndex, int32_t elementIndex,
                                 CBlockBufferPool* pool, bool noStack, bool noBands);

    // Made with the type key "audio:modNode": containers resolve links through it and never
    // make its process.
    bool isJunctionNode() const { return tag() == "audio:modNode"; }

    const CString& multibandFreqParam() const { return *m_multibandFreqParam; }
    const CString& multibandCountParam() const { return *m_multibandCountParam; }
    const CString& stackParam() const { return *m_stackParam; }

    bool isStacked = false;
    bool isSmoothUpdate = false;
    int32_t stackIndexShift = 0;
    bool isMultiband = false;
    bool isTerminalWhole = false;
    bool isChannelStack = false;
    bool isPrototype = false;
    bool isOutOfOrder = false;
    int32_t bypassStateId = 0;
    bool isCompInput = false;  // delay lines start by repeating their first input sample
    int32_t inputComboMode = kComboSum;

private:
    // The attribute texts themselves, which the definition never changes.
    const CString* m_multibandFreqParam = &CString::empty();
    const CString* m_multibandCountParam = &CString::empty();
    const CString* m_stackParam = &CString::empty();
};

}  // namespace qel
