// A module's builder-made item: made in place without a deferring builder, otherwise asked
// for and taken over later, retired through the builder, a failed size not asked for again,
// and a request given up with its owner.
#include <gtest/gtest.h>

#include <thread>

#include "Audio/CAudioBuilderSlot.h"
#include "Core/CCheckedObject.h"

using qel::CAudioBuilderSlot;
using qel::CAudioProcessBuilder;
using qel::CAudioProcessContext;

namespace {

struct Item : qel::CCheckedObject {
    static inline int made = 0, destroyed = 0, refuse = -1;
    static inline std::thread::id lastDestroyer;
    static Item* make(int64_t key)
    {
        if (key == refuse) return nullptr;
        ++made;
        auto* i = new Item();
        i->size = key;
        return i;
    }
    static void destroy(Item* i)
    {
        if (!i) return;
        ++destroyed;
        lastDestroyer = std::this_thread::get_id();
        delete i;
    }
    bool fits(int64_t key) const { return key <= size; }
    int64_t size = 0;
};

class AudioBuilderSlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Item::made = Item::destroyed = 0;
        Item::refuse = -1;
        context.builder = &builder;
    }
    void runBuilder()
    {
        std::thread([this] { builder.runPending(); }).join();
    }
    CAudioProcessBuilder builder;
    CAudioProcessContext context;
};

TEST_F(AudioBuilderSlotTest, InPlaceWithoutADeferringBuilder)
{
    CAudioBuilderSlot<Item> slot;
    EXPECT_TRUE(slot.want(&context, 10));
    EXPECT_TRUE(slot.want(&context, 8)) << "what is there fits";
    EXPECT_EQ(Item::made, 1);
    EXPECT_TRUE(slot.want(&context, 20));
    EXPECT_EQ(slot.get()->size, 20);
    EXPECT_EQ(Item::destroyed, 1);
    Item::refuse = 30;
    EXPECT_FALSE(slot.want(&context, 30));
    EXPECT_EQ(slot.get(), nullptr) << "the old one does not fit and is gone";
}

TEST_F(AudioBuilderSlotTest, DeferredMakesOnTheBuilderAndRetiresThere)
{
    builder.setDeferred(true);
    CAudioBuilderSlot<Item> slot;
    EXPECT_FALSE(slot.want(&context, 10));
    EXPECT_FALSE(slot.want(&context, 10)) << "one request at a time";
    EXPECT_FALSE(slot.collect(&context, 10)) << "not made yet";
    runBuilder();
    EXPECT_EQ(Item::made, 1);
    EXPECT_TRUE(slot.collect(&context, 10));
    EXPECT_EQ(slot.get()->size, 10);

    // The key moved on while the request waited: the late item is retired and asked again.
    EXPECT_FALSE(slot.want(&context, 40));
    EXPECT_FALSE(slot.want(&context, 50));
    runBuilder();
    EXPECT_FALSE(slot.collect(&context, 50));
    EXPECT_EQ(slot.get()->size, 10) << "kept until a fitting one comes";
    runBuilder();  // destroys the size-40 item, makes size 50
    EXPECT_EQ(Item::destroyed, 1);
    EXPECT_NE(Item::lastDestroyer, std::this_thread::get_id());
    EXPECT_TRUE(slot.collect(&context, 50));
    runBuilder();  // retires the size-10 item
    EXPECT_EQ(Item::destroyed, 2);
    EXPECT_NE(Item::lastDestroyer, std::this_thread::get_id());

    // A size that cannot be made is not asked for at every block; another size is.
    Item::refuse = 60;
    EXPECT_FALSE(slot.want(&context, 60));
    runBuilder();
    EXPECT_FALSE(slot.collect(&context, 60));
    EXPECT_FALSE(slot.want(&context, 60));
    EXPECT_FALSE(slot.isPending());
    EXPECT_FALSE(slot.want(&context, 55));
    EXPECT_TRUE(slot.isPending());
    runBuilder();
    EXPECT_TRUE(slot.collect(&context, 55));
}

TEST_F(AudioBuilderSlotTest, OwnerGoneWhileMaking)
{
    builder.setDeferred(true);
    {
        CAudioBuilderSlot<Item> queued;
        EXPECT_FALSE(queued.want(&context, 10));
    }
    runBuilder();
    EXPECT_EQ(Item::made, 0) << "a request given up is not fulfilled";
    {
        CAudioBuilderSlot<Item> done;
        EXPECT_FALSE(done.want(&context, 10));
        runBuilder();
    }
    EXPECT_EQ(Item::made, 1);
    EXPECT_EQ(Item::destroyed, 1) << "a finished one is destroyed with its owner";
}

}  // namespace
