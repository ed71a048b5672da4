// The module initialiser as a host meets it: the test library, built from the real layers,
// is loaded with dlopen, entered and left through its exported entry points and unloaded with
// dlclose. Steps must run in list order, clean-ups in reverse, the application must start
// and finish, a second load must work, and unloading must leave no thread and no leak. An
// import the system still holds at the last exit must find everything it may touch in place
// when it goes on, and a later entry must find a module that works.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../../Tools/TestHost/ThreadCount.h"
#include "ModuleTestHooks.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QEL_TEST_LEAK_CHECK 1
#else
#define QEL_TEST_LEAK_CHECK 0
#endif

namespace {

const char* const kLibrary = QEL_MODULE_TESTLIB;

// The plug-in's module steps, in the order they must set up.
const std::vector<std::string> kSteps = {
    "load-time",          "identifier-counter", "memory-pool",       "large-blocks",  "bench-counters",
    "timebase",           "processor-count",    "build-info",        "bundle-path",   "author-text",
    "thread-names",       "idle-threads",       "notifier-registry", "resource-map",  "app-data",
    "type-registry",      "viz-slot-table",     "main-loop",         "clipboard",     "event-bridges",
    "window-system",      "scaled-image-cache", "fft-plans",         "brush-cache",   "audio-classes",
    "other-classes",      "ui-classes",         "shared-root",       "application",   "spectrum-imports",
};

// One stream of what the library reported: "+step" before a set-up, "-step" before a
// clean-up, "log:<line>" for each log line; and the facts of the last probe.
struct CRecord {
    std::vector<std::string> events;
    std::map<std::string, std::string> facts;

    QelModuleTestHooks hooks()
    {
        return {this,
                [](void* user, const char* name, int init) {
                    static_cast<CRecord*>(user)->events.push_back((init ? "+" : "-") + std::string(name));
                },
                [](void* user, const char* line) { static_cast<CRecord*>(user)->events.push_back("log:" + std::string(line)); },
                [](void* user, const char* key, const char* value) { static_cast<CRecord*>(user)->facts[key] = value; }};
    }

    std::vector<std::string> steps(char sign) const
    {
        std::vector<std::string> names;
        for (const std::string& e : events)
            if (e[0] == sign) names.push_back(e.substr(1));
        return names;
    }
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        for (const std::string& e : events)
            if (e.rfind("log:", 0) == 0) lines.push_back(e.substr(4));
        return lines;
    }
    // Position of the first event starting with `prefix`, or -1.
    int find(const std::string& prefix) const
    {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].rfind(prefix, 0) == 0) return int(i);
        return -1;
    }
};

class CLoadedLibrary {
public:
    bool open()
    {
        handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            ADD_FAILURE() << dlerror();
            return false;
        }
        entry = reinterpret_cast<QelModuleEntryProc>(dlsym(handle, "ModuleEntry"));
        exit = reinterpret_cast<QelModuleExitProc>(dlsym(handle, "ModuleExit"));
        holdImport = reinterpret_cast<QelModuleHoldImportProc>(dlsym(handle, "ModuleTestHoldImport"));
        releaseImport = reinterpret_cast<QelModuleReleaseImportProc>(dlsym(handle, "ModuleTestReleaseImport"));
        importFound = reinterpret_cast<QelModuleImportFoundProc>(dlsym(handle, "ModuleTestImportFound"));
        importDeleted = reinterpret_cast<QelModuleImportDeletedProc>(dlsym(handle, "ModuleTestImportDeleted"));
        return entry && exit && holdImport && releaseImport && importFound && importDeleted;
    }
    int close()
    {
        const int result = dlclose(handle);
        handle = nullptr;
        return result;
    }
    ~CLoadedLibrary()
    {
        if (handle) dlclose(handle);
    }

    void* handle = nullptr;
    QelModuleEntryProc entry = nullptr;
    QelModuleExitProc exit = nullptr;
    QelModuleHoldImportProc holdImport = nullptr;
    QelModuleReleaseImportProc releaseImport = nullptr;
    QelModuleImportFoundProc importFound = nullptr;
    QelModuleImportDeletedProc importDeleted = nullptr;
};

bool isLoaded()
{
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}


std::vector<std::string> reversed(std::vector<std::string> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// A start that worked: the application runs with the build's shared data, every class the
// tables can bind is registered, the process-wide values are set and no step failed.
void expectStarted(const CRecord& record)
{
    const std::vector<std::string> log = record.log();
    ASSERT_FALSE(log.empty());
    const int app = record.find("+application");
    const int init = record.find("log:Initializing application...");
    const int shared = record.find("log:loadXMLData \"SharedData.xml\" init time: ");
    EXPECT_GT(app, 0);
    EXPECT_GT(init, app) << "logged by the application step";
    EXPECT_GT(shared, init) << "the shared data loads after the application starts";
    for (const std::string& line : log)
        EXPECT_EQ(line.find("Sources/"), std::string::npos) << "a step reported a failure: " << line;

    const std::map<std::string, std::string>& f = record.facts;
    EXPECT_EQ(f.at("application"), "yes");
    EXPECT_EQ(f.at("app-name"), "VIRN");
    for (const char* key : {"core:attr-doubler", "core:shared-attribute", "core:timer", "ui:ui-event-bridge", "audio:param"})
        EXPECT_EQ(f.at(key), "registered") << key;
    EXPECT_EQ(f.at("build-info-count"), "5");
    EXPECT_EQ(f.at("_plugin-format"), "VST3");
    EXPECT_EQ(f.at("bundle-path"), kLibrary) << "outside a bundle the library itself";
    EXPECT_EQ(f.at("author"), "Kestrum");
    EXPECT_GE(std::stoi(f.at("processor-count")), 1);
    EXPECT_EQ(f.at("identifier-step"), "1") << "two draws of the identifier counter";
    EXPECT_EQ(f.at("worker-runs"), "2");
    EXPECT_EQ(f.at("idle-threads"), "2") << "a cleared pool's threads wait on the free list";
    EXPECT_EQ(f.at("brush-size"), "4") << "a brush, held by the cache until its step releases it";
    EXPECT_EQ(f.at("fonts"), "8") << "every font object of the shared data has its regular face";
    EXPECT_EQ(f.at("image-sets"), "29") << "every image-set object of the shared data has its set";
    const double sinceLoad = std::stod(f.at("seconds-since-load"));
    EXPECT_GE(sinceLoad, 0.0);
    EXPECT_LT(sinceLoad, 60.0) << "measured from this load";
}

// The clean-ups of a full exit: every step in reverse, the imports left by editors waited for
// first, then the application finished and its shared tree released right after.
void expectFinished(const CRecord& record)
{
    EXPECT_EQ(record.steps('-'), reversed(kSteps));
    EXPECT_TRUE(record.steps('+').empty());
    const int finalizing = record.find("log:Finalizing application...");
    EXPECT_GT(finalizing, record.find("-application"));
    EXPECT_LT(finalizing, record.find("-shared-root"));
    for (const std::string& line : record.log())
        EXPECT_EQ(line.find("Sources/"), std::string::npos) << line;
}

// The threads of this process whose system name is `name`.
int threadsNamed(const char* name)
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            count += std::getline(comm, line) && line == name;
        }
        closedir(dir);
    }
    return count;
}

// The count of threads named `name` once it is `expected`, or after ten seconds.
int threadsNamedOnce(const char* name, int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int count = threadsNamed(name);
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = threadsNamed(name);
    }
    return count;
}

// One instance of the library's class made through its factory as a host makes it, one block
// of a sine processed and the instance released: empty when every call worked and the output
// was the input, bit for bit (the analyser passes its audio through); else what failed.
std::string processOneBlock(void* library)
{
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory"));
    IPluginFactory* factory = getFactory ? getFactory() : nullptr;
    if (!factory) return "no factory";
    PClassInfo info;
    IComponent* component = nullptr;
    const bool made = factory->getClassInfo(0, &info) == kResultOk &&
                      factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) == kResultOk;
    factory->release();
    if (!made || !component) return "createInstance";
    HostApplication hostApp;
    IAudioProcessor* processor = nullptr;
    std::string failed;
    constexpr int32 kFrames = 512;
    float in[2][kFrames], out[2][kFrames] = {};
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < kFrames; ++s) in[c][s] = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * s / 48000.0 + c));
    float* inPtr[2] = {in[0], in[1]};
    float* outPtr[2] = {out[0], out[1]};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inPtr;
    outBus.channelBuffers32 = outPtr;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kFrames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    ProcessSetup setup{kRealtime, kSample32, kFrames, 48000.0};
    if (component->initialize(&hostApp) != kResultOk) {
        failed = "initialize";
    } else if (component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) != kResultOk) {
        failed = "IAudioProcessor";
    } else if (processor->setupProcessing(setup) != kResultOk || component->setActive(true) != kResultOk) {
        failed = "setupProcessing or setActive";
    } else {
        processor->setProcessing(true);
        if (processor->process(data) != kResultOk)
            failed = "process";
        else if (std::memcmp(in, out, sizeof in) != 0)
            failed = "the output is not the input";
        processor->setProcessing(false);
        component->setActive(false);
    }
    if (processor) processor->release();
    component->terminate();
    component->release();
    return failed;
}

void expectNoLeaks()
{
#if QEL_TEST_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "blocks left after unloading (see the report above)";
#endif
}

}  // namespace

TEST(ModuleLoad, StepsRunInOrderAndCleanUpsInReverse)
{
    const int threadsBefore = host::threadCountSettled();
    CLoadedLibrary library;
    ASSERT_TRUE(library.open());
    EXPECT_EQ(dlsym(library.handle, "_ZN3qel12CModuleSteps5enterEv"), nullptr) << "only the entry points are exported";

    CRecord start;
    QelModuleTestHooks hooks = start.hooks();
    ASSERT_TRUE(library.entry(&hooks));
    EXPECT_EQ(start.steps('+'), kSteps);
    EXPECT_TRUE(start.steps('-').empty());
    expectStarted(start);
    EXPECT_GE(host::threadCount(), threadsBefore + 2) << "the idle worker threads";

    CRecord finish;
    hooks = finish.hooks();
    ASSERT_TRUE(library.entry(&hooks));  // nested: counted only, hooks now report here
    EXPECT_TRUE(finish.events.empty());
    EXPECT_EQ(finish.facts.at("application"), "yes");
    ASSERT_TRUE(library.exit());
    EXPECT_TRUE(finish.events.empty()) << "the inner exit leaves everything in place";
    ASSERT_TRUE(library.exit());
    expectFinished(finish);

    ASSERT_EQ(library.close(), 0);
    EXPECT_FALSE(isLoaded()) << "the library must really unload";
    EXPECT_EQ(host::threadCountAfterJoins(threadsBefore), threadsBefore) << "unloading leaves no thread running";
    expectNoLeaks();
}

TEST(ModuleLoad, EnteringAgainAndASecondLoadStartAfresh)
{
    CLoadedLibrary library;
    ASSERT_TRUE(library.open());
    {
        CRecord first;
        QelModuleTestHooks hooks = first.hooks();
        ASSERT_TRUE(library.entry(&hooks));
        expectStarted(first);
        first.events.clear();
        ASSERT_TRUE(library.exit());
        expectFinished(first);
        first.events.clear();
        ASSERT_TRUE(library.exit());  // one exit too many: nothing to clean up again
        EXPECT_TRUE(first.events.empty());
    }
    {
        // The host enters again without unloading: every step runs again on released state.
        CRecord again;
        QelModuleTestHooks hooks = again.hooks();
        ASSERT_TRUE(library.entry(&hooks));
        EXPECT_EQ(again.steps('+'), kSteps);
        expectStarted(again);
        again.events.clear();
        ASSERT_TRUE(library.exit());
        expectFinished(again);
    }
    ASSERT_EQ(library.close(), 0);
    ASSERT_FALSE(isLoaded());

    // A new load of the library: fresh static state, the application starts again.
    ASSERT_TRUE(library.open());
    CRecord second;
    QelModuleTestHooks hooks = second.hooks();
    ASSERT_TRUE(library.entry(&hooks));
    EXPECT_EQ(second.steps('+'), kSteps);
    expectStarted(second);
    second.events.clear();
    ASSERT_TRUE(library.exit());
    expectFinished(second);
    ASSERT_EQ(library.close(), 0);
    EXPECT_FALSE(isLoaded());
    expectNoLeaks();
}

// Last in this program: from here on the library stays loaded (also in a shard of it), and
// the tests above check that it unloads.
TEST(ModuleLoad, AnImportTheSystemHoldsAtTheLastExitKeepsTheModuleWholeUntilItEnds)
{
    const int threadsBefore = host::threadCountSettled();
    char folder[] = "/tmp/qel-module-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string table = std::string(folder) + "/table.csv";
    {
        std::ofstream file(table);
        for (int row = 0; row < 64; ++row) file << 100 * (row + 1) << "," << -row * 0.5 << "\n";
    }
    CLoadedLibrary library;
    ASSERT_TRUE(library.open());
    CRecord start;
    QelModuleTestHooks hooks = start.hooks();
    ASSERT_TRUE(library.entry(&hooks));
    expectStarted(start);

    // The editor closes while the system holds the import's read; then the host leaves.
    ASSERT_TRUE(library.holdImport(table.c_str()));
    EXPECT_EQ(threadsNamedOnce("spectrum-file", 1), 1) << "the import's thread names itself as it starts";
    start.events.clear();
    ASSERT_TRUE(library.exit());
    EXPECT_EQ(start.steps('-'), std::vector<std::string>{"spectrum-imports"})
        << "released while the import may still touch it";
    ASSERT_EQ(library.close(), 0);
    EXPECT_TRUE(isLoaded()) << "the import's thread returns into the library";

    // The read returns: the import, asked to stop, ends on its own.
    library.releaseImport();
    EXPECT_EQ(threadsNamedOnce("spectrum-file", 0), 0) << "the import's thread did not end";
    EXPECT_STREQ(library.importFound(), "application running, thread named 'spectrum-file'");

    // A host loads and enters the library again: the module it finds still set up works.
    ASSERT_TRUE(library.open());
    CRecord again;
    hooks = again.hooks();
    ASSERT_TRUE(library.entry(&hooks));
    EXPECT_TRUE(again.steps('+').empty()) << "nothing was released, so nothing is set up again";
    EXPECT_EQ(again.facts.at("application"), "yes");
    EXPECT_EQ(again.facts.at("app-name"), "VIRN");
    EXPECT_EQ(again.facts.at("audio:param"), "registered");
    EXPECT_EQ(processOneBlock(library.handle), "");

    // Its last exit finds the import ended: it is deleted and everything is released.
    EXPECT_FALSE(library.importDeleted());
    again.events.clear();
    ASSERT_TRUE(library.exit());
    expectFinished(again);
    EXPECT_TRUE(library.importDeleted());
    ASSERT_EQ(library.close(), 0);
    EXPECT_EQ(host::threadCountAfterJoins(threadsBefore), threadsBefore) << "a thread was left running";
    expectNoLeaks();
    std::remove(table.c_str());
    rmdir(folder);
}
