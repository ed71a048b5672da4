// Target references are looked up again on every use, so their cost is that of a path walk
// plus a type check. Measured in a tree of 457 objects (8 groups x 8 panels x 6 items), next
// to the bare path lookup; and, alongside, an update notification to 1, 8 and 64 listeners.
#include <benchmark/benchmark.h>

#include "../Support/BenchSupport.h"
#include "Core/CCreatorTables.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"

using namespace qel;

namespace {

class CNotAPanel : public CObject {};

CObject* addPlain(CObject* owner, const char* name)
{
    CObject* child = nullptr;
    qelbench::check(owner->addChild(&child, CString("core:object"), CString(name), false), "building the tree");
    return child;
}

// The tree's objects are made by their registered type key, as definitions make them: an
// unregistered key makes plain objects too, but logs every one.
void registerCoreTypes()
{
    static const bool registered = [] {
        for (int t = 1; t <= CCreatorTables::kTableCount; ++t)
            qelbench::check(CCreatorTables::registerTable(t), "registering the core types");
        return true;
    }();
    (void)registered;
}

struct Tree {
    Tree()
    {
        registerCoreTypes();
        root = new CObject();
        root->initAsRoot(nullptr);
        char name[32];
        for (int g = 0; g < 8; ++g) {
            snprintf(name, sizeof name, "group#%d", g);
            CObject* group = addPlain(root, name);
            for (int p = 0; p < 8; ++p) {
                snprintf(name, sizeof name, "panel#%d", p);
                CObject* panel = addPlain(group, name);
                for (int i = 0; i < 6; ++i) {
                    snprintf(name, sizeof name, "item#%d", i);
                    addPlain(panel, name);
                }
            }
        }
        owner = qelbench::require(root->findObject(CString("group#0.panel#0.item#0")), "group#0.panel#0.item#0");
        CError::release(owner->setAttr(CString("target"), CString("group#5.panel#3.item#4"), true));
    }
    ~Tree() { root->release(); }

    CObject* root = nullptr;
    CObject* owner = nullptr;
};

void BM_FindObjectAbsolute(benchmark::State& state)
{
    Tree tree;
    const CString path("group#5.panel#3.item#4");
    for (auto _ : state) benchmark::DoNotOptimize(tree.owner->findObject(path));
}
BENCHMARK(BM_FindObjectAbsolute);

// Fixed path, attribute path, relative path (a sibling of the owner), and a path whose object
// fails the type check.
void BM_TargetResolveFixed(benchmark::State& state)
{
    Tree tree;
    CTarget<CObject*> target;
    target.init(tree.owner, CString("group#5.panel#3.item#4"));
    if (!target.resolve()) state.SkipWithError("target not found");
    for (auto _ : state) benchmark::DoNotOptimize(target.resolve());
}
BENCHMARK(BM_TargetResolveFixed);

void BM_TargetResolveAttr(benchmark::State& state)
{
    Tree tree;
    CTarget<CObject*> target;
    target.init(tree.owner, CString(), CString(), nullptr, CString("target"));
    if (!target.resolve()) state.SkipWithError("target not found");
    for (auto _ : state) benchmark::DoNotOptimize(target.resolve());
}
BENCHMARK(BM_TargetResolveAttr);

void BM_TargetResolveRelative(benchmark::State& state)
{
    Tree tree;
    CTarget<CObject*> target;
    target.init(tree.owner, CString("^.item#5"));
    if (!target.resolve()) state.SkipWithError("target not found");
    for (auto _ : state) benchmark::DoNotOptimize(target.resolve());
}
BENCHMARK(BM_TargetResolveRelative);

void BM_TargetResolveWrongType(benchmark::State& state)
{
    Tree tree;
    CTarget<CNotAPanel*> target;
    target.init(tree.owner, CString("group#5.panel#3.item#4"));
    for (auto _ : state) benchmark::DoNotOptimize(target.resolve());
}
BENCHMARK(BM_TargetResolveWrongType);

struct CountingListener final : CUpdateListener {
    ~CountingListener() override { listen(nullptr); }
    void onUpdate(const CUpdateInfo*) override { ++calls; }
    long calls = 0;
};

void BM_NotifyUpdate(benchmark::State& state)
{
    CUpdateNotifier notifier;
    const int n = int(state.range(0));
    auto* listeners = new CountingListener[size_t(n)];
    for (int i = 0; i < n; ++i) listeners[i].listen(&notifier, reinterpret_cast<const void*>(intptr_t(1)));
    CUpdateInfo info;
    info.key = 1;
    for (auto _ : state) notifier.notifyUpdate(&info);
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    delete[] listeners;
}
BENCHMARK(BM_NotifyUpdate)->Arg(1)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
