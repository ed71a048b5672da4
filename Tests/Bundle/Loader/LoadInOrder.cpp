// Loads the libraries named on its command line in that order, each as a host loads a plug-in
// (dlopen with RTLD_NOW | RTLD_LOCAL), in a process of its own: the static TLS room glibc
// keeps for libraries loaded after the start is the process's. A plug-in's library is entered
// as a Linux host enters it (ModuleEntry, its factory's classes); a library with initial-exec
// thread-locals has them written on a new thread. Then out again, the last first. One line
// per library on standard output; exit status 1 at the first that fails, with the loader's
// message.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"

namespace {

struct CLoaded {
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    bool (*exit)() = nullptr;
};

// Empty when the library is loaded and, if it is a plug-in, entered; else what failed.
std::string load(const char* path, CLoaded& loaded)
{
    loaded.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!loaded.handle) return dlerror();
    auto touch = reinterpret_cast<unsigned (*)(unsigned char)>(dlsym(loaded.handle, "qelTouchStaticTls"));
    if (touch) {
        unsigned sum = 0;
        std::thread([&] { sum = touch(1); }).join();
        if (sum != touch(1)) return "its thread-locals are not each thread's own";
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(loaded.handle, "ModuleEntry"));
    if (!entry) return "";
    auto exit = reinterpret_cast<bool (*)()>(dlsym(loaded.handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(loaded.handle, "GetPluginFactory"));
    if (!exit || !getFactory) return "an entry point is missing";
    if (!entry(loaded.handle)) return "ModuleEntry failed";
    loaded.exit = exit;
    loaded.factory = getFactory();
    if (!loaded.factory || loaded.factory->countClasses() < 1) return "no factory, or no class in it";
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<CLoaded> libraries;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        CLoaded loaded;
        const std::string failed = load(argv[i], loaded);
        if (loaded.handle) libraries.push_back(loaded);
        if (!failed.empty()) {
            std::printf("failed %s: %s\n", argv[i], failed.c_str());
            status = 1;
            break;
        }
        std::printf("loaded %s\n", argv[i]);
    }
    for (auto it = libraries.rbegin(); it != libraries.rend(); ++it) {
        if (it->factory) it->factory->release();
        if (it->exit) it->exit();
        dlclose(it->handle);
    }
    std::fflush(stdout);
    return status;
}
