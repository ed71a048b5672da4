// The editor's interface client on its own: what it asks at start, how it keeps the audio
// side's counts, sample rate and channel-group names, and its visualisation listener ids.
// Messages are handed to it by hand through a connector without an audio side.
#include <gtest/gtest.h>

#include "ParamInterfaceFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

// Counts the events an object raises.
class CEventCounter : public CObject {
public:
    CError* onEvent()
    {
        ++count;
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        // The base class registers first, so the counter keeps the events of a plain object and
        // adds its own.
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER(info, "count", CEventCounter, onEvent);
    }
    int count = 0;
};

class AudioInterfaceClient : public ParamInterfaceFixture {
protected:
    void SetUp() override
    {
        ParamInterfaceFixture::SetUp();
        // Class registration lasts for the whole process while SetUp runs before each test, so the
        // table may be registered just once.
        static std::once_flag once;
        std::call_once(once, [] {
            // The row with the empty name ends the table.
            static const CCreatorTableEntry table[] = {
                {"prototest:event-counter", QEL_CREATOR(CEventCounter), CEventCounter::registerHandlers},
                {"", nullptr, nullptr},
            };
            EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
        });
    }
    CEventCounter* countEvents(const RecordingEditor& e, const char* event)
    {
        // The counter is a child of the editor's root and goes away with it. It is named after the
        // event, so two counters for different events can live under one editor.
        auto* counter = build<CEventCounter>(e.ui, "prototest:event-counter", event, {});
        // Links the client's event to the counter's "count" event, which runs onEvent. This has to
        // happen before the message under test is delivered.
        counter->listenObject(e.client->getFullName(), CString(event), CString("count"));
        return counter;
    }
};

TEST_F(AudioInterfaceClient, AsksForTheAudioSideStateAndKeepsDefaultsUntilAnswered)
{
    RecordingEditor e = addRecordingEditor("ui", 0, "plugin.modMain.io-params.group-names");
    EXPECT_EQ(e.connector->sentNames(),
              (std::vector<std::string>{"request-undo-history", "request-internal-channel-count", "request-group-count",
                                        "request-io-channel-counts", "request-sample-rate", "listen-param"}));
    // The connector has no audio side, so none of the requests is answered and the starting values
    // stay in force.
    EXPECT_EQ(e.client->internalChannelCount(), 2);
    EXPECT_EQ(e.client->groupCount(), 2);
    EXPECT_EQ(e.client->inputChannelCount(), 2);
    EXPECT_EQ(e.client->outputChannelCount(), 2);
    EXPECT_EQ(e.client->sidechainChannelCount(), 0);
    EXPECT_EQ(e.client->sampleRate(), 44100.0);

    CEventCounter* io = countEvents(e, "update-io-channel-counts");
    CEventCounter* rate = countEvents(e, "update-sample-rate");
    // The three numbers are inputs, outputs and sidechain channels, in that order.
    e.connector->deliver(cat({wireStr("update-io-channel-counts"), i32(1), i32(2), i32(0)}));
    EXPECT_EQ(e.client->inputChannelCount(), 1);
    EXPECT_EQ(e.client->outputChannelCount(), 2);
    EXPECT_EQ(e.client->sidechainChannelCount(), 0);
    EXPECT_EQ(io->count, 1);
    {
        CCaptureConsole console;
        // The sidechain count is left out. The name takes 4 + 24 bytes and the two counts 8, so
        // the third read starts at position 36 of 36.
        e.connector->deliver(cat({wireStr("update-io-channel-counts"), i32(7), i32(7)}));
        ASSERT_FALSE(console.lines.empty());
        EXPECT_EQ(console.lines[0], "Premature end of memory resource while reading (pos 36, count 4, size 36).")
            << "the short message is reported";
    }
    EXPECT_EQ(e.client->inputChannelCount(), 1) << "nothing stored from a short message";
    // A message that fails to load raises no event either, so listeners do not react to half an
    // update.
    EXPECT_EQ(io->count, 1);

    // Sample rates apply in sequence: an older number is dropped, an equal one applied again.
    struct Step {
        int32_t number;
        double rate;
        double expected;
    } steps[] = {{5, 48000, 48000}, {4, 22050, 48000}, {5, 96000, 96000}};
    // Number 5 sets 48000, number 4 is older and leaves it alone, and the second 5 sets 96000. Two
    // of the three raise the event.
    for (const Step& s : steps)
        e.connector->deliver(cat({wireStr("update-sample-rate"), i32(s.number), f64(s.rate)}));
    EXPECT_EQ(e.client->sampleRate(), 96000.0);
    EXPECT_EQ(rate->count, 2);
}

TEST_F(AudioInterfaceClient, GroupNamesFollowTheNamesParameter)
{
    // Group names count from 1 while indices count from 0, so index 4 reads "5".
    RecordingEditor e = addRecordingEditor("ui", 1, "plugin.modMain.io-params.group-names");
    EXPECT_EQ(str(e.client->getGroupName(0)), "1") << "numbers while the parameter has no description";
    EXPECT_EQ(str(e.client->getGroupName(4)), "5");

    auto* def = dynamic_cast<CAudioParamDef*>(modMainDef->findObject(".io-params.group-names"));
    ASSERT_NE(def, nullptr);
    const CAudioParamInfo& info = def->info();
    const CAudioParamStorage& defaults = info.defaultValues;
    // Built by hand from the template's defaults. The values and the string table are borrowed
    // from the definition, which has to stay alive until the record is saved into the message.
    CAudioParamChange whole;
    whole.group = CAudioParamChange::kWholeParameter;
    whole.elementCount = defaults.elementCount(0);
    whole.isReplacing = true;
    whole.setLayout(info.layout());
    whole.values = defaults.groupData(0);
    whole.data = &defaults.data;
    // Must equal the id under which the client listens to its names parameter, as the messages
    // below are addressed by it.
    const int32_t id = 65537;
    // Each 1 announces that a record follows: first the description, then the values.
    e.connector->deliver(cat({wireStr("update-param-info"), i32(id), i32(1), saved(info), i32(1), saved(whole)}));

    CAudioParamData table;
    // A string parameter stores table indices as doubles, so the change carries two numbers and
    // needs the table to give them meaning.
    std::vector<double> names{double(table.addString("Main")), double(table.addString("Side"))};
    e.connector->deliver(cat({wireStr("update-param"), i32(id),
                              saved(changeOf(0, 0, names, info.layout(), true, &table))}));
    // Lookup goes in steps: the stored name, then the default at the same index, then the first
    // default. Indices 0, 5 and 40 show one step each.
    EXPECT_EQ(str(e.client->getGroupName(0)), "Main");
    EXPECT_EQ(str(e.client->getGroupName(1)), "Side");
    EXPECT_EQ(str(e.client->getGroupName(5)), "6") << "beyond the stored groups: that group's default name";
    EXPECT_EQ(str(e.client->getGroupName(40)), "1") << "beyond the defaults: the first default";

    // Both markers are 0 and no record follows, which takes the description away and brings back
    // the plain numbers.
    e.connector->deliver(cat({wireStr("update-param-info"), i32(id), i32(0), i32(0)}));
    EXPECT_EQ(str(e.client->getGroupName(0)), "1") << "the description went away";
}

TEST_F(AudioInterfaceClient, VisualisationListenersAndCommandsWithoutAnExchange)
{
    RecordingEditor e = addRecordingEditor("ui", 1);
    // Drops the start-up requests, so that the list of names below starts with the first listen.
    e.connector->sent.clear();
    const int32_t first = e.client->listenViz(-1, "plugin.modMeter");
    EXPECT_EQ(first, 65537);
    EXPECT_EQ(e.client->listenViz(-1, "plugin.modMeter"), 65538) << "each listen gets its own id";
    e.client->unlistenViz(first);
    // The id is no longer known, so nothing is sent: two listens and one removal make three
    // messages, not four.
    e.client->unlistenViz(first);
    EXPECT_EQ(e.connector->sentNames(), (std::vector<std::string>{"listen-viz", "listen-viz", "unlisten-viz"}));

    // Without an exchange the visualisation commands are dropped, and are no failure.
    CCaptureConsole console;
    e.connector->deliver(cat({wireStr("viz-data"), f64(1.0), i32(0)}));
    e.connector->deliver(wireStr("start-viz"));
    e.connector->deliver(cat({wireStr("export-slot-names"), i32(0)}));
    EXPECT_TRUE(console.lines.empty());

    // Closing the editor takes back what is still listened to.
    std::vector<std::string> closing;
    // The connector goes away together with the editor, so what it sends while closing is written
    // to a vector owned by the test.
    e.connector->outlivingLog = &closing;
    e.ui->release();
    // The first id was removed earlier, so just the second one is left to take back.
    EXPECT_EQ(closing, std::vector<std::string>{"unlisten-viz"});
}

}  // namespace
