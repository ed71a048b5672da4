/*
 * Runs CDataSet's save and load paths against memory buffers, real files and an embedded resource.
 * A small subclass supplies the format: a four-byte type id, then one block with a four-byte
 * length in front, so n payload bytes take 8 + n. Each file test works in its own temporary
 * directory, which lets it count entries to notice leftovers. Besides round trips, the tests check
 * that a failed save leaves the earlier contents in place and that errors come back with their
 * message first and the CDataSet location last.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CDataSet.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CResourceReader.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::bytesOf;
using qeltest::linesOf;
using qeltest::takeMessage;
using qeltest::utf8;

namespace {

// A data set holding one byte block; its save can be told to fail after writing part of it.
class TestDataSet : public CDataSet {
public:
    CByteBuffer payload;
    bool failSaveHalfway = false;

    uint32_t getTypeId() const override { return qelFourCC("tset"); }
    CError* load(CInputStream& stream) override
    {
        // The id is read and compared before the block, so foreign data is refused before its
        // bytes are taken for a length.
        uint32_t magic = 0;
        if (CError* e = stream.read(&magic, 4)) return QEL_PASS(e, CString::empty());
        if (magic != getTypeId())
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_TestDataSet_load_BadMagic Not a test data set.");
        if (CError* e = stream.readBlock(payload)) return QEL_PASS(e, CString::empty());
        return nullptr;
    }
    CError* save(COutputStream& stream) override
    {
        const uint32_t magic = getTypeId();
        if (CError* e = stream.write(&magic, 4)) return QEL_PASS(e, CString::empty());
        // Announces the full length but writes half the data before failing, so the stream has
        // already received bytes when the error comes. With 90000 payload bytes that is 8 + 45000,
        // more than the 32 KB output buffer holds.
        if (failSaveHalfway) {
            const int32_t length = payload.length();
            if (CError* e = stream.write(&length, 4)) return QEL_PASS(e, CString::empty());
            if (CError* e = stream.write(payload.data(), length / 2)) return QEL_PASS(e, CString::empty());
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_TestDataSet_save_Fail Save failed halfway.");
        }
        if (CError* e = stream.writeBlock(payload)) return QEL_PASS(e, CString::empty());
        return nullptr;
    }
};

// Gives repeatable contents that differ by seed. The factor 131 alone would repeat every 256
// bytes, so i >> 9 adds one more for each 512. With seed 3, bytes 0 and 256 are both 21 but byte
// 512 is 22, which makes blocks of 512 bytes that were swapped or repeated show up.
CByteBuffer patterned(int n, int seed)
{
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = uint8_t((i * 131 + seed * 7 + (i >> 9)) & 0xff);
    return qeltest::bufferOf(v);
}

class CDataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/qel_dataset_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const char* name) const { return m_dir + "/" + name; }
    // Reads the whole file as raw bytes. A file that can't be opened gives an empty string, not an
    // error.
    static std::string fileText(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Counts direct entries, folders included, without going into them.
    size_t filesInDir() const
    {
        return size_t(std::distance(std::filesystem::directory_iterator(m_dir), std::filesystem::directory_iterator()));
    }

    std::string m_dir;
};

TEST_F(CDataSetTest, BufferRoundTrip)
{
    // Sizes around the write buffer's first block and beyond its block chain's growth.
    for (int n : {0, 1, 1016, 1024, 70000, 300000}) {
        TestDataSet out;
        out.payload = patterned(n, n);
        CByteBuffer bytes;
        // The earlier contents prove that saving replaces the buffer: appending would give 11 + n
        // bytes instead of 8 + n. The size 1016 brings the total to exactly 1024.
        bytes.assignBytes("old", 3);
        ASSERT_EQ(out.saveToBuffer(bytes), nullptr) << n;
        EXPECT_EQ(bytes.length(), 8 + n);

        TestDataSet in;
        ASSERT_EQ(in.loadFromBuffer(bytes), nullptr) << n;
        EXPECT_EQ(bytesOf(in.payload), bytesOf(out.payload)) << n;
    }
}

TEST_F(CDataSetTest, FileRoundTripThroughResourceName)
{
    // Larger than the 32 KB output buffer, so the file receives several writes.
    TestDataSet out;
    out.payload = patterned(100000, 3);
    const std::string p = path("set.bin");
    ASSERT_EQ(out.saveToFile(CString(p.c_str())), nullptr);
    EXPECT_EQ(filesInDir(), 1u) << "no temporary file left behind";

    // Not an embedded name, so the resource reader opens the file.
    TestDataSet in;
    ASSERT_EQ(in.loadFromResource(CString(p.c_str())), nullptr);
    EXPECT_EQ(bytesOf(in.payload), bytesOf(out.payload));

    // Saving again replaces the file completely, also with shorter contents.
    out.payload = patterned(10, 4);
    ASSERT_EQ(out.saveToFile(CString(p.c_str())), nullptr);
    // 4 bytes of id, 4 of length and 10 of payload; anything left from the 100008 bytes before
    // would show here.
    EXPECT_EQ(fileText(p).size(), 18u);
    // The same object is loaded again, so its 100000 old payload bytes must give way to the 10 new
    // ones.
    ASSERT_EQ(in.loadFromResource(CString(p.c_str())), nullptr);
    EXPECT_EQ(bytesOf(in.payload), bytesOf(out.payload));
}

TEST_F(CDataSetTest, LoadFromEmbeddedResource)
{
    TestDataSet src;
    src.payload = patterned(500, 9);
    CByteBuffer bytes;
    ASSERT_EQ(src.saveToBuffer(bytes), nullptr);
    // The map keeps the blob for the life of the process.
    static std::vector<uint8_t> blob;
    const auto n = uint32_t(bytes.length());
    // An embedded blob starts with its length, lowest byte first. Here the data set is 508 bytes
    // long, so the prefix is 0xFC, 0x01, 0, 0.
    blob = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    blob.insert(blob.end(), bytes.data(), bytes.data() + bytes.length());
    // The blob's address is taken only after the last insert, because growing the vector may move
    // its storage.
    const CResourceEntry table[] = {{blob.data(), "test-dataset/embedded.tset"}, {nullptr, nullptr}};
    CResourceReader::registerTable(table);

    TestDataSet in;
    ASSERT_EQ(in.loadFromResource("test-dataset/embedded.tset"), nullptr);
    EXPECT_EQ(bytesOf(in.payload), bytesOf(src.payload));
}

TEST_F(CDataSetTest, FailedSaveKeepsThePreviousFile)
{
    const std::string p = path("keep.bin");
    TestDataSet good;
    good.payload = patterned(40000, 1);
    ASSERT_EQ(good.saveToFile(CString(p.c_str())), nullptr);
    const std::string before = fileText(p);

    TestDataSet bad;
    bad.payload = patterned(90000, 2);
    bad.failSaveHalfway = true;
    // The payload differs from the first one in size and seed, so any of it reaching the old file
    // would change the comparison below.
    const auto lines = linesOf(bad.saveToFile(CString(p.c_str())));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Save failed halfway.");
    EXPECT_EQ(lines.back().rfind("Sources/Core/CDataSet( ", 0), 0u) << lines.back();
    EXPECT_EQ(fileText(p), before);
    EXPECT_EQ(filesInDir(), 1u) << "the temporary file is removed";

    // The same failure into a buffer leaves the buffer alone.
    CByteBuffer buffer;
    buffer.assignBytes("kept", 4);
    EXPECT_EQ(takeMessage(bad.saveToBuffer(buffer)), "Save failed halfway.");
    // The length is passed explicitly because the four bytes were stored without a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), size_t(buffer.length())), "kept");
}

TEST_F(CDataSetTest, FailuresArePassedOnWithLocation)
{
    TestDataSet set;
    // No such file or resource.
    auto lines = linesOf(set.loadFromResource(CString(path("none.bin").c_str())));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("Unable to open file"), std::string::npos);
    EXPECT_EQ(lines[2].rfind("Sources/Core/CResourceReader( ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("Sources/Core/CDataSet( ", 0), 0u) << lines[3];

    // A load that fails on a truncated buffer.
    CByteBuffer truncated;
    // The block claims 16 bytes and only 3 follow. The size 11 is given by hand because the
    // literal contains zero bytes.
    truncated.assignBytes("tset\x10\0\0\0abc", 11);
    lines = linesOf(set.loadFromBuffer(truncated));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Sources/Core/CDataSet( ", 0), 0u) << lines.back();

    // A file that is not this kind of data set.
    const std::string other = path("other.bin");
    std::ofstream(other, std::ios::binary) << "nope and more";
    EXPECT_EQ(takeMessage(set.loadFromResource(CString(other.c_str()))), "Not a test data set.");

    // A folder that does not exist: nothing is created.
    lines = linesOf(set.saveToFile(CString(path("no/such/dir/x.bin").c_str())));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("Unable to open file"), std::string::npos) << lines[0];
    // The one entry is other.bin; a folder "no" created along the way would make it two.
    EXPECT_EQ(filesInDir(), 1u);
}

}  // namespace
