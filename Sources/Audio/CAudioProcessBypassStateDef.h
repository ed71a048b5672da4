// Declaration "audio:process-bypass-state": turns a parameter condition (a value within 0.1,
// or a range "[lo;hi;step]" with open, inclusive or exclusive bounds, optionally and-ed with
// a second parameter, optionally inverted) into the on/off state that removes processes and
// links from their container. Built and checked on the loading thread; read-only afterwards.
#pragma once

#include "Core/CObject.h"

namespace qel {

// A range in steps of `step`: values are compared after rounding value / step.
struct CAudioProcessStateRange {
    bool valid = false;
    int32_t low = 0;
    bool lowOpen = false;
    bool lowInclusive = false;
    int32_t high = 0;
    bool highOpen = false;
    bool highInclusive = false;
    double step = 0.01;

    bool contains(double value) const;
};

class CAudioProcessBypassStateDef : public CObject {
public:
    CAudioProcessBypassStateDef() = default;
    ~CAudioProcessBypassStateDef() override = default;

    CError* init() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // False (and `out` not valid) for a text that is not a range. A step that is not above
    // 0 is no range either: the values would have no steps to count.
    static bool parseRange(const CString& text, CAudioProcessStateRange& out);

    const CString& param() const { return *m_param; }
    const CString& andParam() const { return *m_andParam; }

    int32_t id = 0;
    double value = 0.0;
    CAudioProcessStateRange range;
    double andValue = 0.0;
    CAudioProcessStateRange andRange;
    bool isInverted = false;

private:
    const CString* m_param = &CString::empty();
    const CString* m_andParam = &CString::empty();
};

}  // namespace qel
