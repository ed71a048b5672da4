/*
 * Checks two pass-through processes by putting buffers on the root's input link and looking at
 * what comes out. Each test builds a one-process graph from an inline definition, sets the link's
 * layout, feeds a few blocks and processes them. Buffer addresses are compared rather than just
 * sample values, so that a copy would show.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModOutput.h"
#include "SignalPathFixture.h"

using qeltest::Seen;

namespace {

class ModNodeTest : public qeltest::SignalPathFixture {
protected:
    // A failed ASSERT returns only from this helper, not from the test. The callers therefore
    // check the type of root before they use it.
    void buildOne(const char* key, int32_t channels)
    {
        ASSERT_EQ(load(std::string("<defs><core:object name=\"n\"><") + key +
                       " name=\"p\" bypass-state-id=\"-1\"/></core:object></defs>"),
                  "");
        ASSERT_EQ(build("n.p", channels), "");
    }
};

// Three channels to two consumers: the same three buffers reach both, each with one more
// reference per consumer, and nothing is copied.
TEST_F(ModNodeTest, HandsEveryChannelToEveryConsumerByReference)
{
    buildOne("audio:modNode", 3);
    ASSERT_NE(dynamic_cast<qel::CModNode*>(root), nullptr);
    qeltest::setLinkLayout(inputLink, 3, 48000.0, 5);
    auto* second = new qeltest::FakeSink();
    const qel::CString secondName("plugin.second");
    second->configure(&secondName, nullptr, &context, 0, 0, pool);
    ASSERT_EQ(root->connectOutput(second, 0, 0), nullptr);

    for (int block = 0; block < 2; ++block) {
        applyChanges();
        fed.clear();
        for (int32_t c = 0; c < 3; ++c) {
            double* b = qel::CBlockBufferPool::acquire(pool, 64);
            b[0] = 1.0 + c;
            inputLink->channels[c].buffer = b;
            fed.push_back(b);
        }
        inputLink->blockLength = 8;
        root->process();
        // Two consumers give a count of 2: one reference for each, and none left over for the
        // input.
        for (const double* b : fed) EXPECT_EQ(qel::CBlockBufferPool::refCount(b), 2);
        for (qel::CAudioProcessBase* s : {static_cast<qel::CAudioProcessBase*>(sink), static_cast<qel::CAudioProcessBase*>(second)}) {
            const std::vector<Seen> seen = collect(s);
            ASSERT_EQ(seen.size(), 3u);
            for (size_t c = 0; c < 3; ++c) {
                EXPECT_EQ(seen[c].buffer, fed[c]);
                EXPECT_EQ(seen[c].value, 1.0 + double(c));
            }
            EXPECT_EQ(s->latency, 5);
        }
        // Once both sinks have been collected, no block may stay in use, or the second pass would
        // start with blocks of the first.
        EXPECT_EQ(pool->outstanding, 0);
    }
    // The graph still points to the second sink, so it goes first. The sink then returns its pool
    // blocks before it is deleted by hand.
    destroyGraph();
    second->releasePoolBlocks();
    delete second;
}

// The output process reports the latency of what reaches it to the environment.
TEST_F(ModNodeTest, OutputPublishesTheGraphLatency)
{
    buildOne("audio:modOutput", 2);
    ASSERT_NE(dynamic_cast<qel::CModOutput*>(root), nullptr);
    // The repeated 3 covers an unchanged latency, and the final 0 a fall back from 480.
    for (int32_t latency : {3, 3, 480, 0}) {
        qeltest::setLinkLayout(inputLink, 2, 48000.0, latency);
        feedInput(1.0, 8);
        root->process();  // the shell reads the buffers itself
        root->processGraph();
        EXPECT_EQ(root->mainPort->channelPointers[1]->buffer, inputLink->channels[1].buffer);
        root->releaseBlockBuffers();
        qel::CSpinLock::CGuard guard(env->lock);
        EXPECT_EQ(env->latency, latency);
    }
}

}  // namespace
