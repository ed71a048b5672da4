// The in-process base connector: client ids, per-client queues, broadcasts and removal, and
// running commands on the interface base without keeping its locks after a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../Audio/ParamInterfaceFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

class BaseConnectorUni : public ParamInterfaceFixture {
protected:
    static CByteBuffer message(const std::string& text)
    {
        CByteBuffer b;
        b.assignBytes(text.data(), int(text.size()));
        return b;
    }
    std::vector<std::string> drain(int32_t clientId)
    {
        std::vector<std::string> out;
        CByteBuffer m;
        while (baseConnector->popClientMessage(clientId, m)) out.emplace_back(m.data(), m.data() + m.length());
        return out;
    }
};

TEST_F(BaseConnectorUni, ClientIdsCountFromZeroAndWrapPastThoseInUse)
{
    buildInstance();
    EXPECT_EQ(baseConnector->addClient(nullptr), 0);
    EXPECT_EQ(baseConnector->addClient(nullptr), 1);
    baseConnector->removeClient(0);
    EXPECT_EQ(baseConnector->addClient(nullptr), 2) << "a freed id is not handed out again at once";

    // Ids stay below 32768 so that (id << 16) + n stays positive: past the top they wrap to the
    // lowest free one.
    for (int32_t id = 3; id <= CParamInterfaceBaseConnectorUni::kMaxClientId; ++id) {
        ASSERT_EQ(baseConnector->addClient(nullptr), id);
        baseConnector->removeClient(id);
    }
    EXPECT_EQ(baseConnector->addClient(nullptr), 0);
    EXPECT_EQ(baseConnector->addClient(nullptr), 3) << "1 and 2 are still registered";
    EXPECT_EQ(baseConnector->clientCount(), 4);
}

TEST_F(BaseConnectorUni, QueuesKeepEachClientsOrderAndBroadcastsCopyForAllButTheLast)
{
    buildInstance();
    for (int i = 0; i < 3; ++i) baseConnector->addClient(nullptr);
    const std::string longText(200, 'x');  // in a pool block, not inline
    CByteBuffer a = message("A" + longText);
    const uint8_t* storage = a.data();
    baseConnector->send(-1, a);
    EXPECT_TRUE(a.isEmpty()) << "the message itself is queued";
    CByteBuffer b = message("B");
    baseConnector->send(1, b);
    CByteBuffer c = message("C");
    baseConnector->send(-1, c);
    CByteBuffer empty;
    baseConnector->send(-1, empty);

    EXPECT_EQ(baseConnector->getNextMessageSize(1), 201);
    EXPECT_EQ(drain(0), (std::vector<std::string>{"A" + longText, "C"}));
    EXPECT_EQ(drain(1), (std::vector<std::string>{"A" + longText, "B", "C"}));
    CByteBuffer first;
    ASSERT_TRUE(baseConnector->popClientMessage(2, first));
    EXPECT_EQ(first.data(), storage) << "the highest id took the original bytes, the others copies";
    EXPECT_EQ(drain(2), std::vector<std::string>{"C"});
    EXPECT_EQ(baseConnector->getNextMessageSize(2), 0);

    // Unknown ids and broadcasts without clients queue nothing.
    CByteBuffer stray = message("stray");
    baseConnector->send(7, stray);
    EXPECT_EQ(stray.length(), 5) << "an unknown client leaves the bytes with the caller";
    EXPECT_FALSE(baseConnector->popClientMessage(7, first));

    // Removing a client drops what waits for it, and later messages for its id.
    CByteBuffer d = message("D");
    baseConnector->send(1, d);
    baseConnector->removeClient(1);
    EXPECT_FALSE(baseConnector->popClientMessage(1, first));
    CByteBuffer e2 = message("E");
    baseConnector->send(1, e2);
    EXPECT_FALSE(baseConnector->popClientMessage(1, first));
    for (int32_t id : {0, 2}) baseConnector->removeClient(id);
    CByteBuffer f = message("F");
    baseConnector->send(-1, f);
    EXPECT_EQ(f.length(), 1);
}

TEST_F(BaseConnectorUni, CommandsNeedABaseAndReleaseItsLocksOnEveryPath)
{
    buildInstance();
    CParamInterfaceBaseConnectorUni* unbound = build<CParamInterfaceBaseConnectorUni>(
        plugin, "other:param-interface-base-connector-uni", "spare", {});
    CMemoryReader nothing(nullptr, 0);
    EXPECT_EQ(errorText(unbound->processClientData(nothing)), "No base object defined.");

    // A command that fails to read, then one that fails in its handler.
    EXPECT_FALSE(runOnBase({}));
    EXPECT_FALSE(runOnBase(cat({wireStr("reset-param"), i32(1)})));
    // Another thread must get both the connector's and the base's locks now.
    auto other = std::async(std::launch::async, [&] {
        const Bytes m = cat({wireStr("request-undo-history"), i32(0)});
        CMemoryReader reader(m.data(), int32_t(m.size()));
        const std::string error = errorText(baseConnector->processClientData(reader));
        base->sendSampleRate(-1);
        return error;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a lock was kept";
    EXPECT_EQ(other.get(), "");
}

}  // namespace
