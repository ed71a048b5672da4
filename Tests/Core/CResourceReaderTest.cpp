#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/CResourceReader.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::linesOf;
using qeltest::takeMessage;
using qeltest::utf8;

namespace {

// A blob as the embedder lays it out: u32 little-endian size, then the bytes.
std::vector<uint8_t> blobOf(const std::string& bytes)
{
    const auto n = uint32_t(bytes.size());
    std::vector<uint8_t> blob(4 + bytes.size());
    for (int i = 0; i < 4; ++i) blob[size_t(i)] = uint8_t(n >> (8 * i));
    std::copy(bytes.begin(), bytes.end(), blob.begin() + 4);
    return blob;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

class CResourceReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qel_res_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // The map keeps pointers to the blobs for the life of the process, as it does
        // for the embedded table: the blobs must not die with the test.
        static const std::vector<uint8_t> blobA = blobOf(std::string("ABCDEFGH\0\1\2\3", 12));
        static const std::vector<uint8_t> blobB = blobOf("second resource");
        static const std::vector<uint8_t> blobEmpty = blobOf("");
        static const std::vector<uint8_t> blobOld = blobOf("replaced");
        m_blobA = &blobA;
        m_blobB = &blobB;
        // Names unique to this test: the map is process-wide.
        m_nameA = "test-res/Data.bin";
        m_caseName = m_dir + "/Case.bin";
        m_table = {{blobA.data(), m_nameA.c_str()},     {blobOld.data(), "test-res/twice"},
                   {blobB.data(), "test-res/twice"},    {blobEmpty.data(), "test-res/empty"},
                   {blobB.data(), m_caseName.c_str()},  {nullptr, "never read: the table ends here"},
                   {blobOld.data(), "test-res/after-end"}};
        CResourceReader::registerTable(m_table.data());
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string writeFile(const char* name, const std::string& text) const
    {
        const std::string p = m_dir + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static std::string readAll(CResourceReader& r, int32_t n)
    {
        std::string s(size_t(n), '\0');
        EXPECT_EQ(r.read(s.data(), n), nullptr);
        return s;
    }

    std::string m_dir, m_nameA, m_caseName;
    const std::vector<uint8_t>* m_blobA = nullptr;
    const std::vector<uint8_t>* m_blobB = nullptr;
    std::vector<CResourceEntry> m_table;
};

TEST_F(CResourceReaderTest, EmbeddedResourceIsReadInPlace)
{
    CResourceReader r;
    ASSERT_EQ(r.open(CString(m_nameA.c_str())), nullptr);
    EXPECT_EQ(r.getDirectData(), m_blobA->data() + 4);
    int64_t size = -1, pos = -1;
    ASSERT_EQ(r.getSize(size), nullptr);
    EXPECT_EQ(size, 12);

    EXPECT_EQ(readAll(r, 4), "ABCD");
    EXPECT_EQ(r.getDirectData(), m_blobA->data() + 8);
    ASSERT_EQ(r.getPosition(pos), nullptr);
    EXPECT_EQ(pos, 4);
    ASSERT_EQ(r.skip(4), nullptr);
    int32_t count = 100;
    char rest[100];
    ASSERT_EQ(r.readSome(rest, &count), nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(rest, 4), std::string("\0\1\2\3", 4));
    EXPECT_EQ(r.getDirectData(), nullptr) << "nothing left to read in place";
    ASSERT_EQ(r.setPosition(2), nullptr);
    EXPECT_EQ(readAll(r, 2), "CD");

    // Past the end: the memory reader's failure with the reader's location line added.
    char byte;
    ASSERT_EQ(r.setPosition(12), nullptr);
    const auto lines = linesOf(r.read(&byte, 1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Premature end of memory resource"), std::string::npos) << lines[0];
    EXPECT_TRUE(startsWith(lines[1], "Sources/Core/CMemoryReader( ")) << lines[1];
    EXPECT_TRUE(startsWith(lines[2], "Sources/Core/CResourceReader( ")) << lines[2];
    EXPECT_FALSE(linesOf(r.setPosition(13)).empty());
    ASSERT_EQ(r.setPosition(0), nullptr);
    EXPECT_FALSE(linesOf(r.skip(-1)).empty());
}

TEST_F(CResourceReaderTest, TableRegistrationRules)
{
    const uint8_t* data = nullptr;
    int32_t size = -1;
    // A name entered twice keeps its last blob.
    ASSERT_TRUE(CResourceReader::findResource("test-res/twice", &data, &size));
    EXPECT_EQ(data, m_blobB->data() + 4);
    EXPECT_EQ(size, 15);
    // Entries after the null blob are not part of the table.
    EXPECT_FALSE(CResourceReader::findResource("test-res/after-end", &data, &size));
    EXPECT_FALSE(CResourceReader::findResource("never read: the table ends here", &data, &size));

    // An empty resource opens, has size 0 and no bytes in place.
    CResourceReader r;
    ASSERT_EQ(r.open("test-res/empty"), nullptr);
    int64_t n = -1;
    ASSERT_EQ(r.getSize(n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.getDirectData(), nullptr);
    char c;
    EXPECT_FALSE(linesOf(r.read(&c, 1)).empty());

    CResourceReader::registerTable(nullptr);  // nothing to enter
    EXPECT_TRUE(CResourceReader::findResource("test-res/empty", &data, &size));
}

TEST_F(CResourceReaderTest, UnknownNameOpensAsFile)
{
    // The table holds ".../Case.bin"; a name differing only in case is not found and
    // opens the file of that path.
    const std::string lower = writeFile("case.bin", "from the file");
    CResourceReader r;
    ASSERT_EQ(r.open(CString(lower.c_str())), nullptr);
    EXPECT_EQ(r.getDirectData(), nullptr);
    int64_t size = -1;
    ASSERT_EQ(r.getSize(size), nullptr);
    EXPECT_EQ(size, 13);
    EXPECT_EQ(readAll(r, 13), "from the file");

    // The exact name is the embedded one, even though no such file exists.
    ASSERT_EQ(r.open(CString(m_caseName.c_str())), nullptr);
    EXPECT_EQ(r.getDirectData(), m_blobB->data() + 4);
    EXPECT_EQ(readAll(r, 6), "second");

    // A short file fails with the file reader's message and both location lines.
    ASSERT_EQ(r.open(CString(lower.c_str())), nullptr);
    char big[64];
    const auto lines = linesOf(r.read(big, 64));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(startsWith(lines[1], "Sources/Core/CFileReader( ")) << lines[1];
    EXPECT_TRUE(startsWith(lines[2], "Sources/Core/CResourceReader( ")) << lines[2];
}

TEST_F(CResourceReaderTest, MissingFileFailsWithLocationLines)
{
    const std::string missing = m_dir + "/missing.bin";
    CResourceReader r;
    const auto lines = linesOf(r.open(CString(missing.c_str())));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to open file '" + missing + "' for reading (error 2).");
    EXPECT_TRUE(startsWith(lines[1], "Sources/Core/CFileReader( ")) << lines[1];
    EXPECT_TRUE(startsWith(lines[2], "Sources/Core/CResourceReader( ")) << lines[2];
    EXPECT_TRUE(lines[2].find("//") == std::string::npos) << "no object name: " << lines[2];

    // The unopened file stays the inner stream: reading fails cleanly, nothing in place.
    EXPECT_EQ(r.getDirectData(), nullptr);
    char c;
    EXPECT_FALSE(linesOf(r.read(&c, 1)).empty());
    // A later open on the same reader works again.
    ASSERT_EQ(r.open(CString(m_nameA.c_str())), nullptr);
    EXPECT_EQ(readAll(r, 3), "ABC");
}

TEST_F(CResourceReaderTest, ReopeningReplacesTheInnerStream)
{
    const std::string file = writeFile("one.txt", "file bytes");
    CResourceReader r;
    ASSERT_EQ(r.open(CString(file.c_str())), nullptr);
    EXPECT_EQ(readAll(r, 4), "file");
    ASSERT_EQ(r.open(CString(m_nameA.c_str())), nullptr);
    int64_t pos = -1;
    ASSERT_EQ(r.getPosition(pos), nullptr);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(readAll(r, 3), "ABC");
    ASSERT_EQ(r.open("test-res/twice"), nullptr);
    EXPECT_EQ(readAll(r, 6), "second");
    ASSERT_EQ(r.open(CString(file.c_str())), nullptr);
    EXPECT_EQ(readAll(r, 10), "file bytes");
}

TEST_F(CResourceReaderTest, OperationsBeforeOpenFail)
{
    CResourceReader r;
    char c;
    int32_t count = 1;
    int64_t v = 0;
    EXPECT_EQ(r.getDirectData(), nullptr);
    EXPECT_EQ(takeMessage(r.read(&c, 1)), "No resource has been opened.");
    EXPECT_FALSE(takeMessage(r.readSome(&c, &count)).empty());
    EXPECT_FALSE(takeMessage(r.skip(1)).empty());
    EXPECT_FALSE(takeMessage(r.getPosition(v)).empty());
    EXPECT_FALSE(takeMessage(r.setPosition(0)).empty());
    EXPECT_FALSE(takeMessage(r.getSize(v)).empty());
}

}  // namespace
