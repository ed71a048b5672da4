// The in-process client connector: finding the instance's base connector from an editor tree,
// running commands, polling from its timer, and delivering a batch in which one message fails.
#include <gtest/gtest.h>

#include "../Audio/ParamInterfaceFixture.h"
#include "Core/CListenerRegistry.h"

using namespace qel;
using namespace qeltest;

namespace {

class ClientConnectorUni : public ParamInterfaceFixture {
protected:
    // An editor tree of its own, as the VST3 editor builds it, pointing at the instance root:
    // "ui" with the connector and an interface client.
    CObject* buildEditor()
    {
        instanceRoot = root;
        editorRoot = new CObject();
        editorRoot->initAsRoot(new CListenerRegistry());
        EXPECT_EQ(errorText(editorRoot->setAttrPtr("BaseConnectorRootPtr", &instanceRoot)), "");
        CObject* ui = build<CObject>(editorRoot, "objtest:bridge", "ui", {});
        connector = build<CParamInterfaceClientConnectorUni>(ui, "other:param-interface-client-connector-uni",
                                                             "interface-client-connector",
                                                             {{"base-connector", "plugin.interface-base-connector"}});
        client = build<CAudioInterfaceClient>(ui, "audio:interface-client", "interface-client",
                                              {{"client-connector", "^interface-client-connector"}});
        return ui;
    }

    CObject* instanceRoot = nullptr;
    CObject* editorRoot = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
};

TEST_F(ClientConnectorUni, FindsTheBaseConnectorThroughTheEditorsPointerToTheInstance)
{
    buildInstance();
    CObject* ui = buildEditor();
    EXPECT_EQ(connector->baseConnector(), baseConnector);
    EXPECT_EQ(baseConnector->clientCount(), 1);
    connector->poll();
    EXPECT_EQ(client->internalChannelCount(), 1) << "answered by the instance";

    CObject* failed = nullptr;
    EXPECT_EQ(errorText(tryBuild(ui, "other:param-interface-client-connector-uni", "lost",
                                 {{"base-connector", "plugin.nothing"}}, &failed)),
              "Unable to find object 'plugin.nothing' ('plugin.nothing')");
    EXPECT_EQ(errorText(tryBuild(ui, "other:param-interface-client-connector-uni", "wrong",
                                 {{"base-connector", "plugin.param-collector"}}, &failed)),
              "Incompatible type of object 'plugin.param-collector' ('plugin.param-collector')");
    editorRoot->release();
    EXPECT_EQ(baseConnector->clientCount(), 0) << "detached editors unregister";
}

// A host that destroys the instance while its editor is still open: the editor's connector
// goes on without a base instead of reaching the freed one.
TEST_F(ClientConnectorUni, AnInstanceReleasedBeforeItsEditorLeavesTheConnectorWithoutABase)
{
    buildInstance();
    buildEditor();
    ASSERT_EQ(connector->baseConnector(), baseConnector);

    // The instance's interface goes, its base connector with it.
    base->release();
    baseConnector->release();
    base = nullptr;
    undoHistory = nullptr;
    baseConnector = nullptr;
    EXPECT_EQ(connector->baseConnector(), nullptr);
    EXPECT_FALSE(connector->send(CByteBuffer()));
    EXPECT_EQ(errorText(connector->poll()), "");
    editorRoot->release();
}

TEST_F(ClientConnectorUni, ABadMessageInABatchCostsOnlyItself)
{
    buildInstance();
    Editor a = addEditor("ui");
    a.poll();
    auto queue = [&](const Bytes& m) {
        CByteBuffer b;
        b.assignBytes(m.data(), int(m.size()));
        baseConnector->send(a.id(), b);
    };
    queue(cat({wireStr("update-undo-history"), i32(1), i32(2), wireStr("Undo history start"), wireStr("One")}));
    queue(wireStr("bogus"));
    queue(cat({wireStr("update-sample-rate"), i32(50), f64(88200.0)}));
    CCaptureConsole console;
    a.poll();
    EXPECT_EQ(a.client->undoPosition(), 1);
    EXPECT_EQ(a.client->sampleRate(), 88200.0) << "the message after the bad one was delivered";
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0], "Unknown event 'bogus'.");

    // Without a client the batch cannot be delivered, and says so.
    console.clear();
    a.connector->clearClient();
    queue(cat({wireStr("update-sample-rate"), i32(60), f64(1000.0)}));
    a.poll();
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0], "No client object defined.");
    a.connector->setClient(a.client);
    EXPECT_EQ(a.client->sampleRate(), 88200.0);

    // A command the audio side cannot run: false, and nothing in the log.
    console.clear();
    CByteBuffer unknown;
    const Bytes name = wireStr("no-such-command");
    unknown.assignBytes(name.data(), int(name.size()));
    EXPECT_FALSE(a.connector->send(unknown));
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(ClientConnectorUni, PollsFromItsTimer)
{
    buildInstance();
    Editor a = addEditor("ui", "40");
    auto* timer = dynamic_cast<CTestTimer*>(a.connector->timer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->fps, 40.0);
    ASSERT_EQ(errorText(a.connector->setAttr("fps", "20", true)), "");
    EXPECT_EQ(a.connector->timer(), timer) << "retuned, not made again";
    EXPECT_EQ(timer->fps, 20.0);

    EXPECT_EQ(a.client->internalChannelCount(), 2);
    ASSERT_EQ(errorText(timer->sendEvent("tick")), "");
    EXPECT_EQ(a.client->internalChannelCount(), 1) << "a tick polls";
    EXPECT_EQ(a.connector->pendingCount(), 0);
}

}  // namespace
