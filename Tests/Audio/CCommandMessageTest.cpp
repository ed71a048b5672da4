// Commands on the wire, byte for byte as both ends write them (name as a stream string, then
// the payload, nothing else), and a message whose building failed never leaves its builder.
#include <gtest/gtest.h>

#include "Audio/CCommandMessage.h"
#include "ParamInterfaceFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

// Pins the exact bytes of commands in both directions, and what becomes of a message that could
// not be built. The client side is driven through an editor whose connector records what is sent;
// the audio side calls the base's send methods and drains the editor's queue. Both walk a table of
// rows in order and compare one whole buffer per row, so an extra field, a changed order or a
// second message fails. The last test drives the message builder directly with a record that fails
// half-way.
class CommandMessage : public ParamInterfaceFixture {};

// Gives the characters without length or terminator, so the rows that spell out the length check
// the prefix apart from wireStr: 0x13 is 19 characters, and 4 + 19 + 4 makes 27 bytes.
Bytes ascii(const char* text) { return Bytes(text, text + std::strlen(text)); }

TEST_F(CommandMessage, UserInterfaceCommandsAsTheClientWritesThem)
{
    RecordingEditor e = addRecordingEditor("ui", 1);
    e.connector->sent.clear();
    struct Row {
        const char* what;
        std::function<void()> send;
        Bytes expected;
    };
    // Ids the client hands out are its own id times 65536 plus a count: 1 * 65536 + 1 = 65537. The
    // undo record and the viz listener both get 65537, so the two kinds are counted separately.
    const std::vector<Row> rows = {
        {"request-sample-rate of client 1: 27 bytes", [&] { e.client->requestSampleRate(); },
         cat({raw({0x13, 0, 0, 0}), ascii("request-sample-rate"), raw({1, 0, 0, 0})})},
        {"import-channel-labels: the name alone, 25 bytes", [&] { e.client->runEvent("import-channel-labels"); },
         cat({raw({21, 0, 0, 0}), ascii("import-channel-labels")})},
        {"create-undo-data", [&] { e.client->createUndoData("Gain", true, 7); },
         cat({wireStr("create-undo-data"), i32(65537), wireStr("Gain"), i32(1), i32(7)})},
        {"reset-param: element before group", [&] { e.client->resetParam(65538, -1, 2, 65537, false); },
         cat({wireStr("reset-param"), i32(65538), i32(-1), i32(2), i32(65537), i32(0)})},
        {"listen-viz", [&] { e.client->listenViz(3, "plugin.modSpec"); },
         cat({wireStr("listen-viz"), i32(3), wireStr("plugin.modSpec"), i32(65537)})},
        {"request-viz-data", [&] { e.client->requestVizData(40.0); },
         cat({wireStr("request-viz-data"), i32(1), f64(40.0)})},
        {"request-preset", [&] { e.client->requestPreset(65539, 12, true, -1, 2); },
         cat({wireStr("request-preset"), i32(65539), i32(12), i32(1), i32(-1), i32(2)})},
    };
    for (const Row& row : rows) {
        e.connector->sent.clear();
        row.send();
        ASSERT_EQ(e.connector->sent.size(), 1u) << row.what;
        EXPECT_EQ(e.connector->sent[0], row.expected) << row.what;
    }
}

TEST_F(CommandMessage, AudioSideMessagesAsTheBaseWritesThem)
{
    buildInstance();
    Editor a = addEditor("ui");
    // Anything that opening the editor queued is dropped here, so that the first row finds just
    // its own message.
    takeQueued(a.id());
    struct Row {
        const char* what;
        std::function<void()> send;
        Bytes expected;
    };
    const std::vector<Row> rows = {
        {"start-viz: 13 bytes", [&] { base->sendStartViz(a.id()); }, cat({raw({9, 0, 0, 0}), ascii("start-viz")})},
        {"update-io-channel-counts without provider", [&] { base->sendIOChannelCounts(a.id()); },
         cat({wireStr("update-io-channel-counts"), i32(1), i32(1), i32(0)})},
        {"update-sample-rate without provider", [&] { base->sendSampleRate(a.id()); },
         cat({wireStr("update-sample-rate"), i32(2), f64(44100.0)})},
        {"update-undo-history before the first step", [&] { base->sendUndoHistory(a.id()); },
         cat({wireStr("update-undo-history"), i32(0), i32(1), wireStr("Undo history start")})},
        {"export-slot-names without a slot table", [&] { base->sendExportSlotNames(a.id()); },
         cat({wireStr("export-slot-names"), i32(0)})},
    };
    for (const Row& row : rows) {
        row.send();
        std::vector<CByteBuffer> queued = takeQueued(a.id());
        ASSERT_EQ(queued.size(), 1u) << row.what;
        EXPECT_EQ(bytesOf(queued[0]), row.expected) << row.what;
    }
}

// A record whose writing fails after some bytes.
struct CFailingRecord {
    // Puts four bytes into the stream before it reports the error, so the builder already holds
    // part of the payload when it fails. A null return would mean success.
    CError* save(COutputStream& stream) const
    {
        if (CError* e = CAudioStreamIO::writeInt32(stream, 1)) return e;
        return QEL_ERROR(nullptr, CString("record"), "@qelstr_CFailingRecord_save_Test Cannot write the rest.");
    }
};

TEST_F(CommandMessage, AMessageWhoseBuildingFailedIsNotTaken)
{
    CCaptureConsole console;
    CCommandMessage m("update-param");
    // The int32 after the failing record must not clear the failure: the chain goes on, but the
    // message stays failed.
    m.int32(5).record(CFailingRecord()).int32(6);
    EXPECT_TRUE(m.failed());
    CByteBuffer out;
    // Old content in the target shows that taking a failed message empties it and does not merely
    // leave it alone.
    out.assignBytes("old", 3);
    EXPECT_FALSE(QEL_TAKE_MESSAGE(m, out, CString("plugin.interface-base")));
    EXPECT_TRUE(out.isEmpty()) << "nothing of a spoiled message may be sent";
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0], "Cannot write the rest.") << "the failure is logged";

    CCommandMessage good("stop-viz");
    EXPECT_TRUE(QEL_TAKE_MESSAGE(good, out, CString::empty()));
    EXPECT_EQ(bytesOf(out), wireStr("stop-viz"));
}

}  // namespace
