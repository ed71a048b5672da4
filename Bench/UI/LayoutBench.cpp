// The layout engine on an editor-like tree of 1,011 views (10 docked panels of 10 inline
// rows of 9 items, some overlays, borders and spreads): the first full drain, a re-layout of
// every container, a scale change, and an incremental update of one view.
#include "UI/CViewArea.h"
#include "../Support/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace qel;

namespace {

using A = CViewArea;

class CountingOwner : public CViewAreaUpdateHandler {
public:
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect&) override
    {
        ++reports;
        benchmark::DoNotOptimize(total.x);
        return nullptr;
    }
    int64_t reports = 0;
};

struct Tree {
    std::vector<std::unique_ptr<CountingOwner>> owners;
    std::vector<A*> areas;
    std::vector<A*> containers;
    A* item = nullptr;  // one view in the middle of the tree

    A* add(A* parent, int32_t placement, double w, double h)
    {
        owners.push_back(std::make_unique<CountingOwner>());
        A* a = new A(owners.back().get(), parent, false);
        areas.push_back(a);
        if (parent) a->setPlacement(placement);
        a->setFixedWidth(w);
        a->setFixedHeight(h);
        return a;
    }
    Tree()
    {
        A* root = add(nullptr, 0, 1280, 800);
        containers.push_back(root);
        for (int p = 0; p < 10; ++p) {
            A* panel = add(root, p % 2 ? A::kLeft : A::kTop, 120 + p, 90 + p);
            panel->setInnerBorderLeft(4);
            panel->setInnerBorderTop(3);
            panel->setOuterBorderRight(2);
            containers.push_back(panel);
            for (int r = 0; r < 10; ++r) {
                A* row = add(panel, A::kInline, 37.5 + r, 17 + r);
                row->setNewInlineRow(r % 3 == 0);
                row->setSpreadLeft(1.5);
                containers.push_back(row);
                for (int i = 0; i < 9; ++i) {
                    A* a = add(row, i % 3 ? A::kInline : A::kOverlay, 11 + i, 7.25 + i);
                    a->setOuterBorderLeft(1 + i % 2);
                    if (p == 5 && r == 5 && i == 4) item = a;
                }
            }
        }
    }
    ~Tree()
    {
        while (!areas.empty()) {
            delete areas.back();
            areas.pop_back();
        }
    }
    A* root() const { return areas.front(); }
    void process()
    {
        qelbench::check(root()->processUpdates(), "the layout pass");
        // The window drains its redraw list each frame.
        CViewLayoutQueues::releaseList(root()->getLayoutQueues()->takeList(CViewLayoutQueues::kRedrawList));
    }
    int64_t reports() const
    {
        int64_t n = 0;
        for (const auto& o : owners) n += o->reports;
        return n;
    }
};

// Every container laid out and every view placed and reported for the first time.
void BM_LayoutFirstDrain(benchmark::State& state)
{
    int64_t reports = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        state.ResumeTiming();
        tree->process();
        state.PauseTiming();
        reports = tree->reports();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["views"] = double(reports);
}

// Every container laid out again without a change: expressions are rebuilt, nothing moves.
void BM_LayoutRelayoutAll(benchmark::State& state)
{
    Tree tree;
    tree.process();
    CViewLayoutQueues* q = tree.root()->getLayoutQueues();
    for (auto _ : state) {
        for (A* c : tree.containers) q->queueLayout(c);
        tree.process();
    }
    state.counters["passes"] = double(tree.containers.size());
}

// A new window scale: every value re-evaluated and every view reported, no layout pass.
void BM_LayoutScaleChange(benchmark::State& state)
{
    Tree tree;
    tree.process();
    bool big = false;
    const int64_t before = tree.reports();
    for (auto _ : state) {
        big = !big;
        tree.root()->setScale(big ? 1.25 : 1.0, 1.0);
        tree.process();
    }

    state.counters["views/change"] = double(tree.reports() - before) / double(state.iterations());
}

// One view changes its width: it and the siblings after it in its row move.
void BM_LayoutIncremental(benchmark::State& state)
{
    Tree tree;
    tree.process();
    bool wide = false;
    const int64_t before = tree.reports();
    for (auto _ : state) {
        wide = !wide;
        tree.item->setFixedWidth(wide ? 20 : 15);
        tree.process();
    }
    state.counters["views/change"] = double(tree.reports() - before) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_LayoutFirstDrain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutRelayoutAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutScaleChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutIncremental)->Unit(benchmark::kMicrosecond);


BENCHMARK_MAIN();
