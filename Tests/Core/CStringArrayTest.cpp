/*
 * Checks that CStringArray owns each string as a block of its own and moves only pointers when it
 * grows, removes or is moved from. Addresses of elements are compared as well as texts, since
 * callers may hold a reference to one string while others come and go. Copies are deep and sized
 * to the source's count, whereas a move hands over the blocks themselves. The last test covers
 * joinStrings, which replaces its output and widens it when an item needs that.
 */
#include "Core/CStringArray.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/CMemPool.h"

using namespace qel;

namespace {

std::vector<std::string> texts(const CStringArray& a)
{
    std::vector<std::string> r;
    for (int i = 0; i < a.count(); ++i) r.emplace_back(a[i].cstr());
    return r;
}

}  // namespace

TEST(CStringArray, AddRemoveAndOwnership)
{
    CStringArray a;
    a.addCStr("one");
    CString& added = a.add(CString("two"));
    a.addNew().assignCStr("three");
    EXPECT_EQ(texts(a), (std::vector<std::string>{"one", "two", "three"}));
    // The reference from add still names the same string after another add.
    EXPECT_EQ(&added, &a[1]);
    // Each string is one block of the 48-byte class.
    EXPECT_EQ(CMemPool::tagOf(&a[0]), 2);

    // The other strings stay where they are: only the pointers move.
    CString* third = &a[2];
    a.remove(0);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"two", "three"}));
    EXPECT_EQ(&a[1], third);
    // An index outside the array is ignored, both above the count and below zero.
    a.remove(7);
    a.remove(-1);
    EXPECT_EQ(a.count(), 2);

    for (int i = 0; i < 20; ++i) a.addCStr("x");
    EXPECT_EQ(a.count(), 22);
    const int cap = a.capacity();
    // clear drops the strings but keeps the pointer table for reuse.
    a.clear();
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), cap);
}

TEST(CStringArray, ResizeAssignAndCopy)
{
    CStringArray a;
    // Growing fills the new places with empty strings; shrinking to 1 below drops from the end.
    a.resize(3);
    EXPECT_EQ(a.count(), 3);
    EXPECT_TRUE(a[2].isEmpty());
    a[0] = "kept";
    a.resize(1);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"kept"}));

    CStringArray src;
    for (int i = 0; i < 5; ++i) src.add(CString::fromInt(i));
    a.assign(src);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    a[0] = "changed";
    EXPECT_STREQ(src[0].cstr(), "0");  // deep copies

    const CStringArray copy(src);
    // A copy reserves just what it needs: 5 strings give capacity 5, and 12 give 12 further down.
    EXPECT_EQ(copy.capacity(), 5);
    EXPECT_EQ(texts(copy), texts(src));
    EXPECT_NE(&copy[0], &src[0]);

    for (int i = 5; i < 12; ++i) src.add(CString::fromInt(i));
    const CStringArray bigCopy(src);
    EXPECT_EQ(bigCopy.capacity(), 12);
    EXPECT_EQ(bigCopy.count(), 12);
    EXPECT_STREQ(bigCopy[11].cstr(), "11");

    // Self-assignment must not free the strings before they are copied.
    a = a;  // NOLINT(misc-redundant-expression)
    EXPECT_EQ(a.count(), 5);

    // The address of the first string survives both the move construction and the move assignment,
    // so no string was copied.
    CString* first = &src[0];
    CStringArray moved(std::move(src));
    EXPECT_EQ(&moved[0], first);
    EXPECT_EQ(src.count(), 0);  // NOLINT(bugprone-use-after-move)
    a = std::move(moved);
    EXPECT_EQ(&a[0], first);
    EXPECT_EQ(a.indexOf(CString("7")), 7);
    EXPECT_EQ(a.indexOf(CString("nope")), -1);
}

TEST(CStringArray, JoinPutsTheSeparatorBetweenNeighboursInEitherWidth)
{
    CString out("old");
    CStringArray items;
    joinStrings(out, items, ", ");
    EXPECT_TRUE(out.isEmpty()) << "an empty list gives an empty string";
    items.addCStr("L");
    joinStrings(out, items, ", ");
    EXPECT_STREQ(out.cstr(), "L");
    items.addCStr("R");
    // An empty item still counts as a neighbour, so the result ends in a separator.
    items.addCStr("");
    joinStrings(out, items, ", ");
    EXPECT_STREQ(out.cstr(), "L, R, ");

    // A label beyond 8 bits makes the result 32-bit; the separator follows as characters.
    CString wide;
    wide.appendCodePoint(0x263A);
    CStringArray mixed;
    mixed.addCStr("C");
    mixed.add(wide);
    mixed.addCStr("S");
    joinStrings(out, mixed, ", ");
    EXPECT_TRUE(out.isWide());
    const uint32_t expected[] = {'C', ',', ' ', 0x263A, ',', ' ', 'S'};
    // Three labels of one character and two separators of two characters make 7.
    ASSERT_EQ(out.length(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out.charAt(i), expected[i]) << i;
}
