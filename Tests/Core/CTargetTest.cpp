// Target references: lookup on every use, the type check, listens that follow the path, the
// change event and the complaints written to the log.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "CObjectTestSupport.h"
#include "Core/CTarget.h"

using namespace qel;
using namespace qeltest;

namespace {

class CPanel : public CObject {
public:
    CError* onRequestAreaUpdates()
    {
        ++areaRequests;
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER(info, "request-view-area-updates", CPanel, onRequestAreaUpdates);
    }
    int areaRequests = 0;
};

// Still a panel, but in another pool size class: a replacement never lands on the address of
// the object it replaces.
class CWidePanel : public CPanel {
    char m_padding[256] = {};
};

class COtherThing : public CObject {};

// A target type that is an interface rather than an object class.
class IListed {
public:
    virtual ~IListed() = default;
};
class CListedPanel : public CPanel, public IListed {};

class COwner : public CObject {
public:
    CError* onTargetChanged()
    {
        changes.push_back(target.cached());
        return nullptr;
    }
    CError* onPanelPing()
    {
        ++pings;
        return nullptr;
    }
    CError* onAreaUpdate() { return nullptr; }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER(info, "target-changed", COwner, onTargetChanged);
        QEL_EVENT_HANDLER(info, "on-panel-ping", COwner, onPanelPing);
        QEL_EVENT_HANDLER(info, "on-area-update", COwner, onAreaUpdate);
    }
    CTarget<CPanel*> target;
    std::vector<CPanel*> changes;  // the target each change event saw
    int pings = 0;
};

void registerTargetTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const CCreatorTableEntry table[] = {
            {"targettest:panel", QEL_CREATOR(CPanel), CPanel::registerHandlers},
            {"targettest:wide-panel", QEL_CREATOR(CWidePanel), CPanel::registerHandlers},
            {"targettest:other", QEL_CREATOR(COtherThing), CObject::registerHandlers},
            {"targettest:listed-panel", QEL_CREATOR(CListedPanel), CPanel::registerHandlers},
            {"targettest:owner", QEL_CREATOR(COwner), COwner::registerHandlers},
            {"", nullptr, nullptr},
        };
        CError* e = CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr);
        CError::release(e);
    });
}

// Tree: root.ui (a bridge bound to this thread, so listened events arrive directly)
//   .owner, .box.panel
class CTargetRef : public CObjectFixture {
protected:
    void SetUp() override
    {
        CObjectFixture::SetUp();
        registerTargetTypes();
        ui = add(root, "objtest:bridge", "ui");
        box = add(ui, "core:object", "box");
        owner = add<COwner>(ui, "targettest:owner", "owner");
        ASSERT_NE(owner, nullptr);
    }

    void setPathAttr(const char* path)
    {
        CError* e = owner->setAttr(CString("panel"), CString(path), true);
        EXPECT_EQ(e, nullptr) << errorText(e);
    }

    CObject* ui = nullptr;
    CObject* box = nullptr;
    COwner* owner = nullptr;
};

TEST_F(CTargetRef, ResolvesOnEveryUseAndRunsTheChangeEventOncePerChange)
{
    setPathAttr("ui.box.panel");
    owner->target.init(owner, CString(), CString("target-changed"), nullptr, CString("panel"));
    EXPECT_EQ(owner->changes, (std::vector<CPanel*>{nullptr})) << "init runs the change event once";

    EXPECT_EQ(owner->target.resolve(), nullptr) << "nothing there yet";
    EXPECT_EQ(owner->changes.size(), 1u) << "null to null is no change";

    CPanel* first = add<CPanel>(box, "targettest:panel", "panel");
    EXPECT_EQ(owner->target.resolve(), first);
    EXPECT_EQ(owner->target.resolve(), first);
    EXPECT_EQ(owner->changes, (std::vector<CPanel*>{nullptr, first}));

    // Replaced under the same name: found by the next call, without any re-init.
    first->release();
    CPanel* second = add<CPanel>(box, "targettest:wide-panel", "panel");
    EXPECT_EQ(owner->target.get(), second);
    EXPECT_EQ(owner->changes, (std::vector<CPanel*>{nullptr, first, second}));

    // Gone: null, and one more change.
    second->release();
    EXPECT_EQ(owner->target.resolve(), nullptr);
    EXPECT_EQ(owner->target.resolve(), nullptr);
    EXPECT_EQ(owner->changes.size(), 4u);
    EXPECT_EQ(owner->changes.back(), nullptr);
}

TEST_F(CTargetRef, AcceptsOnlyObjectsOfTheTargetType)
{
    CPanel* panel = add<CPanel>(box, "targettest:panel", "x");
    owner->target.init(owner, CString("ui.box.x"), CString("target-changed"));
    ASSERT_EQ(owner->target.resolve(), panel);
    const size_t changesBefore = owner->changes.size();

    // Another class under the same path: not a target, and the change to null is announced.
    panel->release();
    add(box, "targettest:other", "x");
    add(box, "core:object", "plain");
    EXPECT_EQ(owner->target.resolve(), nullptr);
    EXPECT_EQ(owner->changes.size(), changesBefore + 1);
    EXPECT_EQ(owner->changes.back(), nullptr);

    CTarget<CPanel*> plain;
    plain.init(owner, CString("ui.box.plain"));
    EXPECT_EQ(plain.resolve(), nullptr);
    CTarget<CObject*> any;
    any.init(owner, CString("ui.box.plain"));
    EXPECT_EQ(any.resolve(), box->findChild(CString("plain")));
}

TEST_F(CTargetRef, PathComesFromTheAttributeOrTheFixedPath)
{
    CPanel* panel = add<CPanel>(box, "targettest:panel", "panel");
    CPanel* sibling = add<CPanel>(ui, "targettest:panel", "sibling");
    owner->setAttr(CString("empty"), CString(""), true);
    setPathAttr("ui.box.panel");

    struct Case {
        const char* defaultPath;
        const char* attrName;
        CPanel* expected;
        const char* path;  // what getPath reports
    } cases[] = {
        {"ui.box.panel", "", panel, "ui.box.panel"},      // fixed path, whatever the attributes
        {"/ui.box.panel", "", panel, "/ui.box.panel"},    // absolute with a leading '/'
        {"^.sibling", "", sibling, "^.sibling"},          // relative to the owner
        {"ui.sibling", "panel", panel, "ui.box.panel"},   // the attribute wins over the default
        {"ui.sibling", "color-swatch", nullptr, ""},      // absent attribute: empty path, nothing
        {"ui.sibling", "empty", nullptr, ""},             // empty attribute: the same
        {"ui.box.missing", "", nullptr, "ui.box.missing"},
    };
    for (const Case& c : cases) {
        CTarget<CPanel*> t;
        t.init(owner, CString(c.defaultPath), CString(), nullptr, CString(c.attrName));
        EXPECT_EQ(t.resolve(), c.expected) << c.defaultPath << " / " << c.attrName;
        EXPECT_EQ(str(t.getPath()), c.path) << c.defaultPath << " / " << c.attrName;
    }

    // The attribute is read on every use: a new value is followed without re-init.
    CTarget<CPanel*> t;
    t.init(owner, CString(), CString(), nullptr, CString("panel"));
    EXPECT_EQ(t.resolve(), panel);
    setPathAttr("ui.sibling");
    EXPECT_EQ(t.resolve(), sibling);
}

TEST_F(CTargetRef, ListensMoveWithReInitAndStopOnReset)
{
    CPanel* a = add<CPanel>(box, "targettest:panel", "a");
    CPanel* b = add<CPanel>(box, "targettest:panel", "b");
    setPathAttr("ui.box.a");
    owner->target.init(owner, CString(), CString("target-changed"), nullptr, CString("panel"));
    owner->target.listenEvent(CString("ping"), CString("on-panel-ping"));

    auto send = [](CObject* from) {
        CError* e = from->sendEvent(CString("ping"));
        EXPECT_EQ(e, nullptr) << CObjectFixture::errorText(e);
    };
    send(a);
    send(b);
    EXPECT_EQ(owner->pings, 1);

    // New attribute value and a second init: the listen leaves a and follows to b, and the
    // change event runs again.
    const size_t changesBefore = owner->changes.size();
    setPathAttr("ui.box.b");
    owner->target.init(owner, CString(), CString("target-changed"), nullptr, CString("panel"));
    EXPECT_EQ(owner->changes.size(), changesBefore + 1);
    send(a);
    EXPECT_EQ(owner->pings, 1);
    send(b);
    EXPECT_EQ(owner->pings, 2);

    // The listen is by name: an object created later under that name is heard too.
    b->release();
    CPanel* b2 = add<CPanel>(box, "targettest:wide-panel", "b");
    send(b2);
    EXPECT_EQ(owner->pings, 3);

    owner->target.reset();
    send(b2);
    EXPECT_EQ(owner->pings, 3);
    EXPECT_EQ(owner->target.owner(), nullptr);
}

TEST_F(CTargetRef, DestructionStopsItsListens)
{
    CPanel* a = add<CPanel>(box, "targettest:panel", "a");
    {
        CTarget<CPanel*> t;
        t.init(owner, CString("ui.box.a"));
        t.listenEvent(CString("ping"), CString("on-panel-ping"));
        EXPECT_EQ(a->sendEvent(CString("ping")), nullptr);
        EXPECT_EQ(owner->pings, 1);
    }
    EXPECT_EQ(a->sendEvent(CString("ping")), nullptr);
    EXPECT_EQ(owner->pings, 1);
}

TEST_F(CTargetRef, AreaUpdateListenersAskEachNewTargetForUpdates)
{
    CPanel* a = add<CPanel>(box, "targettest:panel", "a");
    CPanel* b = add<CPanel>(box, "targettest:panel", "b");

    CTarget<CPanel*> other;  // any other event name asks for nothing
    other.init(owner, CString("ui.box.a"));
    other.listenEvent(CString("ping"), CString("on-panel-ping"));
    EXPECT_EQ(other.resolve(), a);
    EXPECT_FALSE(other.requestsAreaUpdates());
    EXPECT_EQ(a->areaRequests, 0);

    setPathAttr("ui.box.a");
    owner->target.init(owner, CString(), CString(), nullptr, CString("panel"));
    owner->target.listenEvent(CString("view-area-update"), CString("on-area-update"));
    EXPECT_EQ(owner->target.resolve(), a);
    EXPECT_EQ(owner->target.resolve(), a);
    EXPECT_EQ(a->areaRequests, 1) << "once per change, not per call";

    setPathAttr("ui.box.b");
    EXPECT_EQ(owner->target.resolve(), b);
    EXPECT_EQ(b->areaRequests, 1);
    setPathAttr("ui.box.none");
    EXPECT_EQ(owner->target.resolve(), nullptr);  // a change to null asks nobody
    EXPECT_EQ(a->areaRequests + b->areaRequests, 2);

    // With an interface as the target type the request goes to the object that implements it.
    CListedPanel* listed = add<CListedPanel>(box, "targettest:listed-panel", "listed");
    CTarget<IListed*> byInterface;
    byInterface.init(owner, CString("ui.box.listed"));
    byInterface.listenEvent(CString("view-area-update"), CString("on-area-update"));
    EXPECT_EQ(byInterface.resolve(), static_cast<IListed*>(listed));
    EXPECT_EQ(listed->areaRequests, 1);
    byInterface.init(owner, CString("ui.box.a"));  // a panel, but not an IListed
    EXPECT_EQ(byInterface.resolve(), nullptr);
    EXPECT_EQ(a->areaRequests, 1);
}

TEST_F(CTargetRef, ComplaintsGoToTheLog)
{
    add(box, "targettest:other", "wrong");
    CCaptureConsole log;

    // Unbound: get logs the null usage with the default path and no owner line.
    CTarget<CPanel*> unbound;
    EXPECT_EQ(unbound.get(), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"NULL pointer usage detected!", "ObjectName: "}));
    log.lines.clear();

    setPathAttr("ui.box.wrong");
    CTarget<CPanel*> t;
    t.init(owner, CString(), CString(), nullptr, CString("panel"));
    EXPECT_EQ(t.resolve(), nullptr);
    EXPECT_TRUE(log.lines.empty()) << "not required: silent";

    t.required = true;
    EXPECT_EQ(t.resolve(), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Target object not found: ui.box.wrong (attr: panel)",
                                                   "Owner: ui.owner"}));
    log.lines.clear();

    // get complains whatever the required flag, after resolve's own lines.
    t.required = false;
    EXPECT_EQ(t.get(), nullptr);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"NULL pointer usage detected!", "Owner: ui.owner", "ObjectName: ui.box.wrong"}));
    log.lines.clear();

    // A change event the receiver does not handle is logged and does not stop the reference.
    CPanel* panel = add<CPanel>(box, "targettest:panel", "p");
    CTarget<CPanel*> noisy;
    noisy.init(owner, CString("ui.box.p"), CString("no-such-event"), panel);
    EXPECT_EQ(noisy.receiver(), panel);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines[0].find("Unknown event 'no-such-event'"), std::string::npos) << log.lines[0];
    EXPECT_EQ(noisy.resolve(), panel);
}

TEST_F(CTargetRef, UnboundRequiredReferenceLogsWithoutOwnerLine)
{
    CCaptureConsole log;
    CTarget<CPanel*> t;
    t.init(nullptr, CString("ui.global-settings"));
    t.required = true;
    EXPECT_EQ(t.resolve(), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Target object not found: ui.global-settings (attr: )"}));
    log.lines.clear();
    EXPECT_EQ(t.get(), nullptr);
    EXPECT_EQ(log.lines.back(), "ObjectName: ui.global-settings");
}

}  // namespace
