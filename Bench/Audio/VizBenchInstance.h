// One plug-in instance for the audio benchmarks: environment, parameter collector and
// visualisation collector, with the enable declaration in the shared tree, built the way
// the definition loader builds them, and names its own interface listens to.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioVizCollector.h"
#include "Core/CClassInfo.h"
#include "../Support/BenchSupport.h"
#include "Core/CError.h"
#include "Core/CListenerRegistry.h"

namespace qelbench {

using namespace qel;

// One instance: environment, parameter collector and visualisation collector, with the
// enable declaration in the shared tree, built the way the definition loader builds them.
struct CInstance {
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioVizCollector* viz = nullptr;

    CInstance()
    {
        static const CCreatorTableEntry table[] = {
            {"bench:object", QEL_CREATOR(CObject), CObject::registerHandlers},
            {"bench:param", QEL_CREATOR(CAudioParamDef), CAudioParamDef::registerHandlers},
            {"bench:env", QEL_CREATOR(CAudioEnv), CAudioEnv::registerHandlers},
            {"bench:params", QEL_CREATOR(CAudioParamCollector), CAudioParamCollector::registerHandlers},
            {"bench:viz", QEL_CREATOR(CAudioVizCollector), CAudioVizCollector::registerHandlers},
            {"", nullptr, nullptr},
        };
        CError::release(CClassInfo::registerCreators(table));
        shared = new CObject();
        shared->initAsRoot(nullptr);
        CObject::setSharedRoot(shared);
        CObject* audio = add(shared, "bench:object", "audio", {});
        add(audio, "bench:param", "param-enable-viz", {}, false);
        root = new CObject();
        root->initAsRoot(new CListenerRegistry());
        CObject* plugin = add(root, "bench:object", "plugin", {});
        env = dynamic_cast<CAudioEnv*>(add(plugin, "bench:env", "audio-env", {}));
        add(plugin, "bench:params", "param-collector", {{"env", "^audio-env"}});
        viz = dynamic_cast<CAudioVizCollector*>(
            add(plugin, "bench:viz", "viz-collector", {{"env", "^audio-env"}, {"param-collector", "^param-collector"}}));
    }
    ~CInstance()
    {
        root->release();
        CObject::setSharedRoot(nullptr);
        shared->release();
    }

    static CObject* add(CObject* owner, const char* tag, const char* name,
                        std::initializer_list<std::pair<const char*, const char*>> attrs, bool init = true)
    {
        CObject* o = nullptr;
        CError* e = owner->addChild(&o, tag, name, false);
        for (const auto& [key, value] : attrs)
            if (!e) e = o->setAttr(key, value, false);
        if (!e && init) e = o->init();
        if (!e && init) e = o->initAttrs();
        if (!e && init) e = o->initChilds();
        qelbench::check(e, "building the instance");
        return o;
    }

    // The entry of a name that the instance's own interface listens to, from the next host
    // block on (the wrapper's step at its first sub-block, run here).
    CAudioVizCollector::CVizEntry* listenedEntry(const char* name)
    {
        CAudioVizCollector::CVizEntry* entry = viz->getVizEntry(name);
        viz->addOwnListener(entry);
        CAudioVizCollector::COwnChangeList* list = nullptr;
        {
            CSpinLock::CGuard guard(env->lock);
            list = viz->takeOwnChangesLocked();
        }
        viz->processBlock(list, false);
        CAudioVizCollector::freeOwnChanges(list);
        return entry;
    }
};

}  // namespace qelbench
