// The factory the bundle hands out: its fields as a host reads them, its class identifier,
// its life across a host's releases, definitions that hold no project to describe it, and a
// host that leaves the module and enters it again without unloading the library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../Core/CObjectTestSupport.h"
#include "Audio/VST/CPluginFactory.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CMemPool.h"
#include "Core/CModuleInit.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "VST3InstanceFixture.h"

namespace {

using namespace Steinberg;

// What a host does that leaves the library loaded: the last ModuleExit, then a new
// ModuleEntry. Everything the module made is made anew (the factory among it).
void enterAgain()
{
    ASSERT_EQ(qel::CModuleInit::entryCount(), 1) << "only the test program's own entry";
    // Outside the framework's memory: the exit frees all of it.
    const std::string settings = qel::CSystem::getSettingsRoot().cstr();
    qel::CPluginModule::exit();
    qel::CSystem::setSettingsRoot(qel::CString(settings.c_str()));
    ASSERT_TRUE(qel::CPluginModule::enter());
}

TEST(PluginModule, TextFieldsStayTerminatedAndZeroPadded)
{
    struct Case {
        int textLength;
        int width;
        int copied;
    };
    // Shorter than the field, one short of it, exactly its width, and beyond.
    const Case cases[] = {{10, 64, 10}, {63, 64, 63}, {64, 64, 63}, {200, 64, 63}, {0, 32, 0}};
    for (const Case& c : cases) {
        char field[256];
        std::memset(field, 'x', sizeof field);
        const qel::CString text(std::string(size_t(c.textLength), 'a').c_str());
        qel::CPluginModule::copyField(field, c.width, text);
        EXPECT_EQ(std::strlen(field), size_t(c.copied)) << c.textLength << " into " << c.width;
        for (int i = c.copied; i < c.width; ++i) ASSERT_EQ(field[i], 0) << "byte " << i;
        EXPECT_EQ(field[c.width], 'x') << "nothing written past the field";
    }
}

TEST(PluginModule, ClassInfoFromTheShippedProject)
{
    const qel::CObject* project = qel::CObject::sharedRoot()->findObject("project");
    ASSERT_NE(project, nullptr);
    PClassInfo2 info;
    ASSERT_TRUE(qel::CPluginModule::fillClassInfo(project, &info));
    // "763DD9B0-5E82-4957-9F8F-DC270BE89C90": digit pairs in text order.
    const uint8_t expected[16] = {0x76, 0x3D, 0xD9, 0xB0, 0x5E, 0x82, 0x49, 0x57,
                                  0x9F, 0x8F, 0xDC, 0x27, 0x0B, 0xE8, 0x9C, 0x90};
    EXPECT_EQ(std::memcmp(info.cid, expected, 16), 0);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "VIRN");
    EXPECT_STREQ(info.subCategories, "Fx|Analyzer");
    EXPECT_STREQ(info.vendor, "");
    EXPECT_STREQ(info.sdkVersion, "VST 3.6.5");
    EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
    PFactoryInfo factory;
    qel::CPluginModule::fillFactoryInfo(project, &factory);
    EXPECT_STREQ(factory.vendor, "Kestrum");
    EXPECT_EQ(factory.flags, PFactoryInfo::kUnicode);
}

TEST(PluginModule, FactoryOutlivesTheHostsReleases)
{
    IPluginFactory* first = qel::CPluginModule::getFactory();
    ASSERT_NE(first, nullptr);
    auto* factory = static_cast<qel::CPluginFactory*>(first);
    const uint32 held = factory->referenceCount();
    IPluginFactory* second = qel::CPluginModule::getFactory();
    EXPECT_EQ(second, first);
    EXPECT_EQ(factory->referenceCount(), held + 1);
    second->release();
    first->release();
    // The host holds nothing now; the module's own reference keeps the factory usable.
    EXPECT_GE(factory->referenceCount(), 1u);
    IPluginFactory* again = qel::CPluginModule::getFactory();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->countClasses(), 1);
    again->release();
}

// The factory is made once per entry of the module: entered again, this call is the first.
TEST(PluginModule, DefinitionsWithoutProjectGiveNoFactory)
{
    enterAgain();
    if (HasFatalFailure()) return;

    // Everything the factory reports, under another name.
    qel::CObject* shipped = qel::CObject::sharedRoot();
    qel::CObject* definitions = new qel::CObject();
    definitions->initAsRoot(nullptr);
    qel::CObject* renamed = nullptr;
    ASSERT_EQ(definitions->addChild(&renamed, "core:object", "projects", false), nullptr);
    renamed->attrs().setString("plugin-uuid", "763DD9B0-5E82-4957-9F8F-DC270BE89C90");
    renamed->attrs().setString("app-name", "VIRN");
    renamed->attrs().setString("app-vendor", "Kestrum");

    IPluginFactory* factory = nullptr;
    std::vector<std::string> lines;
    {
        qeltest::CCaptureConsole log;
        qel::CObject::setSharedRoot(definitions);
        factory = qel::CPluginModule::getFactory();
        qel::CObject::setSharedRoot(shipped);
        lines = log.lines;
    }
    definitions->release();
    EXPECT_EQ(factory, nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "The definitions hold no 'project' object.");
    EXPECT_EQ(lines[1].rfind("Sources/Audio/VST/CPluginModule( ", 0), 0u) << lines[1];

    // Nothing was kept from the failure: with the project back, the next call makes the factory.
    factory = qel::CPluginModule::getFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->countClasses(), 1);
    factory->release();
}

// The host's audio thread outlives the module's exit: the memory it held from the pool went
// with the exit, and after the new entry it must be a real-time thread of the pool again, as
// must a thread started after the entry.
TEST(PluginModule, AudioThreadsStayRealTimeAcrossAnExitAndANewEntry)
{
    std::atomic<int> step{0};
    bool before = false, stale = true, after = false;
    auto pooledWork = [] {
        for (uint64_t n : {16u, 240u, 1600u, 4080u}) {
            void* blocks[40];
            for (void*& b : blocks) std::memset(b = qel::CMemPool::alloc(n), 0x5A, n);
            for (void* b : blocks) qel::CMemPool::free(b);
        }
    };
    std::thread audio([&] {
        qel::CMemPool::markRealtimeThread();
        pooledWork();
        before = qel::CMemPool::isRealtimeThread();
        step = 1;
        while (step.load() != 2) std::this_thread::yield();
        stale = qel::CMemPool::isRealtimeThread();
        qel::CMemPool::markRealtimeThread();
        pooledWork();
        after = qel::CMemPool::isRealtimeThread();
    });
    while (step.load() != 1) std::this_thread::yield();
    enterAgain();
    step = 2;
    audio.join();
    EXPECT_TRUE(before);
    EXPECT_FALSE(stale) << "nothing of the freed thread state is read after the exit";
    EXPECT_TRUE(after);

    bool fresh = false;
    std::thread([&] {
        qel::CMemPool::markRealtimeThread();
        pooledWork();
        fresh = qel::CMemPool::isRealtimeThread();
    }).join();
    EXPECT_TRUE(fresh);
}

}  // namespace
