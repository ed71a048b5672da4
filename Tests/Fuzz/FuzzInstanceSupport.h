// What the fuzz targets that drive a real instance or read files share: a folder of the
// run's own, the module entered once with its settings there, one instance made through the plug-in factory and started as
// a host starts it, blocks of a quiet stereo signal, and the abort that reports a broken
// property. The fuzzer's one thread calls all of it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <cmath>
#include <vector>

#include "../../Tools/TestHost/HostCalls.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

// AddressSanitizer's defaults for these targets (ASAN_OPTIONS still wins): a quarantine of
// 32 MB instead of 256. An instance's state churns megabytes per input, and cycling through the
// larger quarantine made each input fault in fresh pages for a third of its time; memory freed
// within the last 32 MB of frees is still caught when used.
extern "C" __attribute__((weak)) const char* __asan_default_options() { return "quarantine_size_mb=32"; }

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

// libFuzzer's flags of a target that drives the module, put before the command line's own
// (which win): no leak check per input, since the module's memory pool keeps the blocks it
// grows by (every input that grows it would be scanned as a leak; the check at the end
// stays), and inputs chosen without the feature-frequency schedule, whose upkeep over the
// module's many features cost more than the inputs did. libFuzzer reads the flags after
// LLVMFuzzerInitialize, which calls this with its arguments.
inline void preferFlags(int* argc, char*** argv)
{
    static const char* const kFlags[] = {"-detect_leaks=0", "-entropic=0"};
    constexpr int kCount = int(sizeof kFlags / sizeof kFlags[0]);
    if (!argc || !argv || *argc < 1) return;
    // Never freed: libFuzzer keeps pointing into it.
    char** out = new char*[size_t(*argc) + kCount + 1];
    out[0] = (*argv)[0];
    for (int i = 0; i < kCount; ++i) out[1 + i] = const_cast<char*>(kFlags[i]);
    for (int i = 1; i < *argc; ++i) out[kCount + i] = (*argv)[i];
    *argc += kCount;
    out[*argc] = nullptr;
    *argv = out;
}

// The module entered as a host enters it, with settings that belong to this run only.
inline void enterModule()
{
    const std::string& folder = runFolder();
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    qel::CSystem::setSettingsRoot(qel::CString((folder + "/plugins/").c_str()));
    if (!qel::CPluginModule::enter()) fail("module entry");
}

// Every parameter the instance's state carries (the names its master registry's presets use),
// with a description.
inline std::vector<qel::CAudioParamEntry*> storedParams(qel::CAudioWrapperVST3* instance)
{
    qel::CAudioParamRegistry* registry = instance->registry();
    qel::CWriteSeqBuffer out;
    check(registry->acquirePreset(false, -1, -1, out), "acquirePreset");
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    qel::CAudioPreset preset;
    check(preset.load(reader), "the instance's preset");
    std::vector<qel::CAudioParamEntry*> entries;
    for (const auto& node : preset.values) {
        qel::CString name = registry->getHierarchy();
        name.append(node.key);
        qel::CAudioParamEntry* entry = instance->collector()->getParam(name);
        qel::CAudioParamLock lock(entry, nullptr);
        if (entry->info()) entries.push_back(entry);
    }
    if (entries.empty()) fail("no stored parameters");
    return entries;
}

// Every number of the parameters is finite and within its declared range, on the user
// interface's side and on the audio side.
inline void checkValuesSound(const std::vector<qel::CAudioParamEntry*>& entries)
{
    for (qel::CAudioParamEntry* entry : entries) {
        qel::CAudioParamLock lock(entry, nullptr);
        const qel::CAudioParamInfo* info = entry->info();
        if (!info || info->dataType != qel::CAudioParamLayout::kDouble) continue;
        for (const qel::CAudioParamStorage* v : {&entry->values(), &entry->audioValues()}) {
            for (int32_t g = 0; g < v->groupCount; ++g)
                for (int32_t e = 0; e < v->elementCount(g); ++e)
                    for (int32_t k = 0; k < v->elementSize; ++k) {
                        const double x = v->value(g, e, k);
                        if (!std::isfinite(x)) fail("a parameter holds a number that is not finite");
                        if (k < info->minValues.count() && k < info->maxValues.count() &&
                            (x < std::fmin(info->minValues[k], info->maxValues[k]) ||
                             x > std::fmax(info->minValues[k], info->maxValues[k])))
                            fail("a parameter holds a number outside its range");
                    }
        }
    }
}

// LLVMFuzzerInitialize of a target that drives the module: its flags, then the module.
inline int enterModule(int* argc, char*** argv)
{
    preferFlags(argc, argv);
    enterModule();
    return 0;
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
        instance->setActive(true);
        instance->setProcessing(true);
    }
    // The fuzz targets keep theirs for the life of the process, as the module; a program
    // that ends by itself lets it go first.
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;
    void close()
    {
        instance->setProcessing(false);
        instance->setActive(false);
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
