#include "Audio/CAudioParamFilter.h"

#include <new>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"

namespace qel {

namespace {

// Room for the locks of one run: every source and destination, built in place and released
// last first.
class CLockSet {
public:
    ~CLockSet()
    {
        while (m_count > 0) at(--m_count)->~CAudioParamLock();
    }
    template <typename... A>
    CAudioParamLock* add(A... args)
    {
        return new (m_storage[m_count++]) CAudioParamLock(args...);
    }
    CAudioParamLock* at(int i) { return std::launder(reinterpret_cast<CAudioParamLock*>(m_storage[i])); }

private:
    alignas(CAudioParamLock) unsigned char m_storage[2 * CAudioParamFilter::kMaxParams][sizeof(CAudioParamLock)];
    int m_count = 0;
};

CAudioParamLayout layoutOf(const CAudioParamFilter::CView& view)
{
    return view.info ? view.info->layout() : view.values->layout();
}

}  // namespace

CAudioParamFilter::~CAudioParamFilter()
{
    if (!m_isBound) return;
    CLockSet locks;
    for (int i = 0; i < m_sources.count(); ++i) locks.add(m_sources[i], static_cast<CAudioParamLock*>(nullptr));
    for (int i = 0; i < m_sources.count(); ++i) m_sources[i]->removeFilter(this);
}

CError* CAudioParamFilter::init(CAudioParamFilterDef* definition, CAudioParamCollector* collector,
                                const CStringArray& sourceNames, const CStringArray& destinationNames)
{
    m_definition = definition;
    m_collector = collector;
    const CString none;
    if (sourceNames.count() < getSourceCount())
        return QEL_ERROR(nullptr, none,
                         "@qelstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters %1 defined in the "
                         "param filter (required %2).",
                         CString::fromInt(int32_t(sourceNames.count())), CString::fromInt(getSourceCount()));
    if (sourceNames.count() > kMaxParams)
        return QEL_ERROR(nullptr, none,
                         "@qelstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 defined in the "
                         "param filter.",
                         CString::fromInt(int32_t(sourceNames.count())));
    if (destinationNames.count() < getDestinationCount())
        return QEL_ERROR(nullptr, none,
                         "@qelstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination parameters %1 defined "
                         "in the param filter (required %2).",
                         CString::fromInt(int32_t(destinationNames.count())), CString::fromInt(getDestinationCount()));
    if (destinationNames.count() > kMaxParams)
        return QEL_ERROR(nullptr, none,
                         "@qelstr_CAudioParamFilter_init_TooManyDstParams Too many destination parameters %1 defined in "
                         "the param filter.",
                         CString::fromInt(int32_t(destinationNames.count())));
    m_sources.clear();
    m_destinations.clear();
    for (int i = 0; i < sourceNames.count(); ++i) m_sources.append(collector->getAliasedParam(sourceNames[i]));
    for (int i = 0; i < destinationNames.count(); ++i)
        m_destinations.append(collector->getAliasedParam(destinationNames[i]));
    return nullptr;
}

void CAudioParamFilter::bind(bool applyDirect)
{
    CLockSet locks;
    for (int i = 0; i < m_sources.count(); ++i) locks.add(m_sources[i], static_cast<CAudioParamLock*>(nullptr));
    for (int i = 0; i < m_destinations.count(); ++i)
        locks.add(m_destinations[i], static_cast<CAudioParamLock*>(nullptr));
    for (int i = 0; i < m_sources.count(); ++i) m_sources[i]->addFilter(this, locks.at(i), applyDirect);
    m_isBound = true;
}

bool CAudioParamFilter::run(CAudioParamEntry* changing, CAudioParamLock* lock, const CAudioParamChange& change,
                            const CAudioParamChangeContext& context)
{
    const int ns = m_sources.count();
    const int n = ns + m_destinations.count();
    const bool realtime = lock && lock->isRealtime();
    CView views[2 * kMaxParams];
    CLockSet locks;
    for (int i = 0; i < n; ++i) {
        CAudioParamEntry* entry = i < ns ? m_sources[i] : m_destinations[i - ns];
        CAudioParamLock* l;
        if (entry == changing)
            l = locks.add(entry, lock);
        else if (realtime)
            l = locks.add(entry, CAudioParamLock::kTry);  // the audio thread never waits here
        else
            l = locks.add(entry, static_cast<CAudioParamLock*>(nullptr));
        if (!l->isLocked()) return false;
        if (!entry->values().hasLayout) return true;
        views[i] = {entry, entry->info(), &entry->values(), l};
    }
    apply(views, views + ns, change, context.derived());
    return true;
}

int32_t CAudioParamFilter::computeValues(const CView*, int32_t, int32_t, double*)
{
    return 0;
}

void CAudioParamFilter::apply(const CView* sources, const CView* destinations, const CAudioParamChange& change,
                              const CAudioParamChangeContext& context)
{
    const int32_t g = change.group == CAudioParamChange::kWholeParameter ? 0 : change.group;
    const int32_t first = change.elementOffset;
    int32_t count = change.elementCount;
    if (change.isReplacing) {
        for (int s = 0; s < m_sources.count(); ++s) {
            const CAudioParamStorage* v = sources[s].values;
            if (v->hasLayout && g < v->groupCount && v->elementCount(g) > first + count)
                count = v->elementCount(g) - first;
        }
    }
    const int nd = m_destinations.count();
    if (count < 0 || !CAudioParamStorage::fitsGroup(1, CAudioParamLayout::kDouble, int64_t(count) * nd)) return;
    CDoubleArray columns;
    columns.resize(count * nd);
    if (columns.count() != count * nd) return;
    double out[kMaxParams];
    for (int32_t e = 0; e < count; ++e) {
        const int32_t k = computeValues(sources, g, first + e, out);
        for (int d = 0; d < nd; ++d) {
            const CAudioParamStorage* v = destinations[d].values;
            double value;
            if (d < k)
                value = out[d];
            else if (first + e < v->elementCount(g))
                value = v->value(g, first + e, 0);
            else
                value = v->groupTemplate.isEmpty() ? 0.0 : v->groupTemplate[0];
            columns[d * count + e] = value;
        }
    }
    for (int d = 0; d < nd; ++d) {
        CAudioParamChange c = change;
        c.elementCount = count;
        c.setLayout(layoutOf(destinations[d]));
        c.values = count ? columns.data() + d * count : nullptr;
        c.data = nullptr;
        destinations[d].entry->setValue(c, destinations[d].lock, context);
    }
}

}  // namespace qel
