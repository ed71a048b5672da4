#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "Core/CInputZipStream.h"
#include "Core/COutputZipStream.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::takeMessage;
using qeltest::VectorInput;
using qeltest::VectorOutput;

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed, int alphabet)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng() % uint32_t(alphabet));
    return v;
}

std::vector<uint8_t> deflateWithStream(const std::vector<uint8_t>& data, std::vector<int32_t>* writes = nullptr)
{
    VectorOutput out;
    COutputZipStream zip;
    EXPECT_EQ(zip.open(&out, 5), nullptr);
    EXPECT_EQ(zip.write(data.data(), int32_t(data.size())), nullptr);
    EXPECT_EQ(zip.close(), nullptr);
    if (writes) *writes = out.writes;
    return out.bytes;
}

std::vector<uint8_t> zlibLevel5(const std::vector<uint8_t>& data)
{
    uLongf len = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(len);
    EXPECT_EQ(compress2(out.data(), &len, data.data(), uLong(data.size()), 5), Z_OK);
    out.resize(len);
    return out;
}

}  // namespace

TEST(CZipStream, RoundTripsAndMatchesLevel5Defaults)
{
    struct Case {
        size_t size;
        int alphabet;  // 256: incompressible, small: compressible
        int32_t chunk; // most bytes the source hands out per readSome (0: no limit)
    } cases[] = {{0, 256, 0}, {1, 256, 0}, {1000, 4, 7}, {32768, 256, 0}, {100000, 256, 1000}, {300000, 3, 0},
                 {70001, 256, 32768}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = randomBytes(c.size, uint32_t(c.size) + 1, c.alphabet);
        std::vector<int32_t> writes;
        const std::vector<uint8_t> packed = deflateWithStream(data, &writes);
        EXPECT_EQ(packed, zlibLevel5(data)) << "size " << c.size;
        // The target sees whole 32 KB chunks, then the rest.
        for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], 32768);

        VectorInput in(packed);
        in.chunk = c.chunk;
        CInputZipStream zip;
        ASSERT_EQ(zip.open(&in), nullptr);
        std::vector<uint8_t> back(c.size);
        // Read in uneven steps so that reads straddle the input buffer refills.
        size_t done = 0;
        for (size_t step = 1; done < c.size; step = step * 3 + 1) {
            const size_t n = std::min(step, c.size - done);
            ASSERT_EQ(takeMessage(zip.read(back.data() + done, int32_t(n))), "") << "size " << c.size;
            done += n;
        }
        EXPECT_EQ(back, data) << "size " << c.size;
        for (int32_t r : in.reads) EXPECT_LE(r, 32768);
        EXPECT_EQ(zip.close(), nullptr);
    }
}

TEST(CZipStream, EmptyWriteGivesACompleteStreamAndEmptyReadLeavesTheSource)
{
    const std::vector<uint8_t> packed = deflateWithStream({});
    uint8_t sink[4];
    uLongf len = sizeof sink;
    EXPECT_EQ(uncompress(sink, &len, packed.data(), uLong(packed.size())), Z_OK);
    EXPECT_EQ(len, 0u);

    VectorInput in(packed);
    CInputZipStream zip;
    ASSERT_EQ(zip.open(&in), nullptr);
    const size_t consumed = in.pos;
    EXPECT_EQ(zip.read(sink, 0), nullptr);
    EXPECT_EQ(in.pos, consumed);
    EXPECT_EQ(takeMessage(zip.read(sink, 1)), "Premature end of file.");
}

TEST(CZipStream, InflateFailures)
{
    const std::vector<uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint8_t> packed = zlibLevel5(ten);
    uint8_t out[64];

    {  // the stream is followed by other bytes: they are no part of it
        std::vector<uint8_t> source = packed;
        source.insert(source.end(), 50, 0x55);
        for (int32_t want : {10, 11}) {
            VectorInput in(source);
            CInputZipStream zip;
            ASSERT_EQ(zip.open(&in), nullptr);
            EXPECT_EQ(takeMessage(zip.read(out, want)), want == 10 ? "" : "Premature end of file.");
        }
    }
    {  // the source ends in the middle of the compressed data
        VectorInput in(std::vector<uint8_t>(packed.begin(), packed.end() - 6));
        CInputZipStream zip;
        ASSERT_EQ(zip.open(&in), nullptr);
        EXPECT_EQ(takeMessage(zip.read(out, 10)), "Premature end of file.");
    }
    {  // corrupt data carries zlib's code and message
        std::vector<uint8_t> bad = packed;
        bad[0] = 0x12;
        VectorInput in(bad);
        CInputZipStream zip;
        ASSERT_EQ(zip.open(&in), nullptr);
        const std::string msg = takeMessage(zip.read(out, 10));
        EXPECT_EQ(msg.rfind("zlib inflate error -3 (", 0), 0u) << msg;
        EXPECT_GT(msg.size(), std::string("zlib inflate error -3 ().").size()) << msg;
        EXPECT_EQ(zip.close(), nullptr);
    }
    {  // finish: the trailer must match, and nothing may follow the bytes read
        struct Case {
            const char* name;
            int32_t read;
            bool damageTrailer;
            std::string message;
        } finishes[] = {{"intact", 10, false, ""},
                        {"trailer damaged", 10, true, "zlib inflate error -3 ("},
                        {"bytes left over", 9, false, "Compressed data holds more bytes than expected."}};
        for (const Case& c : finishes) {
            std::vector<uint8_t> source = packed;
            if (c.damageTrailer && !source.empty()) source.back() ^= 1;
            VectorInput in(source);
            CInputZipStream zip;
            ASSERT_EQ(zip.open(&in), nullptr);
            std::string msg = takeMessage(zip.read(out, c.read));
            if (msg.empty()) msg = takeMessage(zip.finish());
            EXPECT_EQ(msg.substr(0, c.message.size()), c.message) << c.name;
            EXPECT_EQ(msg.empty(), c.message.empty()) << c.name;
        }
    }
}

TEST(CZipStream, ClosedStreamsRefuseWork)
{
    uint8_t b[4] = {};
    VectorOutput target;
    COutputZipStream out;
    EXPECT_EQ(takeMessage(out.write(b, 4)), "Output stream not specified.");
    ASSERT_EQ(out.open(&target, 5), nullptr);
    ASSERT_EQ(out.write(b, 4), nullptr);
    EXPECT_EQ(out.close(), nullptr);
    EXPECT_EQ(out.close(), nullptr);
    EXPECT_EQ(takeMessage(out.write(b, 4)), "Output stream not specified.");

    VectorInput source(target.bytes);
    CInputZipStream in;
    ASSERT_EQ(in.open(&source), nullptr);
    ASSERT_EQ(in.read(b, 4), nullptr);
    EXPECT_EQ(in.close(), nullptr);
    EXPECT_EQ(in.close(), nullptr);
    EXPECT_EQ(takeMessage(in.read(b, 1)), "Input stream not specified.");
    EXPECT_FALSE(in.isOpen());
}

namespace {

class FailingInput : public CInputStream {
public:
    CError* read(void*, int32_t) override
    {
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_Test_read_Fail Source failed.");
    }
};

}  // namespace

TEST(CZipStream, SourceAndTargetFailuresArePassedOn)
{
    // A failed open leaves no zlib state behind that close could end twice.
    FailingInput broken;
    CInputZipStream in;
    EXPECT_EQ(takeMessage(in.open(&broken)), "Source failed.");
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(in.close(), nullptr);
    const std::vector<uint8_t> packed = zlibLevel5({1, 2, 3});
    VectorInput good(packed);
    ASSERT_EQ(in.open(&good), nullptr);
    uint8_t three[3];
    ASSERT_EQ(in.read(three, 3), nullptr);
    EXPECT_EQ(three[2], 3);

    // A target that fails while finishing: the error comes back and the stream is closed.
    const std::vector<uint8_t> noise = randomBytes(100000, 9, 256);
    VectorOutput target;
    target.failFromCall = 1;
    COutputZipStream out;
    ASSERT_EQ(out.open(&target, 5), nullptr);
    EXPECT_EQ(takeMessage(out.write(noise.data(), 40000)), "");
    EXPECT_EQ(takeMessage(out.write(noise.data() + 40000, 60000)), "Target refused 32768 bytes.");
    EXPECT_TRUE(out.isOpen());
    EXPECT_EQ(takeMessage(out.close()).rfind("Target refused ", 0), 0u);
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(out.close(), nullptr);
}
