/*
 * Gathers the parameter declarations found among a definition's children and registers them under
 * the name of a live process. Each gathered record carries a relative name with a leading dot, so
 * the full name is the process name with that text appended. Aliases and filters use a richer
 * relative syntax, resolved separately by resolveParamName. Gathering happens once per definition,
 * registration for each process name.
 */
#include "Audio/CAudioProcessDefBaseInit.h"

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Core/CError.h"

namespace qel {

namespace {

// ("gain") gives ".gain" and ("eq", "gain") gives ".eq.gain"; an empty second part adds no
// trailing dot.
CString dotted(const CString& a, const CString& b = CString::empty())
{
    CString out(".");
    out.append(a);
    if (!b.isEmpty()) {
        out.appendChar('.');
        out.append(b);
    }
    return out;
}

}  // namespace

CError* CAudioProcessDefBaseInit::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    for (int i = 0; i < childCount(); ++i) {
        CObject* child = childAt(i);
        if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(child)) {
            allocDefs[alloc->index] = alloc;
        } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child)) {
            remapDefs.append(remap);
        } else if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child)) {
            sharedStorageDefs.add(storage, dotted(storage->param()));
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
            // A filter directly under the process has an empty relative name, while one inside a
            // group gets the group's name, such as ".eq".
            filterDefs.add(filter, CString::empty());
        } else if (auto* param = dynamic_cast<CAudioParamDef*>(child)) {
            paramDefs.add(param, dotted(param->getShortName()));
        } else if (child->tag() == "core:object") {
            // Only a plain "core:object" counts as a group; its name becomes a middle component of
            // the parameter names inside it.
            collectGroup(child);
        }
    }
    return nullptr;
}

// One level only: allocations and aliases belong to the process itself, and what lies deeper
// is not the process's.
void CAudioProcessDefBaseInit::collectGroup(CObject* group)
{
    const CString groupName = group->getShortName();
    for (int i = 0; i < group->childCount(); ++i) {
        CObject* child = group->childAt(i);
        if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child))
            sharedStorageDefs.add(storage, dotted(groupName, storage->param()));
        else if (auto* param = dynamic_cast<CAudioParamDef*>(child))
            paramDefs.add(param, dotted(groupName, param->getShortName()));
        else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child))
            filterDefs.add(filter, dotted(groupName));
    }
}

// For the process "rack.eq.band", "gain" and ".gain" both give "rack.eq.band.gain", "^gain" gives
// "rack.eq.gain", and "/main.gain" gives "main.gain" whatever the process.
CString CAudioProcessDefBaseInit::resolveParamName(const CString& relativeName, const CString& processName)
{
    const int length = relativeName.length();
    if (length > 0 && relativeName.charAt(0) == '/') return CString::substring(relativeName, 1);
    CString base = processName;
    int pos = 0;
    while (pos < length && relativeName.charAt(pos) == '^') {
        const int dot = base.findLast(".");
        // A name with no dot left has no parent, so going up from it gives the empty name.
        base = dot < 0 ? CString() : CString::substring(base, 0, dot);
        ++pos;
    }
    // Nothing follows the carets, so the name reached is the result: "^" gives "rack.eq", and an
    // empty relative name gives the process name itself.
    if (pos == length) return base;
    if (relativeName.charAt(pos) != '.') base.appendChar('.');
    base.appendRange(relativeName, pos, length - pos);
    return base;
}

void CAudioProcessDefBaseInit::registerParamDecls(const CAudioProcessDefBaseInit* definition,
                                                  const CString& processName, CAudioParamCollector* collector,
                                                  bool applyDirect)
{
    // Without a collector there is nowhere to register, and the call does nothing.
    if (!definition || !collector) return;
    const CAudioParamChangeContext context{nullptr, nullptr, applyDirect};
    for (int i = 0; i < definition->paramDefs.count(); ++i) {
        const auto& record = definition->paramDefs[i];
        const CAudioParamInfo& info = record.decl->info();
        // Declarations that are not global are left unbound here.
        if (!info.isGlobal) continue;
        CString full = processName;
        full.append(record.relativeName);
        // An aliased name stands for another parameter, so this declaration must not be bound to
        // it. The aliases of the process therefore have to be in the collector before this call.
        if (collector->hasAlias(full)) continue;
        if (CAudioParamEntry* entry = collector->getParam(full)) entry->setInfo(&info, nullptr, context);
    }
    // Shared storages are registered without the global and alias tests applied above.
    for (int i = 0; i < definition->sharedStorageDefs.count(); ++i) {
        const auto& record = definition->sharedStorageDefs[i];
        CString full = processName;
        full.append(record.relativeName);
        collector->addSharedParam(full, record.decl->store(), record.decl->dataName());
    }
}

}  // namespace qel
