// The plug-in factory the host receives from GetPluginFactory: the factory information and
// the classes registered with it, and instance creation. Host main thread; reference counts
// may move on any thread.
#pragma once

#include <atomic>

#include "pluginterfaces/base/ipluginbase.h"

namespace qel {

// The SDK's interfaces have no virtual destructor by design: their objects die in `release`.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class CPluginFactory final : public Steinberg::IPluginFactory3 {
public:
    // Builds one instance of a class; null when it cannot.
    using CreateProc = Steinberg::FUnknown* (*)(void* context);

    // Made with the system allocator, not the memory pool: a host may keep its reference
    // after the module's last exit has freed the pool. The count starts at 1.
    static CPluginFactory* create(const Steinberg::PFactoryInfo& info);

    // False when the table is full.
    bool registerClass(const Steinberg::PClassInfo2& info, CreateProc create, void* context);
    // Refuses every further instance, for a module whose process state is gone while the
    // host still holds the factory.
    void disable() { m_disabled.store(true, std::memory_order_release); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid, void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

    Steinberg::uint32 referenceCount() const { return Steinberg::uint32(m_refs.load(std::memory_order_acquire)); }

private:
    explicit CPluginFactory(const Steinberg::PFactoryInfo& info) : m_info(info) {}
    ~CPluginFactory();

    struct CEntry {
        Steinberg::PClassInfo2 info;
        CreateProc create;
        void* context;
    };

    // A fixed table: no pool block, which could die before the factory does.
    static constexpr int kMaxClasses = 4;

    Steinberg::PFactoryInfo m_info;
    CEntry m_classes[kMaxClasses]{};
    int m_classCount = 0;
    Steinberg::FUnknown* m_hostContext = nullptr;
    std::atomic<int32_t> m_refs{1};
    std::atomic<bool> m_disabled{false};
};

#pragma GCC diagnostic pop

}  // namespace qel
