/*
 * Checks that a set of buffer pools creates its rows on demand and owns what is put into it. One
 * test asks for rows out of order and looks at the gaps. The other fills rows with released
 * buffers, hands over contexts and workspaces, and lets the set go out of scope, counting
 * destructor calls through a shared global.
 */
#include <gtest/gtest.h>

#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/CDCDAWContextWorkspace.h"
#include "Audio/CDCDAWOpContext.h"

using qel::CBlockBufferPool;
using qel::CBlockBufferPoolSet;

namespace {

int g_destroyed = 0;

// Adds only a counting destructor, which runs when the set deletes the object through its base
// type.
struct CountedWorkspace : public qel::CDCDAWContextWorkspace {
    ~CountedWorkspace() override { ++g_destroyed; }
};
struct CountedContext : public qel::CDCDAWOpContext {
    ~CountedContext() override { ++g_destroyed; }
};

TEST(BlockBufferPoolSet, RowsAreMadeOnDemand)
{
    CBlockBufferPoolSet set;
    CBlockBufferPool* row0 = set.getPool(0);
    ASSERT_NE(row0, nullptr);
    EXPECT_EQ(set.getPool(0), row0);
    EXPECT_EQ(set.rowCount(), 1);

    CBlockBufferPool* row3 = set.getPool(3);
    ASSERT_NE(row3, nullptr);
    // The count is the highest row asked for plus one; rows 1 and 2 exist as empty places until
    // requested.
    EXPECT_EQ(set.rowCount(), 4);
    EXPECT_EQ(set.rowAt(1), nullptr);
    EXPECT_EQ(set.rowAt(2), nullptr);
    for (double* head : row3->heads) EXPECT_EQ(head, nullptr);
    CBlockBufferPool* row2 = set.getPool(2);
    EXPECT_NE(row2, nullptr);
    EXPECT_NE(row2, row3);
    EXPECT_EQ(set.rowCount(), 4);
    EXPECT_EQ(set.getPool(-1), nullptr);
}

// Buffers on several lists of several rows, kept contexts and workspaces all go with the
// set, each once: the sanitizer tree reports a leak or a second free.
TEST(BlockBufferPoolSet, DestructionFreesEverythingItHolds)
{
    g_destroyed = 0;
    {
        CBlockBufferPoolSet set;
        for (int32_t row : {0, 2}) {
            CBlockBufferPool* pool = set.getPool(row);
            // All four are held before any is released, so the two of size 8 are distinct buffers
            // and list 0 ends up with two.
            double* held[] = {CBlockBufferPool::acquire(pool, 8), CBlockBufferPool::acquire(pool, 8),
                              CBlockBufferPool::acquire(pool, 5000), CBlockBufferPool::acquire(pool, 70000)};
            for (double* p : held) CBlockBufferPool::release(p);
        }
        EXPECT_EQ(set.getPool(2)->freeCount(0), 2);
        set.pushOpContext(new CountedContext);
        set.pushOpContext(new CountedContext);
        qel::CDCDAWOpContext* kept = set.popOpContext();
        ASSERT_NE(kept, nullptr);
        set.pushOpContext(kept);
        set.setWorkspace(qel::CDCDAWContextWorkspace::kFilterWorkspaceKey, new CountedWorkspace);
        set.setWorkspace(7, new CountedWorkspace);
        set.setWorkspace(7, new CountedWorkspace);  // replaces (and destroys) the first
        EXPECT_EQ(g_destroyed, 1);
        EXPECT_NE(set.findWorkspace(7), nullptr);
        EXPECT_EQ(set.findWorkspace(8), nullptr);
    }
    // Two contexts and three workspaces: the replaced workspace went earlier, the other four with
    // the set.
    EXPECT_EQ(g_destroyed, 5);
}

}  // namespace
