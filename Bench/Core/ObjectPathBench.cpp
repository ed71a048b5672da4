// Path lookup in an object tree of 611 objects (root, 10 groups x 10 panels x 5 controls):
// absolute, relative and owner-step paths, the shared tree, and resolveFullName.
#include <benchmark/benchmark.h>

#include <string>

#include "../Support/BenchSupport.h"
#include "Core/CListenerRegistry.h"
#include "Core/CObject.h"

using namespace qel;

namespace {

// Two trees: the one under root has 1 + 10 + 100 + 500 = 611 objects, the shared one 1 + 4 + 16 +
// 64 = 85. The control pointer refers into the first tree and is valid only while root is.
struct CTree {
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CObject* control = nullptr;  // g7.p3.c2

    CTree()
    {
        shared = new CObject();
        shared->initAsRoot(nullptr);
        CObject::setSharedRoot(shared);
        root = new CObject();
        root->initAsRoot(new CListenerRegistry());
        build(root, 10, 10, 5);
        build(shared, 4, 4, 4);
        control = qelbench::require(root->findObject("g7.p3.c2"), "g7.p3.c2");
    }
    // The shared root is still registered while the main tree is released; it is then unregistered
    // before its own release, so the global pointer never outlasts the tree it names.
    ~CTree()
    {
        root->release();
        CObject::setSharedRoot(nullptr);
        shared->release();
    }
    static CObject* add(CObject* owner, const std::string& name)
    {
        CObject* o = nullptr;
        // The new object comes back through the out parameter, and the returned error goes through
        // check before the pointer is handed on.
        qelbench::check(owner->addChild(&o, "content", name.c_str(), false), "building the tree");
        return o;
    }
    static void build(CObject* r, int groups, int panels, int controls)
    {
        for (int g = 0; g < groups; ++g) {
            CObject* go = add(r, qelbench::indexedName("g", g));
            for (int p = 0; p < panels; ++p) {
                CObject* po = add(go, qelbench::indexedName("p", p));
                for (int c = 0; c < controls; ++c) add(po, qelbench::indexedName("c", c));
            }
        }
    }
};

// Built on first use and then shared by all benchmarks here, which only look things up in it.
// Function-local, so no tree is built during static initialization.
CTree& tree()
{
    static CTree t;
    return t;
}

// The path becomes a CString before the loop, so only the lookup is timed. The trial lookup also
// catches a path that finds nothing: SkipWithError ahead of the loop makes its body run zero
// times, so a failed search is never reported as a fast one.
void lookup(benchmark::State& state, const char* path, bool fromControl)
{
    CObject* from = fromControl ? tree().control : tree().root;
    const CString p(path);
    if (!from->findObject(p)) state.SkipWithError("path does not resolve");
    for (auto _ : state) benchmark::DoNotOptimize(from->findObject(p));
}

void BM_FindAbsolute3(benchmark::State& s) { lookup(s, "g7.p3.c2", false); }
void BM_FindAbsoluteSlash(benchmark::State& s) { lookup(s, "/g9.p9.c4", true); }
// From g7.p3.c2 one owner step leads to p3, whose child c4 is the target.
void BM_FindRelativeChild(benchmark::State& s) { lookup(s, "^.c4", true); }
// Three owner steps climb from c2 over p3 and g7 to the root, then three names lead down into
// another group.
void BM_FindOwnerSteps(benchmark::State& s) { lookup(s, "^^^.g2.p5.c1", true); }
void BM_FindIndexed(benchmark::State& s) { lookup(s, "g7.p3#0.c2", false); }
// Indices in the shared tree stop at 3, so g3 is its last group; a path such as g7.p3.c2 exists
// only in the main tree.
void BM_FindShared(benchmark::State& s) { lookup(s, "shared::g3.p1.c0", true); }

void BM_FindChild(benchmark::State& state)
{
    // The control's owner is p3, which holds c0 to c4, so this measures one search among five
    // siblings without any path.
    CObject* panel = tree().control->owner();
    const CString name("c3");
    for (auto _ : state) benchmark::DoNotOptimize(panel->findChild(name));
}

void BM_ResolveFullNameMissing(benchmark::State& state)
{
    // Panel p3 has no child of this name, so the call is timed on a path whose last part names no
    // object.
    const CString p("^.missing");
    for (auto _ : state) benchmark::DoNotOptimize(tree().control->resolveFullName(p));
}

BENCHMARK(BM_FindAbsolute3);
BENCHMARK(BM_FindAbsoluteSlash);
BENCHMARK(BM_FindRelativeChild);
BENCHMARK(BM_FindOwnerSteps);
BENCHMARK(BM_FindIndexed);
BENCHMARK(BM_FindShared);
BENCHMARK(BM_FindChild);
BENCHMARK(BM_ResolveFullNameMissing);

}  // namespace

BENCHMARK_MAIN();
