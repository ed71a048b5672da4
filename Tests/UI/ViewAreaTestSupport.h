// Headless area trees for the layout tests: fake owners that record what the layout reports
// to them, and a tree that creates areas and destroys them children first.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "../Core/CObjectTestSupport.h"
#include "UI/CViewArea.h"

namespace qeltest {

// A view stand-in: remembers the last report and appends its calls to a shared journal.
class CFakeOwner : public qel::CViewAreaUpdateHandler {
public:
    // The journal pointer is kept, not copied, and may be null; then calls are still counted but
    // not written down.
    CFakeOwner(std::string n, std::vector<std::string>* j) : name(std::move(n)), journal(j) {}

    qel::CError* handleViewAreaUpdate(const qel::CViewRect& t, const qel::CViewRect& c) override
    {
        ++updates;
        total = t;
        clip = c;
        if (journal) journal->push_back("update " + name);
        // The hook runs after the record is made, so a test still sees the report when the hook
        // returns an error. An unset hook means success.
        return onUpdate ? onUpdate() : nullptr;
    }
    qel::CError* handlePostLayout() override
    {
        ++postLayouts;
        if (journal) journal->push_back("post " + name);
        return onPostLayout ? onPostLayout() : nullptr;
    }

    std::string name;
    std::vector<std::string>* journal;
    int updates = 0;
    int postLayouts = 0;
    qel::CViewRect total;
    qel::CViewRect clip;
    std::function<qel::CError*()> onUpdate;
    std::function<qel::CError*()> onPostLayout;
};

class CAreaTree {
public:
    ~CAreaTree() { clear(); }

    qel::CViewArea* root(double width = 0.0, double height = 0.0, bool scrollable = false)
    {
        qel::CViewArea* a = make("root", nullptr, scrollable);
        // Zero leaves the size unset here, whereas add() takes zero as a real fixed size and only
        // a negative value as "not given".
        if (width > 0.0) a->setFixedWidth(width);
        if (height > 0.0) a->setFixedHeight(height);
        return a;
    }
    // A child with a placement and, when given, a fixed size in pixels.
    qel::CViewArea* add(qel::CViewArea* parent, const std::string& name, int32_t placement, double width = -1.0,
                        double height = -1.0, bool scrollable = false)
    {
        qel::CViewArea* a = make(name, parent, scrollable);
        a->setPlacement(placement);
        if (width >= 0.0) a->setFixedWidth(width);
        if (height >= 0.0) a->setFixedHeight(height);
        return a;
    }
    CFakeOwner& owner(const qel::CViewArea* a)
    {
        // `areas` and `owners` run in parallel: index i in one belongs to index i in the other, so
        // both must be changed together.
        for (size_t i = 0; i < areas.size(); ++i)
            if (areas[i] == a) return *owners[i];
        throw std::logic_error("not an area of this tree");
    }
    // Destroys one area (which must have no children left).
    void destroy(qel::CViewArea* a)
    {
        for (size_t i = 0; i < areas.size(); ++i)
            if (areas[i] == a) {
                // The area goes before its owner because it was constructed with a raw pointer to
                // that owner. A pointer that is not in the tree changes nothing.
                delete a;
                areas.erase(areas.begin() + long(i));
                owners.erase(owners.begin() + long(i));
                return;
            }
    }
    void clear()
    {
        // A parent has to exist before its child can be made, so deleting from the back destroys
        // children first.
        while (!areas.empty()) {
            delete areas.back();
            areas.pop_back();
            owners.pop_back();
        }
    }
    // Works through the first area created, normally the one from root(), so the tree must not be
    // empty.
    qel::CError* process() { return areas.front()->processUpdates(); }
    qel::CViewLayoutQueues* store() { return areas.front()->getLayoutQueues(); }

    // Shared by every owner of the tree, which makes the order of calls across areas visible, such
    // as "update root" before "post root".
    std::vector<std::string> journal;
    std::vector<qel::CViewArea*> areas;
    std::vector<std::unique_ptr<CFakeOwner>> owners;

private:
    qel::CViewArea* make(const std::string& name, qel::CViewArea* parent, bool scrollable)
    {
        // The owner is made first because the area takes its address. Holding it by unique_ptr
        // keeps that address valid when the vector grows.
        owners.push_back(std::make_unique<CFakeOwner>(name, &journal));
        areas.push_back(new qel::CViewArea(owners.back().get(), parent, scrollable));
        return areas.back();
    }
};

// x, y, width, height of a rectangle, for comparisons.
inline std::vector<double> rect(const qel::CViewRect& r)
{
    return {r.x, r.y, r.width, r.height};
}
inline std::vector<double> pos(const qel::CViewArea* a)
{
    using A = qel::CViewArea;
    return {a->getValue(A::kX), a->getValue(A::kY), a->getValue(A::kWidth), a->getValue(A::kHeight)};
}
inline std::vector<double> placementRect(const qel::CViewArea* a)
{
    using A = qel::CViewArea;
    return {a->getValue(A::kPlacementX), a->getValue(A::kPlacementY), a->getValue(A::kPlacementWidth),
            a->getValue(A::kPlacementHeight)};
}
inline std::vector<double> offered(const qel::CViewArea* a)
{
    using A = qel::CViewArea;
    return {a->getValue(A::kAvailableWidth), a->getValue(A::kAvailableHeight)};
}

}  // namespace qeltest
