#include "Audio/CAudioParamFilterBypassGroupSolo.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"

namespace qel {

void CAudioParamFilterBypassGroupSolo::apply(const CView* sources, const CView* destinations,
                                             const CAudioParamChange& change, const CAudioParamChangeContext& context)
{
    // All groups every time: which group changed does not matter.
    double result = 1.0;
    const CAudioParamStorage* v = sources[0].values;
    for (int32_t g = 0; v->hasLayout && g < v->groupCount; ++g) {
        if (v->elementCount(g) >= 1 && v->value(g, 0, 0) >= 0.5) {
            result = 0.0;
            break;
        }
    }
    const CView& d = destinations[0];
    CAudioParamChange c;
    c.group = 0;
    c.elementOffset = 0;
    c.elementCount = 1;
    c.isReplacing = true;
    c.source = change.source;
    c.setLayout(d.info ? d.info->layout() : d.values->layout());
    c.values = &result;
    c.data = nullptr;
    d.entry->setValue(c, d.lock, context);
}

}  // namespace qel
