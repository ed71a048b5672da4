// A parameter filter: whenever a source parameter changes it computes its destination
// parameters inside the same update, through the normal value path. Created, bound and owned
// by a process; runs on the changing thread inside the changing entry's lock.
#pragma once

#include "Audio/CAudioParamLock.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CAudioParamChange;
class CAudioParamCollector;
class CAudioParamEntry;
class CAudioParamFilterDef;
class CAudioParamInfo;
class CAudioParamStorage;
class CError;
class CStringArray;
struct CAudioParamChangeContext;

class CAudioParamFilter : public CCheckedObject {
public:
    static constexpr int kMaxParams = 9;

    // What `apply` works on, one per source and destination.
    struct CView {
        CAudioParamEntry* entry;
        const CAudioParamInfo* info;
        const CAudioParamStorage* values;
        CAudioParamLock* lock;
    };

    CAudioParamFilter() = default;
    // Unregisters from every source when bound.
    ~CAudioParamFilter() override;

    virtual CError* init(CAudioParamFilterDef* definition, CAudioParamCollector* collector,
                         const CStringArray& sourceNames, const CStringArray& destinationNames);
    virtual int32_t getSourceCount() const = 0;
    virtual int32_t getDestinationCount() const = 0;
    virtual void apply(const CView* sources, const CView* destinations, const CAudioParamChange& change,
                       const CAudioParamChangeContext& context);
    virtual int32_t computeValues(const CView* sources, int32_t group, int32_t element, double* out);

    // Adds the filter to its sources (which run it once each) under locks on all of them.
    // `applyDirect` false queues the first results for the audio thread instead of writing
    // its side at once.
    void bind(bool applyDirect = true);
    // From the changing entry, with its lock: builds the views and applies. A source or
    // destination without layout makes the run a no-op. Under a real-time lock the other
    // entries are only tried; false when one was busy (nothing was applied).
    bool run(CAudioParamEntry* changing, CAudioParamLock* lock, const CAudioParamChange& change,
             const CAudioParamChangeContext& context);

    bool isBound() const { return m_isBound; }
    CAudioParamFilterDef* definition() const { return m_definition; }
    int sourceCount() const { return m_sources.count(); }
    int destinationCount() const { return m_destinations.count(); }
    CAudioParamEntry* source(int i) const { return m_sources[i]; }
    CAudioParamEntry* destination(int i) const { return m_destinations[i]; }

protected:
    bool m_isBound = false;
    CAudioParamFilterDef* m_definition = nullptr;
    CAudioParamCollector* m_collector = nullptr;
    CArray<CAudioParamEntry*, 8> m_sources;
    CArray<CAudioParamEntry*, 8> m_destinations;
};

}  // namespace qel
