// What the bundle's exported entry points do: module entry and exit (the module steps) and
// the process-wide plug-in factory built from the "project" object of the shared tree.
// Host main thread; calls from several threads are serialised.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

namespace qel {

class CObject;
class CPluginFactory;
class CString;

class CPluginModule {
public:
    // ModuleEntry / bundleEntry and their exits. The exit that balances the first entry
    // also lets go of the module's reference to the factory.
    static bool enter();
    static bool exit();

    // The factory with one reference added for the caller, or null when the definitions
    // give no usable class identifier (a later call tries again). A host that calls no entry
    // point first enters the module here; that entry is left when the library unloads.
    static Steinberg::IPluginFactory* getFactory();

    // The fields as the factory reports them, from a "project" object. False, with the
    // class information untouched, when "plugin-uuid" is not an identifier.
    static void fillFactoryInfo(const CObject* project, Steinberg::PFactoryInfo* info);
    static bool fillClassInfo(const CObject* project, Steinberg::PClassInfo2* info);
    // The 8-bit form of text into a field of width bytes, zero-padded; a text that reaches
    // the width is cut one byte short, since the host reads up to a terminating zero.
    static void copyField(char* field, int width, const CString& text);

    // Left by the library's unloading: the entry a host that called no entry point made.
    static void leaveImplicitEntry();

private:
    // getFactory's work; may throw.
    static Steinberg::IPluginFactory* factoryOrNull();
};

}  // namespace qel
