// The parameter side of the command protocol end to end: editors' commands run on the real
// parameter model through the in-process connectors, and what the audio side sends back
// reaches the editors' listeners at their next poll.
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/CAudioParamRegistry.h"
#include "ParamInterfaceFixture.h"
#include "SteppedValueCases.h"

using namespace qel;
using namespace qeltest;

namespace {

// Runs editors' commands against a real parameter model and checks values, undo history, gestures
// and replies. A client call takes effect on the base before it returns, so values can be read at
// once, while replies sit in a queue per editor until that editor polls and its recorders hear
// them. Tests therefore poll after opening an editor or registering listeners, to clear earlier
// messages before they look at new ones. Instead of polling, a test may read the names in the
// queue, which empties it too. Malformed messages go straight to the base, past the client.
class ParamInterface : public ParamInterfaceFixture {
protected:
    // A parameter of the master registry's hierarchy declared beside the fixture's rows.
    CAudioParamEntry* declareExtra(const char* name, const char* defValues)
    {
        // Semicolons in the default values part the groups and commas the elements: "1,2;3,4;5,6"
        // makes three groups of two, with 4 at group 1, element 1. The range is fixed at -1000 to
        // 1000, and a value sent from outside it would be held at the edge.
        auto* def = build<CAudioParamDef>(modMainDef, "audio:param", name,
                                          {{"element-size", "1"},
                                           {"def-values", defValues},
                                           {"converter", "shared::audio.paramcvt.real"},
                                           {"min-values", "-1000"},
                                           {"max-values", "1000"},
                                           {"is-storable", "true"}});
        CAudioParamEntry* entry = param(name);
        entry->setInfo(&def->info(), nullptr, {nullptr, nullptr, true});
        return entry;
    }

    static CAudioParamChange numChange(int32_t group, int32_t element, const std::vector<double>& values)
    {
        // With an element size of 1 each number is one element, counted up from the given one:
        // three values from element 0 cover elements 0, 1 and 2.
        return changeOf(group, element, values, layoutOf(1));
    }

    Editor a, b;
};

TEST_F(ParamInterface, TwoEditorsFollowAParameterAndEditItUnderOneUndoStep)
{
    buildInstance();
    base->setDataProvider(&provider);
    declareExtra("bands", "1,2;3,4;5,6");
    a = addEditor("ui");
    b = addEditor("ui2");
    EXPECT_EQ(a.id(), 0);
    EXPECT_EQ(b.id(), 1);
    a.poll();
    b.poll();

    CParamRecorder ra, rb;
    // The client picks the id itself and returns it at once, so it can be used before any reply
    // has come. Client 0 gives 0 * 65536 + 1 = 1, client 1 gives 65536 + 1 = 65537.
    const int32_t ida = a.client->listenParam("plugin.modMain.bands", &ra);
    const int32_t idb = b.client->listenParam("plugin.modMain.bands", &rb);
    EXPECT_EQ(ida, 1);
    EXPECT_EQ(idb, 65537) << "ids carry the client id in their high half";
    EXPECT_TRUE(ra.events.empty()) << "replies wait for the poll";
    a.poll();
    b.poll();
    // After the declaration comes one entry for the whole parameter, under group 9999, and then
    // one per group. Each reads group/first element+count: values.
    const std::vector<std::string> snapshot = {"info audio.modMain.bands", "9999/0+2: 1 2", "0/0+2: 1 2",
                                               "1/0+2: 3 4", "2/0+2: 5 6"};
    EXPECT_EQ(ra.take(), snapshot);
    EXPECT_EQ(rb.take(), snapshot);

    // Two changes of group 1, element 1 under one undo record: one gesture.
    const int32_t u = b.client->createUndoData("Bands", false, -1);
    // The same number as the listener's id above: undo records and parameter listeners are counted
    // separately, so the two do not clash.
    EXPECT_EQ(u, 65537);
    std::vector<double> v1{9}, v2{10};
    b.client->changeParam(idb, numChange(1, 1, v1), u);
    b.client->changeParam(idb, numChange(1, 1, v2), u);
    // Taking the gestures empties the provider's list, so the next check sees only the end.
    EXPECT_EQ(provider.takeGestures(), std::vector<std::string>{"begin plugin.modMain.bands 1/1"});
    b.client->submitUndoData(u, "");
    EXPECT_EQ(provider.takeGestures(), std::vector<std::string>{"end plugin.modMain.bands 1/1"});
    EXPECT_EQ(num("bands", 1, 1), 10.0);

    // This editor has not polled since its snapshot, so its queue still holds all that the edit
    // caused. Reading the names removes the messages, and its recorder will not hear of them.
    EXPECT_EQ(queuedNames(b.id()), (std::vector<std::string>{"update-param", "update-param", "update-undo-history"}))
        << "the sender hears its own changes back, then the new history";
    a.poll();
    EXPECT_EQ(ra.take(), (std::vector<std::string>{"1/1+1: 9", "1/1+1: 10"}));
    // The history counts its start as an entry: position 0 is the state before any step, and the
    // first step has index 1. The assertion guards that index.
    ASSERT_EQ(a.client->undoTitles().count(), 2);
    EXPECT_EQ(str(a.client->undoTitles()[1]), "Bands") << "an empty title keeps the one given at creation";
    EXPECT_EQ(a.client->undoPosition(), 1);

    // Undoing from the other editor restores the value and tells both.
    a.client->setUndoHistoryPos(0);
    // Back to the declared 4 and not to 9, because both changes belong to one step.
    EXPECT_EQ(num("bands", 1, 1), 4.0);
    a.poll();
    EXPECT_EQ(a.client->undoPosition(), 0);
    EXPECT_EQ(ra.take().size(), 1u);
    EXPECT_EQ(queuedNames(b.id()), (std::vector<std::string>{"update-param", "update-undo-history"}));
}

TEST_F(ParamInterface, ChangesTheParameterCannotTakeAreIgnored)
{
    buildInstance();
    a = addEditor("ui");
    a.poll();
    CParamRecorder gain, nothing;
    const int32_t idGain = a.client->listenParam("plugin.modMain.gain", &gain);
    const int32_t idNothing = a.client->listenParam("plugin.modMain.nothing", &nothing);
    a.poll();
    EXPECT_EQ(nothing.take(), std::vector<std::string>{"no-info"}) << "a name nobody declares";
    gain.take();

    // Wrong data type, element size or layout flags; an undeclared parameter; an unknown id.
    qel::CAudioParamData table;
    // A string value travels as the number of its entry in the string table, so the block itself
    // looks like plain numbers; only the layout's data type tells them apart.
    std::vector<double> text{double(table.addString("x"))};
    std::vector<double> two{1, 2}, one{7};
    CAudioParamLayout flagged = layoutOf(1);
    flagged.isSingleGroup = true;
    a.client->changeParam(idGain, changeOf(0, 0, text, layoutOf(1, CAudioParamLayout::kString), false, &table), -1);
    a.client->changeParam(idGain, changeOf(0, 0, two, layoutOf(2)), -1);
    a.client->changeParam(idGain, changeOf(0, 0, one, flagged), -1);
    a.client->changeParam(idNothing, changeOf(0, 0, one, layoutOf(1)), -1);
    // No listener was given this id, unlike the undeclared parameter above, whose listener exists
    // but has nothing to change.
    a.client->changeParam(idGain + 40, changeOf(0, 0, one, layoutOf(1)), -1);
    // A reset far past every element there is: nothing to reset, and no gap filled up to it.
    a.client->resetParam(idGain, 0, 1000, -1, false);
    EXPECT_EQ(num("gain"), 0.0);
    // One value in the dump means the parameter still has its single element; a gap filled up to
    // element 1000 would show here.
    EXPECT_EQ(dumpValues("gain"), "0");
    EXPECT_TRUE(queuedNames(a.id()).empty()) << "no update for a change that was not made";
    // The undeclared name counts as a listener too, although it got no declaration.
    EXPECT_EQ(base->paramListenerCount(), 2);
    a.client->unlistenParam(idNothing);
    // Unlistening twice must be harmless: the count goes from 2 to 1, and the other listener
    // stays.
    a.client->unlistenParam(idNothing);
    EXPECT_EQ(base->paramListenerCount(), 1);
}

TEST_F(ParamInterface, AClientsNumbersAreHeldToTheDeclaredRange)
{
    buildInstance();
    a = addEditor("ui");
    a.poll();
    CParamRecorder gain;
    const int32_t id = a.client->listenParam("plugin.modMain.gain", &gain);
    a.poll();
    // "gain" is declared in [-1000, 1000]: beyond is held at the edge, a non-number refused.
    const struct {
        double sent;
        // The value after the row has run, which for a refused number is what the row before left:
        // NaN keeps -1000, and infinity keeps 250 instead of being held at 1000. The rows
        // therefore depend on their order.
        double kept;
    } kCases[] = {{5e6, 1000},   {-7.5, -7.5}, {-1e300, -1000}, {std::nan(""), -1000},
                  {250, 250},    {INFINITY, 250}};
    for (const auto& c : kCases) {
        std::vector<double> v{c.sent};
        a.client->changeParam(id, changeOf(0, 0, v, layoutOf(1)), -1);
        EXPECT_EQ(num("gain"), c.kept) << c.sent;
    }
}

// A stepped parameter takes its step from whatever number a client sends: a negative zero or
// a denormal is its first step, a value between steps the nearest one.
TEST_F(ParamInterface, AClientsNumbersForAStepTakeTheStep)
{
    buildInstance();
    // Declared by hand because declareExtra fixes the real-number converter and a range of -1000
    // to 1000, while this one needs the enum converter and 0 to 13.
    auto* def = build<CAudioParamDef>(modMainDef, "audio:param", "steps",
                                      {{"element-size", "1"},
                                       {"def-values", "4"},
                                       {"converter", "shared::audio.paramcvt.enum"},
                                       {"min-values", "0"},
                                       {"max-values", "13"},
                                       {"is-storable", "true"}});
    param("steps")->setInfo(&def->info(), nullptr, {nullptr, nullptr, true});
    a = addEditor("ui");
    a.poll();
    CParamRecorder steps;
    const int32_t id = a.client->listenParam("plugin.modMain.steps", &steps);
    a.poll();
    for (const CSteppedValueCase& c : kSteppedValueCases) {
        std::vector<double> v{c.sent};
        a.client->changeParam(id, changeOf(0, 0, v, layoutOf(1)), -1);
        EXPECT_TRUE(isKeptAs(num("steps"), c.kept)) << c.sent << " kept as " << num("steps");
    }
}

TEST_F(ParamInterface, UndoRecordsOpenAndCloseEveryGestureOnce)
{
    buildInstance();
    base->setDataProvider(&provider);
    CAudioParamEntry* bands = declareExtra("bands", "1,2;3,4;5,6");
    a = addEditor("ui");
    a.poll();
    CParamRecorder r;
    const int32_t id = a.client->listenParam("plugin.modMain.bands", &r);

    // Three elements of group 2 in one change, then one of them again: three gestures.
    int32_t u = a.client->createUndoData("Sweep", true, 7);
    // Group 2 is declared with two elements, so the third value lies one past them; it still gets
    // a gesture of its own, 2/2.
    std::vector<double> three{7, 8, 9}, one{1};
    a.client->changeParam(id, numChange(2, 0, three), u);
    a.client->changeParam(id, numChange(2, 1, one), u);
    // The second change touches 2/1 again, but its gesture is already open in this record and is
    // not begun twice.
    EXPECT_EQ(provider.takeGestures(),
              (std::vector<std::string>{"begin plugin.modMain.bands 2/0", "begin plugin.modMain.bands 2/1",
                                        "begin plugin.modMain.bands 2/2"}));
    a.client->removeUndoData(u);
    EXPECT_EQ(provider.takeGestures().size(), 3u) << "removing ends them too";
    // The one entry left is the start of the history.
    EXPECT_EQ(history().size(), 1u) << "a removed record leaves no step";
    EXPECT_FALSE(base->isUndoPending(u));

    // A whole-parameter change names group 9999: its gestures must come back as they went.
    u = a.client->createUndoData("Replace", false, -1);
    // Two values give two gestures, 9999/0 and 9999/1, and not a pair for each of the three
    // groups.
    std::vector<double> whole{4, 4};
    CAudioParamChange c = numChange(CAudioParamChange::kWholeParameter, 0, whole);
    c.isReplacing = true;
    a.client->changeParam(id, c, u);
    // A title given on submission takes the place of the one from creation, so the history shows
    // "All bands" and not "Replace".
    a.client->submitUndoData(u, "All bands");
    EXPECT_EQ(provider.takeGestures(),
              (std::vector<std::string>{"begin plugin.modMain.bands 9999/0", "begin plugin.modMain.bands 9999/1",
                                        "end plugin.modMain.bands 9999/0", "end plugin.modMain.bands 9999/1"}));
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "All bands"}));

    // A record replaced under its id before it was submitted still ends what it began.
    u = a.client->createUndoData("First", false, -1);
    a.client->changeParam(id, numChange(0, 0, one), u);
    provider.takeGestures();
    // Sent to the base directly, because the client would hand out a new id for a second record,
    // and the case needs the same id twice.
    EXPECT_TRUE(runOnBase(cat({wireStr("create-undo-data"), i32(u), wireStr("Second"), i32(0), i32(-1)})));
    EXPECT_EQ(provider.takeGestures(), std::vector<std::string>{"end plugin.modMain.bands 0/0"});

    // A record whose changes change nothing is dropped: no step, no history message.
    a.poll();
    const int32_t empty = a.client->createUndoData("Nothing", false, -1);
    a.client->submitUndoData(empty, "");
    EXPECT_TRUE(queuedNames(a.id()).empty());
    // Moving to the current position sends nothing either; a reset goes into the record.
    a.client->setUndoHistoryPos(int32_t(history().size()) - 1);
    EXPECT_TRUE(queuedNames(a.id()).empty());
    u = a.client->createUndoData("Reset", false, -1);
    // With -1 for both element and group the reset covers the whole parameter, and all three
    // groups return to their declared values.
    a.client->resetParam(id, -1, -1, u, false);
    a.client->submitUndoData(u, "");
    EXPECT_EQ(dumpValues("bands"), "1,2;3,4;5,6");
    EXPECT_EQ(history().back(), "Reset");
    EXPECT_TRUE(provider.takeGestures().empty()) << "resets make no gestures";
    EXPECT_EQ(bands->info()->elementSize, 1);
}

TEST_F(ParamInterface, EditorClosedMidEditKeepsTheStepAndEndsItsGestures)
{
    buildInstance();
    base->setDataProvider(&provider);
    declareExtra("bands", "1,2;3,4;5,6");
    a = addEditor("ui");
    CParamRecorder r;
    CRegistryRecorder reg;
    // No poll is needed in this test: listening and editing act on the base at once, and no reply
    // is looked at.
    const int32_t id = a.client->listenParam("plugin.modMain.bands", &r);
    a.client->listenRegistry("plugin.param-registry", &reg);
    const int32_t u = a.client->createUndoData("Drag", false, -1);
    std::vector<double> v{3};
    a.client->changeParam(id, numChange(0, 1, v), u);
    // Drops the begin, so that what is left after closing is the end alone.
    provider.takeGestures();

    // Closing has to do what the client no longer can: submit the open record under its own title,
    // end its gesture and remove its listeners and its connection. The release goes first because
    // the next line drops the handle it is called through.
    a.ui->release();
    a = Editor();
    EXPECT_EQ(provider.takeGestures(), std::vector<std::string>{"end plugin.modMain.bands 0/1"});
    EXPECT_EQ(history().back(), "Drag");
    EXPECT_FALSE(base->isUndoPending(u));
    EXPECT_EQ(base->paramListenerCount(), 0);
    EXPECT_EQ(base->registryListenerCount(), 0);
    EXPECT_EQ(baseConnector->clientCount(), 0);
}

TEST_F(ParamInterface, RegistriesAnswerTheirNamesPresetsAndBanks)
{
    buildInstance({{"file", factoryResource(3, "ProtoFactory.cbf")}});
    a = addEditor("ui");
    a.poll();
    CRegistryRecorder master, io, missing;
    const int32_t idMaster = a.client->listenRegistry("plugin.param-registry", &master);
    const int32_t idIo = a.client->listenRegistry("plugin.param-registry-io", &io);
    const int32_t idMissing = a.client->listenRegistry("plugin.no-such-registry", &missing);
    a.poll();
    EXPECT_EQ(master.take(), (std::vector<std::string>{"listen", "session Kvrn 0: Kvrn:F0 Kvrn:F1 Kvrn:F2",
                                                       "factory Kvrn -1: Kvrn:F0 Kvrn:F1 Kvrn:F2"}));
    EXPECT_EQ(io.take(), (std::vector<std::string>{"listen", "session Kvio -1:"})) << "no factory list but the master's";
    // A registry that was not found still calls the listener, but no list follows.
    EXPECT_EQ(missing.take(), std::vector<std::string>{"listen"});

    // Program switch and rename come back as session lists.
    a.client->setCurrentProgram(idMaster, 2);
    a.client->renamePreset(idMaster, 2, "Mine");
    a.poll();
    EXPECT_EQ(master.take().back(), "session Kvrn 2: Kvrn:F0 Kvrn:F1 Kvrn:Mine");
    EXPECT_EQ(num("gain"), 12.0);
    a.client->activateFactoryPreset(idMaster, 1);
    EXPECT_EQ(num("gain"), 11.0);
    a.poll();
    master.take();

    // Presets and banks on request; a request the registry refuses is not answered.
    a.client->requestPreset(idMaster, 77, true, 0, -1);
    // The second number is chosen by the caller and comes back with the answer, so replies can be
    // matched to requests: 77 returns with the preset, 79 with the bank. Index 9 is past the three
    // programs and gets no answer.
    a.client->requestPreset(idMaster, 78, false, 9, -1);
    a.client->requestBank(idMaster, 79, false);
    a.client->requestBank(idIo, 80, false);
    EXPECT_EQ(queuedNames(a.id()), (std::vector<std::string>{"registry-data", "registry-data"}));
    // Asked again because reading the queue's names above took the first two answers away; only a
    // poll brings them to the recorder.
    a.client->requestPreset(idMaster, 77, true, 0, -1);
    a.client->requestBank(idMaster, 79, false);
    a.poll();
    EXPECT_EQ(master.take(), (std::vector<std::string>{"preset 77 Kvrn:F0", "bank 79 3"}));

    // A preset read from the message; an incompatible one is refused and reported.
    CAudioPreset preset;
    preset.name = "Kvrn:Sent";
    preset.setValue("gain", numBlock({-5}));
    EXPECT_TRUE(a.client->activatePreset(idMaster, preset, -1));
    EXPECT_EQ(num("gain"), -5.0);
    CAudioPreset foreign;
    foreign.name = "Other:Sent";
    foreign.setValue("gain", numBlock({-6}));
    // The part of the name before the colon differs from the registry's "Kvrn". The client learns
    // of the refusal from the return value, and the gain stays at -5.
    EXPECT_FALSE(a.client->activatePreset(idMaster, foreign, -1));
    EXPECT_EQ(num("gain"), -5.0);

    // Shadow preset: store, change, swap back.
    a.client->updateShadowPreset(idMaster);
    setNum("gain", 30);
    a.client->exchangeShadowPreset(idMaster);
    EXPECT_EQ(num("gain"), -5.0);
    // Default preset: kept, then activated.
    CAudioPreset def;
    def.name = "Kvrn:Default";
    def.setValue("gain", numBlock({3}));
    a.client->setDefaultPreset(idMaster, def);
    a.client->activateDefaultPreset(idMaster);
    EXPECT_EQ(num("gain"), 3.0);

    // Registry commands with an id nobody registered, or whose registry was not found.
    a.poll();
    // Two different failures: this id has a listener but no registry behind it, while 4242 was
    // never handed out, and each has its own error text. Raw messages let the test read the result
    // and the error directly.
    EXPECT_FALSE(runOnBase(cat({wireStr("request-preset"), i32(idMissing), i32(1), i32(0), i32(0), i32(-1)})));
    EXPECT_EQ(lastError, "Param registry object '" + std::to_string(idMissing) + "' is NULL.");
    EXPECT_FALSE(runOnBase(cat({wireStr("request-preset"), i32(4242), i32(1), i32(0), i32(0), i32(-1)})));
    EXPECT_EQ(lastError, "No param registry object '4242' found.");
    EXPECT_TRUE(queuedNames(a.id()).empty());

    a.client->unlistenRegistry(idIo);
    // The two left are the master's listener and the one whose registry was not found.
    EXPECT_EQ(base->registryListenerCount(), 2);
    setText("io-params.group-names", "Main");
    EXPECT_TRUE(io.take().empty());
}

TEST_F(ParamInterface, MalformedCommandsFailAndChangeNothing)
{
    buildInstance();
    a = addEditor("ui");
    a.poll();
    CParamRecorder r;
    const int32_t id = a.client->listenParam("plugin.modMain.gain", &r);
    a.poll();
    r.take();

    Bytes change = cat({wireStr("change-param"), i32(id), i32(-1)});
    // Kept apart from the header, then joined into one valid message, so that cutting three bytes
    // off its end breaks the record and nothing before it.
    Bytes record = saved(numChange(0, 0, std::vector<double>{5}));
    Bytes full = cat({change, record});
    struct Row {
        const char* what;
        Bytes message;
        // Left empty where only the failure matters; the loop then skips the text comparison.
        std::string error;
    };
    // An empty message already fails on the four bytes of the name's length. The length 61441 is
    // refused before the text is read, or the error would be about a premature end.
    const std::vector<Row> rows = {
        {"no name", {}, "Premature end of memory resource while reading (pos 0, count 4, size 0)."},
        {"unknown command", wireStr("no-such-command"), "Unknown event 'no-such-command'."},
        {"name too long", cat({i32(61441), wireStr("x")}), "String length 61441 too long in readString()."},
        {"truncated change", Bytes(full.begin(), full.end() - 3), ""},
        {"truncated listen", cat({wireStr("listen-param"), wireStr("plugin.modMain.mix")}), ""},
        {"truncated undo", cat({wireStr("create-undo-data"), i32(99), wireStr("T"), i32(0)}), ""},
        {"truncated reset", cat({wireStr("reset-param"), i32(id), i32(-1)}), ""},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(runOnBase(row.message)) << row.what;
        if (!row.error.empty()) {
            EXPECT_EQ(lastError, row.error) << row.what;
        }
    }
    // Each of these would show a truncated command that acted before it was read to the end: a
    // gain of 5, a second listener, or record 99 left open.
    EXPECT_EQ(num("gain"), 0.0);
    EXPECT_EQ(base->paramListenerCount(), 1);
    EXPECT_FALSE(base->isUndoPending(99));
    EXPECT_TRUE(queuedNames(a.id()).empty());

    // The whole message runs; bytes after the last field are ignored.
    Bytes longer = full;
    // The same message that failed three bytes short now runs with one byte too many, which also
    // shows that the cut was what made it fail.
    longer.push_back(0xEE);
    EXPECT_TRUE(runOnBase(longer));
    EXPECT_EQ(num("gain"), 5.0);
}

}  // namespace
