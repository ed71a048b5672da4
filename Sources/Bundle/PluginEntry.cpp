// The bundle's exported entry points, and nothing else: Linux hosts call ModuleEntry and
// ModuleExit around their use of the library, others bundleEntry and bundleExit; both pairs
// drive the module steps. GetPluginFactory hands out the process-wide factory.
#include "Audio/VST/CPluginModule.h"

#define QEL_EXPORT extern "C" __attribute__((visibility("default")))

QEL_EXPORT bool ModuleEntry(void*) { return qel::CPluginModule::enter(); }

QEL_EXPORT bool ModuleExit() { return qel::CPluginModule::exit(); }

QEL_EXPORT bool bundleEntry(void*) { return qel::CPluginModule::enter(); }

QEL_EXPORT bool bundleExit() { return qel::CPluginModule::exit(); }

QEL_EXPORT Steinberg::IPluginFactory* GetPluginFactory() { return qel::CPluginModule::getFactory(); }

// A host that asked for the factory without entering the module: leave what that call set up
// before the library's code goes away.
__attribute__((destructor)) static void leaveOnUnload() { qel::CPluginModule::leaveImplicitEntry(); }
