// The parameter side of a process definition: allocations by index, aliases, shared
// storages, filters and declarations found among its children, and how they are named and
// registered for a process. Built on the loading thread; read-only afterwards, so any
// thread may read it.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"

namespace qel {

class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;
class CAudioParamSharedStorage;

class CAudioProcessDefBaseInit : public CObject {
public:
    // A declaration of the tree with the name its parameter has relative to the process
    // ("." first). The list owns the records, never the declarations.
    template <class T>
    class CDeclList {
    public:
        struct CRecord : CCheckedObject {
            T* decl = nullptr;
            CString relativeName;
        };
        CDeclList() = default;
        CDeclList(const CDeclList&) = delete;
        CDeclList& operator=(const CDeclList&) = delete;
        ~CDeclList()
        {
            for (CRecord* r : m_records) delete r;
        }
        void add(T* decl, const CString& relativeName)
        {
            auto* r = new CRecord;
            if (!r) return;
            r->decl = decl;
            r->relativeName = relativeName;
            m_records.append(r);
        }
        int count() const { return m_records.count(); }
        const CRecord& operator[](int i) const { return *m_records[i]; }

    private:
        CArray<CRecord*, 4> m_records;
    };

    CAudioProcessDefBaseInit() = default;
    ~CAudioProcessDefBaseInit() override = default;

    CError* initChilds() override;

    // The full name of a parameter named relative to a process: a leading '/' makes it
    // absolute, each leading '^' goes up one name component of the process name; the rest
    // is appended with a '.' unless it starts with one.
    static CString resolveParamName(const CString& relativeName, const CString& processName);

    // Binds the global declarations under the process's name (unless the name is an alias)
    // and mirrors the shared storages. `applyDirect` false queues the declared values for
    // the audio thread instead of writing its side at once: a thread that builds while the
    // audio thread runs must not write what that thread reads.
    static void registerParamDecls(const CAudioProcessDefBaseInit* definition, const CString& processName,
                                   CAudioParamCollector* collector, bool applyDirect = true);

    CAudioParamAllocDef* findAllocDef(int32_t index) const
    {
        auto* node = allocDefs.find(index);
        return node ? node->value : nullptr;
    }

    CMap<int32_t, CAudioParamAllocDef*> allocDefs;  // by "index"; a later one replaces
    CArray<CAudioParamRemapDef*, 4> remapDefs;
    CDeclList<CAudioParamSharedStorage> sharedStorageDefs;
    CDeclList<CAudioParamFilterDef> filterDefs;
    CDeclList<CAudioParamDef> paramDefs;

private:
    void collectGroup(CObject* group);
};

}  // namespace qel
