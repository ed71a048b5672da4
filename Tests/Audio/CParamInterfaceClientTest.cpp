// The parameter side of the interface client on its own: the ids it makes, how it reads the
// audio side's messages for its listeners, and what it takes back when its editor closes.
#include <gtest/gtest.h>

#include "ParamInterfaceFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

class ParamInterfaceClient : public ParamInterfaceFixture {};

TEST_F(ParamInterfaceClient, IdsWrapWithinTheirClientPastThoseInUse)
{
    RecordingEditor e = addRecordingEditor("ui", 2);
    CParamRecorder r;
    const int32_t high = 2 << 16;
    EXPECT_EQ(e.client->listenParam("p", &r), high + 1);
    EXPECT_EQ(e.client->createUndoData("u", false, -1), high + 1) << "each kind counts on its own";
    for (int32_t n = 2; n <= CParamInterfaceClient::kMaxIdIndex; ++n) ASSERT_EQ(e.client->listenParam("p", &r), high + n);
    for (int32_t n = 1; n <= CParamInterfaceClient::kMaxIdIndex; ++n)
        if (n != 1 && n != 3) e.client->unlistenParam(high + n);
    // The next ids stay in client 2's half and skip the two still listened to.
    EXPECT_EQ(e.client->listenParam("p", &r), high + 2);
    EXPECT_EQ(e.client->listenParam("p", &r), high + 4);
    EXPECT_EQ(e.client->paramListenerCount(), 4);
}

TEST_F(ParamInterfaceClient, IncomingMessagesReachTheirListenersOnly)
{
    RecordingEditor e = addRecordingEditor("ui", 0);
    CParamRecorder p;
    CRegistryRecorder reg;
    const int32_t pid = e.client->listenParam("plugin.modMain.gain", &p);
    const int32_t rid = e.client->listenRegistry("plugin.param-registry", &reg);
    EXPECT_EQ(reg.take(), std::vector<std::string>{"listen"}) << "told right after listen-registry went out";
    std::vector<double> v{3};
    const Bytes change = saved(changeOf(0, 0, v, layoutOf(1)));
    CAudioPreset preset;
    preset.name = "Kvrn:Two";

    CCaptureConsole console;
    // An update for an id nobody listens to is dropped unread (its rest is garbage here), and
    // the message after it still runs.
    e.connector->deliver(cat({wireStr("update-param"), i32(pid + 9), raw({1, 2, 3})}));
    e.connector->deliver(cat({wireStr("update-param"), i32(pid), change}));
    e.connector->deliver(cat({wireStr("registry-data"), i32(rid), i32(44), i32(2), saved(preset)}));
    e.connector->deliver(cat({wireStr("update-registry"), i32(rid), i32(1), wireStr("Kvrn"), i32(-1), i32(2),
                              wireStr("F0"), wireStr("F1")}));
    e.connector->deliver(cat({wireStr("update-registry"), i32(rid + 1), i32(0)}));
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(p.take(), std::vector<std::string>{"0/0+1: 3"});
    EXPECT_EQ(reg.take(), (std::vector<std::string>{"preset 44 Kvrn:Two", "factory Kvrn -1: F0 F1"}))
        << "a kind other than 0 carries a preset";

    // The history: replaced by every message, even an empty one.
    e.connector->deliver(cat({wireStr("update-undo-history"), i32(1), i32(2), wireStr("Undo history start"),
                              wireStr("Gain")}));
    EXPECT_EQ(e.client->undoTitles().count(), 2);
    EXPECT_EQ(e.client->undoPosition(), 1);
    e.connector->deliver(cat({wireStr("update-undo-history"), i32(0), i32(0)}));
    EXPECT_EQ(e.client->undoTitles().count(), 0);
    // A count the message cannot hold fails without touching the history.
    e.connector->deliver(cat({wireStr("update-undo-history"), i32(3), i32(0x7FFFFFFF)}));
    EXPECT_FALSE(console.lines.empty());
    EXPECT_EQ(e.client->undoPosition(), 0);
}

TEST_F(ParamInterfaceClient, ClosingTheEditorTakesBackEverythingItHolds)
{
    RecordingEditor e = addRecordingEditor("ui", 0);
    CParamRecorder p;
    CRegistryRecorder reg;
    const int32_t first = e.client->listenParam("a", &p);
    e.client->listenParam("b", &p);
    e.client->unlistenParam(first);
    e.client->unlistenParam(first);
    e.client->listenRegistry("r", &reg);
    const int32_t open = e.client->createUndoData("Open", false, -1);
    const int32_t done = e.client->createUndoData("Done", false, -1);
    e.client->submitUndoData(done, "");
    e.connector->sent.clear();

    std::vector<std::string> closing;
    e.connector->outlivingLog = &closing;
    e.ui->release();
    EXPECT_EQ(closing, (std::vector<std::string>{"submit-undo-data", "unlisten-param", "unlisten-registry"}));
    EXPECT_NE(open, done);
}

}  // namespace
