// A registry changed on the host's thread notifies the interface base with the registry's
// mutex held, while an editor's registry commands run on the user-interface thread: neither
// may wait for a lock the other holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Audio/CAudioParamRegistry.h"
#include "ParamInterfaceFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

class ParamInterfaceRegistryStressTest : public ParamInterfaceFixture {};

TEST_F(ParamInterfaceRegistryStressTest, HostProgramChangesAndEditorRegistryCommandsNeverDeadlockStress)
{
    buildInstance({{"file", factoryResource(3, "ProtoStressFactory.cbf")}});
    Editor a = addEditor("ui");
    a.poll();
    CRegistryRecorder watcher;
    a.client->listenRegistry("plugin.param-registry", &watcher);

    std::atomic<int> hostChanges{0}, editorRounds{0};
    std::thread host([&] {
        for (int i = 0; i < 2000; ++i, ++hostChanges) master->setCurrentProgram(i % 3, nullptr);
    });
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i, ++editorRounds) {
            CRegistryRecorder r;
            const int32_t id = a.client->listenRegistry("plugin.param-registry", &r);
            a.client->requestPreset(id, i, false, -1, -1);
            a.client->unlistenRegistry(id);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((hostChanges < 2000 || editorRounds < 2000) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (hostChanges < 2000 || editorRounds < 2000) {
        // Threads stuck on each other's locks can be neither joined nor left running.
        std::fprintf(stderr, "deadlock: %d program changes, %d editor rounds\n", hostChanges.load(),
                     editorRounds.load());
        std::_Exit(1);
    }
    host.join();
    editor.join();
    a.poll();
    EXPECT_FALSE(watcher.take().empty()) << "the program changes were announced";
}

}  // namespace
