// What the fuzz targets that drive a real instance or read files share: a folder of the
// run's own, the module entered once with its settings there, one instance made through the plug-in factory and started as
// a host starts it, blocks of a quiet stereo signal, and the abort that reports a broken
// property. The fuzzer's one thread calls all of it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../Tools/TestHost/HostCalls.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace fuzzsupport {

using namespace Steinberg;
using namespace Steinberg::Vst;

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// An error where none may be.
inline void check(qel::CError* e, const char* what)
{
    if (!e) return;
    qel::CError::print(e);
    fail(what);
}

// A folder of this run's own, removed when the run ends (in memory where the system has a
// memory file system: settings are flushed to the device).
inline const std::string& runFolder()
{
    // Never destroyed: the handler that removes the folder runs after static destructors.
    static const std::string* const folder = [] {
        auto* path = new std::string("/dev/shm/qel-fuzz-XXXXXX");
        if (!mkdtemp(path->data())) {
            *path = "/tmp/qel-fuzz-XXXXXX";
            if (!mkdtemp(path->data())) fail("no folder of the run's own");
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        return path;
    }();
    return *folder;
}

// The module entered as a host enters it, with settings that belong to this run only.
inline void enterModule()
{
    const std::string& folder = runFolder();
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    qel::CSystem::setSettingsRoot(qel::CString((folder + "/plugins/").c_str()));
    if (!qel::CPluginModule::enter()) fail("module entry");
}

// One instance through the factory, initialised, set up at 48 kHz and processing.
class CInstance {
public:
    CInstance()
    {
        if (const char* failed = host::createComponent(&hostApp, &component)) fail(failed);
        instance = static_cast<qel::CAudioWrapperVST3*>(static_cast<IComponent*>(component));
        ProcessSetup setup{kRealtime, kSample32, kFrames, 48000.0};
        instance->setupProcessing(setup);
        instance->setProcessing(true);
    }
    // The fuzz targets keep theirs for the life of the process, as the module; a program
    // that ends by itself lets it go first.
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;
    void close()
    {
        instance->setProcessing(false);
        component->terminate();
        component->release();
        component = nullptr;
        instance = nullptr;
    }

    // `blocks` host blocks of a quiet stereo signal.
    void process(int blocks)
    {
        float* inPtr[2] = {in[0], in[1]};
        float* outPtr[2] = {out[0], out[1]};
        host::ProcessCall call(inPtr, outPtr, 2);
        for (int b = 0; b < blocks; ++b) {
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < kFrames; ++s) in[c][s] = 0.01f * float((s * (c + 3)) % 17);
            call.process(instance, kFrames);
        }
    }

    static constexpr int kFrames = 256;
    HostApplication hostApp;
    IComponent* component = nullptr;
    qel::CAudioWrapperVST3* instance = nullptr;
    float in[2][kFrames]{};
    float out[2][kFrames]{};
};

}  // namespace fuzzsupport
