// The command interpreter: events run on targets with parameters built afresh for each,
// forwarded parameters, bridged runs, conditions on states and morphs, the state and
// attribute steps, shared attributes reset to their default, the errors that end a run, and
// the command table that follows commands coming and going.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "../Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CObjectTemplate.h"
#include "Core/CResourceReader.h"
#include "Core/CSharedAttribute.h"
#include "UI/CViewCommand.h"
#include "../Support/XvfbServer.h"
#include "UIApplicationSupport.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Keeps a copy of every parameter map it is given, then changes the map it got.
class CCommandTarget : public CObject {
public:
    // Releases the object named by "path": a command may take others away mid-run.
    CError* onDrop(CAttrMap& params)
    {
        // The lookup starts at the target itself and tolerates a path that names nothing, so the
        // handler reports success either way.
        if (CObject* o = findObject(params.getString("path"))) o->release();
        return nullptr;
    }
    // Records the map as it arrived and then spoils it, so a command that reused one map for
    // several targets would be caught by what the next target records.
    CError* onTake(CAttrMap& params)
    {
        // The note goes to the trace that takeTrace() drains, which is how the tests see the order
        // in which targets ran.
        note(str(getShortName()) + " take");
        maps.push_back(params);
        // This must come after the copy. With a map shared between two targets, the second would
        // record 99 where the test expects 7.
        params.setInt("x", 99);
        return nullptr;
    }
    // The base handlers go in first, then the two events. The names "take" and "drop" are what the
    // commands below give as "run-event".
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER_PARAMS(info, "take", CCommandTarget, onTake);
        QEL_EVENT_HANDLER_PARAMS(info, "drop", CCommandTarget, onDrop);
    }
    // One entry for each "take", oldest first, so the size counts the runs and back() is the
    // latest.
    std::vector<CAttrMap> maps;
};

// Makes the two "cmdtest" types available to definitions. SetUp calls it before each test, while
// the creator table may go in only once per process, hence the once flag.
void registerCommandTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Static storage keeps the table alive after the lambda has returned.
        static const CCreatorTableEntry table[] = {
            {"cmdtest:target", QEL_CREATOR(CCommandTarget), CCommandTarget::registerHandlers},
            {"cmdtest:shared-attribute", QEL_CREATOR(CSharedAttribute), CSharedAttribute::registerHandlers},
            {"", nullptr, nullptr},
        };
        CError* e = CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr);
        // The error belongs to the caller. On success this passes a null pointer, which release
        // accepts.
        CError::release(e);
    });
}

class CViewCommands : public CViewFixture {
protected:
    // The types must be known before a test body calls build(), because the definitions name them
    // by key.
    void SetUp() override
    {
        CViewFixture::SetUp();
        registerCommandTestTypes();
    }
    static DefNode target(const char* name) { return DefNode::object("cmdtest:target", name); }
    static DefNode param(const char* name, const char* attr, const char* value)
    {
        return DefNode::object("ui:param-data", name, {{"attr", attr}, {"value", value}});
    }
    // Runs the commands filed under an event on the view at the given path, which must exist since
    // the result of at() is used unchecked. Null parameters stand for an event that brought none.
    // The returned error is the caller's: pass it to errorText() or release it.
    CError* run(const char* view, const char* event, CAttrMap* params = nullptr)
    {
        return at(view)->runCommand(event, params);
    }
};

}  // namespace

// One command with two targets and a parameter object, plus a second command on the same event
// without a target. The recording targets show what each run received.
TEST_F(CViewCommands, RunEventGivesEachTargetFreshParameters)
{
    // Targets are looked up from the view that holds the command, so "^.t1" is main.t1, whereas
    // ".params" is looked up from the command itself and finds its child. Both the attributes of
    // that object and its param children become parameters.
    ASSERT_EQ(build(rootView({target("t1"), target("t2"),
                              view("v", {},
                                   {command("c", {{"on-event", "go"}, {"run-event", "take"}, {"run-event-target", "^.t1 ^.t2"},
                                                  {"run-event-params", ".params"}, {"run-event-forward-params", "index text"}},
                                            {DefNode::object("core:object", "params", {{"popup-tag", "menu"}},
                                                             {param("p1", "x", "7"), param("p2", "label", "seven")})}),
                                    command("none", {{"on-event", "go"}, {"run-event", "take"}})})})),
              "");
    CAttrMap incoming;
    // Stored as text although it looks like a number: if forwarding went through the conversion
    // that turns "7" into an integer, the type check below would fail.
    incoming.setText("text", "12");
    // This name is not in the forward list, while "index" is in the list but absent here, so the
    // two cover both ways a name can fail to be forwarded.
    incoming.setInt("other", 5);
    // Empties the trace so that only notes from the run below are compared.
    takeTrace();
    ASSERT_EQ(errorText(run("main.v", "go", &incoming)), "");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"t1 take", "t2 take"})) << "in order; no target, no run";
    for (const char* path : {"main.t1", "main.t2"}) {
        SCOPED_TRACE(path);
        const std::vector<CAttrMap>& maps = at<CCommandTarget>(path)->maps;
        ASSERT_EQ(maps.size(), 1u);
        const CAttrMap& m = maps[0];
        EXPECT_EQ(m.getInt("x"), 7) << "built again for each target";
        EXPECT_EQ(m.findValue("x")->type(), CAttrValue::kInt) << "the narrowest type";
        EXPECT_EQ(str(m.getString("label")), "seven");
        EXPECT_EQ(str(m.getString("popup-tag")), "menu");
        ASSERT_NE(m.findValue("text"), nullptr);
        EXPECT_EQ(m.findValue("text")->type(), CAttrValue::kText) << "forwarded as it came";
        EXPECT_EQ(m.findValue("index"), nullptr);
        EXPECT_EQ(m.findValue("other"), nullptr) << "only the names listed are forwarded";
        // The four are x and label from the param children, popup-tag from the attribute of the
        // parameter object, and the forwarded text.
        EXPECT_EQ(m.count(), 4);
    }
    // The maps from the first run are still there, so the check reads the last entry, which this
    // run added.
    ASSERT_EQ(errorText(run("main.v", "go")), "");
    EXPECT_EQ(at<CCommandTarget>("main.t1")->maps.back().findValue("text"), nullptr) << "nothing to forward";
    // An event that no command listens for is no error, so callers need not check first whether
    // anything is bound.
    EXPECT_EQ(errorText(run("main.v", "unbound")), "");
    EXPECT_EQ(errorText(run("main", "go")), "") << "a view without a record";
}

// Separates the failures that are only logged from those that come back as an error and stop the
// commands that follow.
TEST_F(CViewCommands, ErrorsEndTheRunAndMissingTargetsAreLogged)
{
    // "bad" and "unknown" each have two commands, and the second one sets "after". The absence of
    // that attribute is the proof that the run stopped at the first.
    ASSERT_EQ(build(rootView({target("t"),
                              view("v", {},
                                   {command("lost", {{"on-event", "lost"}, {"run-event", "take"}, {"run-event-target", "^.missing ^.t"}}),
                                    command("bad", {{"on-event", "bad"}, {"run-event", "take"}, {"run-event-target", "^.missing"},
                                                    {"run-event-params", ".holder"}},
                                            {DefNode::object("core:object", "holder", {}, {param("ok", "a", "1"),
                                                                                            DefNode::object("core:object", "odd")})}),
                                    command("bad2", {{"on-event", "bad"}, {"set-attr", "after"}, {"set-attr-value", "ran"}}),
                                    command("unknown", {{"on-event", "unknown"}, {"run-event", "nope"}, {"run-event-target", "^.t"}}),
                                    command("unknown2", {{"on-event", "unknown"}, {"set-attr", "after"}, {"set-attr-value", "ran"}}),
                                    command("first", {{"on-event", "two"}, {"set-attr", "order"}, {"set-attr-value", "first"}}),
                                    command("second", {{"on-event", "two"}, {"set-attr", "order"}, {"set-attr-value", "second"}})})})),
              "");
    CView* v = at("main.v");
    {
        CCaptureConsole console;
        // The trace is emptied after the capture starts, so both the console lines and the notes
        // belong to this run alone.
        takeTrace();
        ASSERT_EQ(errorText(run("main.v", "lost")), "");
        EXPECT_EQ(console.lines, (std::vector<std::string>{"Target not found: '^.missing' (command lost) // ui.main.v"}));
        EXPECT_EQ(takeTrace(), (std::vector<std::string>{"t take"})) << "the next target still runs";
    }

    // The parameters are built before the target is looked for.
    CError* e = run("main.v", "bad");
    // The target of this command does not exist either, yet the result is the parameter error and
    // not a logged line, which fixes the order of the two steps.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(str(e->message()), "Unexpected tag 'core:object', expected <param>.");
    // The location names the view the command ran for, not the command or the parameter object.
    EXPECT_TRUE(isLocationLine(str(e->lines()[1]), "Sources/UI/CViewBaseState", "ui.main.v")) << str(e->lines()[1]);
    // Released by hand because the message and the lines had to be read from it first; nothing may
    // use e after this.
    CError::release(e);
    EXPECT_EQ(v->findAttr("after"), nullptr) << "later commands do not run";

    // A target that exists but has no handler for the event gives an error, unlike a target that
    // cannot be found.
    EXPECT_EQ(errorText(run("main.v", "unknown")), "Unknown event 'nope'.");
    EXPECT_EQ(v->findAttr("after"), nullptr);

    // Both commands write the same attribute, so the value that remains is that of the command
    // that ran last.
    ASSERT_EQ(errorText(run("main.v", "two")), "");
    EXPECT_EQ(str(v->getAttrString("order")), "second") << "registration order";
}

// A bridged command returns before its target has been called; the event is delivered once the
// loop runs.
TEST_F(CViewCommands, BridgedEventsRunLaterOnTheBridgeThread)
{
    ASSERT_EQ(build(rootView({target("t"), view("v", {},
                                                {command("c", {{"on-event", "go"}, {"run-event", "take"}, {"run-event-target", "^.t"},
                                                               {"is-run-event-bridged", "true"}})})})),
              "");
    CCommandTarget* t = at<CCommandTarget>("main.t");
    ASSERT_EQ(errorText(run("main.v", "go")), "");
    // Still empty right after the run: the call must not reach the target synchronously.
    EXPECT_TRUE(t->maps.empty());
    // Gives the loop a short while to deliver the waiting event.
    loop.runFor(0.02);
    ASSERT_EQ(t->maps.size(), 1u);
    // The command supplies no parameters of its own, so "sender" was added on the way and holds
    // the full path of the view.
    EXPECT_EQ(str(t->maps[0].getString("sender")), "ui.main.v");
}

// Three commands share one event and each toggles its own attribute, so one run shows which
// conditions passed.
TEST_F(CViewCommands, ConditionsNeedTheStateAndNoMorph)
{
    // The hover state has a morph of duration 1, which leaves a stretch of time where the state is
    // already set but the view is still changing. "both" needs hover set and pushed unset at once.
    ASSERT_EQ(build(rootView({view("v", {{"has-view-states", "true"}},
                                   {viewState("h", {{"state-name", "hover"}, {"state-attrs", "color-state"}, {"color-state", "Hover"},
                                                    {"morph-duration", "1"}}),
                                    command("if-set", {{"on-event", "go"}, {"condition-state-set", "hover"}, {"toggle-attr", "a"}}),
                                    command("if-unset", {{"on-event", "go"}, {"condition-state-unset", "hover"}, {"toggle-attr", "b"}}),
                                    command("both", {{"on-event", "go"}, {"condition-state-set", "hover"},
                                                     {"condition-state-unset", "pushed"}, {"toggle-attr", "c"}})})})),
              "");
    CView* v = at("main.v");
    // Turns the three attributes into a word such as "a-c", then sets them back to 0. Without the
    // reset a second toggle would switch an attribute off and a command that ran would look as if
    // it had not.
    auto ran = [&] {
        std::string s;
        for (const char* name : {"a", "b", "c"}) s += v->getAttrBool(name) ? name : "-";
        for (const char* name : {"a", "b", "c"}) EXPECT_EQ(v->storeAttrInt(name, 0, true), nullptr);
        return s;
    };
    // Pins the clock at 0 so that the frame times below are known to lie beyond the morph.
    shared->setCurrentTime(0.0);
    ASSERT_EQ(errorText(run("main.v", "go")), "");
    // Hover is not set yet, so "a" and "c" fail their set condition and only "b" passes.
    EXPECT_EQ(ran(), "-b-");
    ASSERT_EQ(errorText(v->setState("hover", false)), "");
    // Makes sure a morph really is under way; otherwise the empty result below would prove nothing
    // about it.
    ASSERT_TRUE(v->getStateData()->isMorphing());
    ASSERT_EQ(errorText(run("main.v", "go")), "");
    EXPECT_EQ(ran(), "---") << "a cross-fade is still running";
    // The frames take the clock past the duration of 1, and the assertion after them confirms that
    // the morph has ended before the commands are tried again.
    ASSERT_EQ(frame(1.5), "");
    ASSERT_EQ(frame(1.6), "");
    ASSERT_FALSE(v->getStateData()->isMorphing());
    ASSERT_EQ(errorText(run("main.v", "go")), "");
    // With hover set and pushed unset, "a" and "c" pass and "b" fails.
    EXPECT_EQ(ran(), "a-c");
    ASSERT_EQ(errorText(v->setState("pushed", true)), "");
    ASSERT_EQ(frame(1.7), "");
    ASSERT_EQ(errorText(run("main.v", "go")), "");
    // Pushed now breaks the second condition of "both", although its first still holds: all the
    // conditions of a command must be met.
    EXPECT_EQ(ran(), "a--");
}

// Covers where each step acts when its target is given, absent, not found or of the wrong type;
// the state steps and the attribute steps differ in this.
TEST_F(CViewCommands, StateAndAttributeSteps)
{
    // State names are a list separated by spaces, and "." as a target is the view that holds the
    // command. The two commands on "set" write the same attribute name so that their targets can
    // be told apart.
    ASSERT_EQ(build(rootView({target("t"), view("w", {{"has-view-states", "true"}}),
                              view("v", {{"has-view-states", "true"}},
                                   {command("no-target", {{"on-event", "plain"}, {"set-state", "x"}}),
                                    command("self", {{"on-event", "self"}, {"set-state", "a b"}, {"unset-state", "b"},
                                                     {"toggle-state", "c"}, {"state-target", "."}}),
                                    command("other", {{"on-event", "other"}, {"set-state", "w1"}, {"state-target", "^.w"}}),
                                    command("not-view", {{"on-event", "nv"}, {"set-state", "w1"}, {"state-target", "^.t"}}),
                                    command("set", {{"on-event", "set"}, {"set-attr", "label"}, {"set-attr-value", "hello"},
                                                    {"set-attr-target", "^.nothing"}}),
                                    command("set-w", {{"on-event", "set"}, {"set-attr", "label"}, {"set-attr-value", "w"},
                                                      {"set-attr-target", "^.w"}}),
                                    command("toggle", {{"on-event", "toggle"}, {"toggle-attr", "is-active"}}),
                                    command("reset", {{"on-event", "reset"}, {"reset-shared-attr", "^.t"}})})})),
              "");
    CView* v = at("main.v");
    CView* w = at("main.w");
    ASSERT_EQ(errorText(run("main.v", "plain")), "");
    EXPECT_FALSE(v->isStateActive("x")) << "no state target, no change";
    ASSERT_EQ(errorText(run("main.v", "self")), "");
    // Within one command the steps run as set, unset, toggle: a and b are set, b is taken out, and
    // c is switched on. In the reverse order b would end up active.
    EXPECT_TRUE(v->isStateActive("a"));
    EXPECT_FALSE(v->isStateActive("b")) << "set, then unset";
    EXPECT_TRUE(v->isStateActive("c"));
    ASSERT_EQ(errorText(run("main.v", "self")), "");
    EXPECT_FALSE(v->isStateActive("c")) << "toggled back";
    ASSERT_EQ(errorText(run("main.v", "other")), "");
    EXPECT_TRUE(w->isStateActive("w1"));
    // t exists but is a plain object, so the state step passes over it without an error.
    EXPECT_EQ(errorText(run("main.v", "nv")), "") << "a target that is no view is skipped";

    ASSERT_EQ(errorText(run("main.v", "set")), "");
    EXPECT_EQ(str(v->getAttrString("label")), "hello") << "a missing target falls back to the view";
    EXPECT_EQ(str(w->getAttrString("label")), "w");
    // The attribute does not exist at first and counts as off, so the first toggle gives 1, the
    // second 0 and the third 1.
    for (int expected : {1, 0, 1}) {
        ASSERT_EQ(errorText(run("main.v", "toggle")), "");
        EXPECT_EQ(v->getAttrInt("is-active"), expected);
    }
    // The target is found here, so what is tested is its type, not the lookup.
    EXPECT_EQ(errorText(run("main.v", "reset")), "") << "not a shared attribute: skipped";
}

// Stores a value other than the default in a shared attribute, runs the command and expects the
// default back.
TEST_F(CViewCommands, ResetSharedAttributeStoresItsDefault)
{
    CAppDataSandbox sandbox;
    sandbox.setUp();
    // App data comes up before the tree is built and goes down after the tree is released, so the
    // shared attribute lives entirely within that span.
    ASSERT_EQ(errorText(CAppData::initProcess()), "");
    {
        // "^.scale" leads from the view to its sibling. "def-value" is the text that the reset has
        // to store.
        ASSERT_EQ(build(rootView({DefNode::object("cmdtest:shared-attribute", "scale",
                                                  {{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "1.0"}}),
                                  view("v", {}, {command("reset", {{"on-event", "reset"}, {"reset-shared-attr", "^.scale"}})})})),
                  "");
        CObject* scale = at<CObject>("main.scale");
        // The cast holds because the creator registered for this type key makes a
        // CSharedAttribute. Setting 2.0 gives the reset something to change.
        ASSERT_EQ(errorText(static_cast<CSharedAttribute*>(scale)->setValue("2.0")), "");
        // The loop runs after each write and before the value is read back, here and after the
        // reset.
        loop.runFor(0.02);
        ASSERT_EQ(str(scale->getAttrString("value")), "2.0");
        ASSERT_EQ(errorText(run("main.v", "reset")), "");
        loop.runFor(0.02);
        EXPECT_EQ(str(scale->getAttrString("value")), "1.0");
        // Frees the shared attribute while app data is still up; releaseProcess() must come after
        // this.
        at("main")->release();
    }
    CAppData::releaseProcess();
    sandbox.tearDown();
}

// A command is filed under the event text it had when it registered, and removal depends on that
// remembered text rather than on the current attribute.
TEST_F(CViewCommands, CommandsStayFiledUnderTheNameTheyRegisteredWith)
{
    ASSERT_EQ(build(rootView({view("v", {}, {command("c", {{"on-event", "go"}, {"set-attr", "ran"}, {"set-attr-value", "yes"}}),
                                             command("d", {{"on-event", "go"}})})})),
              "");
    CView* v = at("main.v");
    auto* c = at<CViewCommand>("main.v.c");
    ASSERT_NE(c, nullptr);
    // The command was already filed when it was built. Adding it again must leave two entries, c
    // and d, or c would run twice for each event.
    v->addCommand("go", c);
    EXPECT_EQ(v->getStateData()->commands.find("go")->value.count(), 2) << "filed once";

    // The text changes after registration: removal still finds the entry, so nothing is
    // left pointing at the released command.
    ASSERT_EQ(set(c, "on-event", "other"), "");
    // The attribute now says "other", but the remembered name is still the key under which the
    // entry can be found.
    EXPECT_EQ(str(c->getRegisteredEvent()), "go");
    c->release();
    ASSERT_NE(v->getStateData()->commands.find("go"), nullptr);
    EXPECT_EQ(v->getStateData()->commands.find("go")->value.count(), 1);
    // Runs the event after the release: only d is left, which has no steps, so "ran" stays absent.
    ASSERT_EQ(errorText(v->runCommand("go", nullptr)), "");
    EXPECT_EQ(v->findAttr("ran"), nullptr);

    at<CObject>("main.v.d")->release();
    EXPECT_EQ(v->getStateData()->commands.find("go"), nullptr) << "the last command takes its event's entry along";
    EXPECT_EQ(errorText(v->runCommand("go", nullptr)), "");

    // A command files itself with its parent view, so building one inside a plain object fails.
    EXPECT_EQ(build(DefNode::object("core:object", "box", {}, {command("c", {{"on-event", "go"}})})), "Parent object is not a view.");
}

// The first of three commands releases the second while the run is in progress. The run must not
// touch the released command and must still reach the third.
TEST_F(CViewCommands, ACommandReleasedByAnEarlierOneDoesNotRun)
{
    // The path is given in full because the handler looks it up from t, not from the view. The
    // param is both named "path" and supplies the attribute "path" that onDrop reads.
    ASSERT_EQ(build(rootView({target("t"),
                              view("v", {},
                                   {command("c1", {{"on-event", "go"}, {"run-event", "drop"}, {"run-event-target", "^.t"},
                                                   {"run-event-params", ".p"}},
                                            {DefNode::object("core:object", "p", {}, {param("path", "path", "ui.main.v.c2")})}),
                                    command("c2", {{"on-event", "go"}, {"set-attr", "ran"}, {"set-attr-value", "c2"}}),
                                    command("c3", {{"on-event", "go"}, {"set-attr", "after"}, {"set-attr-value", "c3"}})})})),
              "");
    CView* v = at("main.v");
    ASSERT_EQ(errorText(v->runCommand("go", nullptr)), "");
    // Confirms that c2 was really released during the run; otherwise the absent "ran" could have
    // another cause.
    EXPECT_EQ(at<CObject>("main.v.c2"), nullptr);
    EXPECT_EQ(v->findAttr("ran"), nullptr);
    EXPECT_EQ(str(v->getAttrString("after")), "c3") << "the rest still run";
}

// Compares the same command made in two ways: with createChild, where the template supplies
// default targets, and from a definition element, where no template takes part.
TEST_F(CViewCommands, CommandsMadeAtRunTimeTakeTheEditorTemplatesDefaults)
{
    // Kept so that the last line can put it back, since the builder is shared by the whole
    // process.
    const CObject::CTemplateBuilder* previous = CObject::templateBuilder();
    CObjectTemplate::installBuilder();
    CResourceReader::registerTable(embeddedResourceTable);  // a name entered again keeps its blob
    // The editor's definition brings its main window, which opens on a display.
    std::string why;
    // A null server leaves its reason in why, and the test is then skipped, not failed.
    CXvfb* server = sharedXvfb(why);
    if (!server) GTEST_SKIP() << why;
    CDisplayEnv display(server->display);
    // The whole shipped editor in a root of its own, as an editor makes it; what it names by
    // absolute path outside itself is the instance's base connector (here all of the instance).
    // The test's views live in that tree, where its templates are.
    // It draws on the shipped shared tree (image sets, fonts), which this fixture's own does not hold.
    const CStartRecord& start = startUIApplication();
    ASSERT_NE(start.shared, nullptr);
    CObject* const fixtureShared = CObject::sharedRoot();
    CObject::setSharedRoot(start.shared);
    // Used as a scope guard: the deleter puts the fixture's shared root back on every way out,
    // failed assertions included. A unique_ptr calls its deleter only for a non-null pointer, so
    // this relies on the fixture having a shared root.
    const std::unique_ptr<CObject, void (*)(CObject*)> restoreShared(fixtureShared, [](CObject* o) { CObject::setSharedRoot(o); });
    CObject* editorRoot = nullptr;
    ASSERT_EQ(errorText(CApplication::initRootObject(&editorRoot, CString())), "");
    // Declared after the shared root guard and therefore destroyed before it, so the editor tree
    // is released while the shared tree it draws on is still the current one.
    const std::unique_ptr<CObject, void (*)(CObject*)> release(editorRoot, [](CObject* o) { o->release(); });
    // The connector has to exist before the load below, which brings in definitions that refer to
    // it by absolute path.
    add(add(editorRoot, "core:object", "plugin"), "other:param-interface-base-connector-uni", "interface-base-connector");
    EXPECT_EQ(errorText(editorRoot->loadXMLData("UserInterface.xml", false)), "");
    CObject* editorUi = editorRoot->findObject(CString("ui"));
    ASSERT_NE(editorUi, nullptr);
    // Both commands get exactly these attributes. No target is named, so any difference in the
    // outcome comes from how the command was made.
    const Attrs attrs = {{"on-event", "go"}, {"run-event", "set-state"}, {"set-state", "x"}, {"toggle-attr", "flag"}};
    // w holds its command from the start through the definition, while v starts without one and
    // receives it at run time.
    EXPECT_EQ(build(DefNode::object("ui:view", "main", {{"is-root-view", "true"}},
                                    {view("v", {{"has-view-states", "true"}}),
                                     view("w", {{"has-view-states", "true"}}, {command("c", attrs)})}),
                    editorUi),
              "");
    // Paths start at the editor's "ui" object. The result is null when nothing is found or the
    // object is no view, which is why each use is followed by an assertion.
    auto atEditor = [&](const char* path) { return dynamic_cast<CView*>(editorUi->findObject(CString(path))); };

    // Made from the template: its own view is the target of each step.
    CView* v = atEditor(".main.v");
    ASSERT_NE(v, nullptr);
    CAttrMap map;
    // The map carries the attributes into createChild(), in place of the attributes an element
    // would have.
    for (const auto& [name, value] : attrs) map.setString(name.c_str(), value.c_str());
    CViewCommand* made = nullptr;
    ASSERT_EQ(errorText(v->createChild(&made, "ui:view-command", "c", false, nullptr, &map)), "");
    ASSERT_EQ(errorText(v->runCommand("go", nullptr)), "") << "\"set-state\" without \"state\" does nothing";
    // The state was set although the attributes name no state target, so the target came from the
    // template.
    EXPECT_TRUE(v->isStateActive("x"));
    EXPECT_EQ(v->getAttrInt("flag"), 1);

    // Definition elements are made by type key alone: without targets only the attribute
    // steps fall back to the view.
    CView* w = atEditor(".main.w");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(errorText(w->runCommand("go", nullptr)), "");
    // Without the template the state step has no target and does nothing, as with the "plain"
    // event in the steps test above.
    EXPECT_FALSE(w->isStateActive("x"));
    EXPECT_EQ(w->getAttrInt("flag"), 1);
    CObject::setTemplateBuilder(previous);
}
