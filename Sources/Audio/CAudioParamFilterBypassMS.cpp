#include "Audio/CAudioParamFilterBypassMS.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"

namespace qel {

void CAudioParamFilterBypassMS::apply(const CView* sources, const CView* destinations, const CAudioParamChange& change,
                                      const CAudioParamChangeContext& context)
{
    const int32_t g = change.group == CAudioParamChange::kWholeParameter ? 0 : change.group;
    const CAudioParamStorage* v = sources[0].values;
    const int32_t n = v->hasLayout ? v->elementCount(g) : 0;
    // One count per channel: n channels can complete no pair numbered above n, and a stored
    // pair number is any double, so it must not size anything.
    constexpr int32_t kInline = 64;
    int32_t inlineCounts[kInline] = {};
    CIntArray heapCounts;
    int32_t* counts = inlineCounts;
    if (n > kInline) {
        heapCounts.resize(n);
        if (heapCounts.count() != n) return;
        counts = heapCounts.data();
    }
    double result = 1.0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = CAudioParamData::roundIndex(v->value(g, i, 0));
        if (p < 1 || p > n) continue;
        if (++counts[p - 1] >= 2) result = 0.0;
    }
    const CView& d = destinations[0];
    CAudioParamChange c;
    c.group = change.group;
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
