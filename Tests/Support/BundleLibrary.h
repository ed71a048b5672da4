// The shipped bundle's library as a Linux host loads it: dlopen, its entry point, its factory,
// and out again in the reverse order. For the programs built with QEL_BUNDLE_LIBRARY; main
// thread.
#pragma once

#include <dlfcn.h>

#include <string>

#include "pluginterfaces/base/ipluginbase.h"

namespace qeltest {

class CBundleLibrary {
public:
    CBundleLibrary() = default;
    CBundleLibrary(const CBundleLibrary&) = delete;
    CBundleLibrary& operator=(const CBundleLibrary&) = delete;
    ~CBundleLibrary() { unload(); }

    // Empty on success, else what failed.
    std::string load()
    {
        m_handle = dlopen(QEL_BUNDLE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) return dlerror();
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(m_handle, "ModuleEntry"));
        m_exit = reinterpret_cast<bool (*)()>(dlsym(m_handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(m_handle, "GetPluginFactory"));
        if (!entry || !m_exit || !getFactory) return "an entry point is missing";
        if (!entry(m_handle)) return "ModuleEntry failed";
        m_entered = true;
        m_factory = getFactory();
        return m_factory ? "" : "no factory";
    }
    void unload()
    {
        if (m_factory) m_factory->release();
        m_factory = nullptr;
        if (m_entered) m_exit();
        m_entered = false;
        if (m_handle) dlclose(m_handle);
        m_handle = nullptr;
    }
    Steinberg::IPluginFactory* factory() const { return m_factory; }

private:
    void* m_handle = nullptr;
    bool (*m_exit)() = nullptr;
    bool m_entered = false;
    Steinberg::IPluginFactory* m_factory = nullptr;
};

}  // namespace qeltest
