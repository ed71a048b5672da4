// Visualisation records: the framed byte layout of every kind (expected bytes built field by
// field from the layout, independent of the writer), the reader's treatment of unknown and
// malformed frames, copies and trace layout.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizDataInfo.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CAudioVizDataVScope.h"
#include "AudioStreamBytes.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qeltest;
using qel::CAudioVizData;

namespace {

// Deletes the record outright, whatever its refCount says, so a VizRecordPtr must be the sole
// owner of what it holds.
struct VizRecordDeleter {
    void operator()(CAudioVizData* r) const { delete r; }
};
using VizRecordPtr = std::unique_ptr<CAudioVizData, VizRecordDeleter>;

// The float's bit pattern goes out as an int32, so 0.5f becomes the bytes of 0x3F000000. memcpy
// reads the bits without breaking the aliasing rules.
Bytes f32(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return i32(int32_t(u));
}

// Base fields: channel 1, group 2, position 3, time 0.5, source slot -1.
Bytes baseFields() { return cat({i32(1), i32(2), i32(3), f64(0.5), i32(-1)}); }

// Sets what baseFields() spells out, except the source slot: the -1 expected there has to come
// from the record's own constructor. Returning the derived pointer lets a case go on to fill its
// own fields.
template <typename T>
T* withBase(T* r)
{
    r->channel = 1;
    r->group = 2;
    r->position = 3;
    r->time = 0.5;
    return r;
}

// A write error is recorded as a test failure but does not stop the test; the bytes written so far
// are still returned.
Bytes framed(const CAudioVizData& r)
{
    VectorOutput out;
    EXPECT_EQ(takeMessage(CAudioVizData::writeFramed(out, r)), "");
    return out.bytes;
}

// Reads one framed record into `slot`; the error message, empty on success.
std::string readOne(qel::CMemoryReader& reader, CAudioVizData*& slot)
{
    // The slot is passed by reference because its fate carries the result: a new record on
    // success, null for a skipped type, the old record untouched on an error.
    return takeMessage(CAudioVizData::readRecord(reader, slot));
}
std::string readOne(const Bytes& bytes, CAudioVizData*& slot)
{
    qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return readOne(reader, slot);
}

// A class this code does not know: its copy is a plain record.
class COddRecord : public CAudioVizData {
public:
    // Code 9 does not survive a copy: clone() yields a record that is framed as type 2, as the
    // last case of the next test expects.
    COddRecord() : CAudioVizData(9) {}
};

// Each record is written, compared with hand-built bytes, read back and written again. The second
// comparison catches a field that the writer emits but the reader drops or misplaces.
TEST(VizDataTest, FramedBytesOfEveryKindAndReadBack)
{
    struct Case {
        const char* name;
        // Returns a new heap record that the caller must own.
        std::function<CAudioVizData*()> make;
        Bytes expected;
        int32_t readType;  // -1: the reader skips it
    } cases[] = {
        {"meter",
         [] {
             auto* m = withBase(new qel::CAudioVizDataMeter());
             m->value1 = -6.0;
             m->value2 = 0.25;
             return m;
         },
         // Spelled out once in raw bytes: little-endian int32, IEEE 754 doubles.
         raw({0, 0, 0, 0, 40, 0, 0, 0,                        // type 0, body 40 bytes
              1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,              // channel, group, position
              0, 0, 0, 0, 0, 0, 0xE0, 0x3F,                    // time 0.5
              0xFF, 0xFF, 0xFF, 0xFF,                          // source slot -1
              0, 0, 0, 0, 0, 0, 0x18, 0xC0,                    // value1 -6.0
              0, 0, 0, 0, 0, 0, 0xD0, 0x3F}),                  // value2 0.25
         0},
        {"info",
         [] {
             // Body of 34 bytes: 24 of base fields, 4 of text length, 2 characters and 4 for the
             // value. Without text it shrinks to 32.
             auto* r = withBase(new qel::CAudioVizDataInfo());
             r->text = "dB";
             r->value = 7;
             return r;
         },
         cat({i32(1), i32(34), baseFields(), strField("dB"), i32(7)}), 1},
        {"info, empty text",
         [] { return withBase(new qel::CAudioVizDataInfo()); },
         cat({i32(1), i32(32), baseFields(), i32(0), i32(0)}), 1},
        {"spectrum",
         [] {
             auto* s = withBase(new qel::CAudioVizDataSpectrum());
             // The count comes first because it provides the storage that bins() points to. Two
             // bins make a body of 72: 24 base, 4 count, 16 bins, 28 for the fields after them.
             s->setBinCount(2);
             s->bins()[0] = 1.0;
             s->bins()[1] = -2.5;
             s->sampleRate = 48000.0;
             s->blockSize = 2;
             s->averagingMode = 1;
             s->averagingTime = 0.3;
             s->window = 2;
             return s;
         },
         cat({i32(3), i32(72), baseFields(), i32(2), f64(1.0), f64(-2.5), f64(48000.0), i32(2), i32(1), f64(0.3),
              i32(2)}),
         3},
        {"spectrum, no bins",
         [] { return withBase(new qel::CAudioVizDataSpectrum()); },
         cat({i32(3), i32(56), baseFields(), i32(0), f64(0.0), i32(0), i32(0), f64(0.0), i32(0)}), 3},
        {"vscope, traces 2 and 3",
         [] {
             auto* v = withBase(new qel::CAudioVizDataVScope());
             // 13 cells are exactly what the traces need: 2 * 2 + 3 * 3.
             for (int i = 0; i < 13; ++i) v->cells.append(float(i) * 0.5f);
             v->traceSizes.append(2);
             v->traceSizes.append(3);
             return v;
         },
         [] {
             // 32 is the base fields plus the two counts (24 + 4 + 4), 52 the 13 floats and 8 the
             // two trace sizes.
             Bytes b = cat({i32(4), i32(32 + 52 + 8), baseFields(), i32(13)});
             for (int i = 0; i < 13; ++i) b = cat({b, f32(float(i) * 0.5f)});
             return cat({b, i32(2), i32(2), i32(3)});
         }(),
         4},
        {"plain copy of an unknown class",
         [] {
             // The original dies with this lambda, so the returned copy must stand on its own.
             COddRecord odd;
             withBase(&odd);
             return CAudioVizData::clone(odd);
         },
         cat({i32(2), i32(24), baseFields()}), -1},
    };
    for (const Case& c : cases) {
        VizRecordPtr record(c.make());
        ASSERT_NE(record, nullptr) << c.name;
        const Bytes bytes = framed(*record);
        EXPECT_EQ(bytes, c.expected) << c.name;

        // The slot starts occupied so that the read has something to replace. After a successful
        // read `previous` is destroyed and must not be touched.
        CAudioVizData* previous = new qel::CAudioVizDataMeter();
        CAudioVizData* slot = previous;
        EXPECT_EQ(readOne(bytes, slot), "") << c.name;
        VizRecordPtr back(slot);
        if (c.readType < 0) {
            EXPECT_EQ(slot, nullptr) << c.name << ": skipped, and the previous record destroyed";
            continue;
        }
        ASSERT_NE(slot, nullptr) << c.name;
        EXPECT_EQ(slot->typeCode, c.readType) << c.name;
        EXPECT_EQ(framed(*slot), bytes) << c.name << ": everything read back";
    }
}

TEST(VizDataTest, BodySizesFollowTheCounts)
{
    qel::CAudioVizDataSpectrum big;
    ASSERT_TRUE(big.setBinCount(1025));
    for (int i = 0; i < 1025; ++i) big.bins()[i] = i;
    // 8 bytes of frame header, then 24 base + 4 count + 1025 * 8 bins + 28 trailing = 8256.
    EXPECT_EQ(framed(big).size(), size_t(8 + 8256));
    qel::CAudioVizDataMeter meter;
    EXPECT_EQ(framed(meter).size(), size_t(48));
}

TEST(VizDataTest, UnknownTypeIsSkippedAndTheNextRecordRead)
{
    qel::CAudioVizDataMeter meter;
    meter.value1 = 3.0;
    // The declared 12 bytes are all the reader has to go by for type 7. Skipping any other amount
    // would make it take filler or meter data for the next header.
    const Bytes stream = cat({i32(7), i32(12), Bytes(12, 0xAB), framed(meter)});
    qel::CMemoryReader reader(stream.data(), int32_t(stream.size()));
    CAudioVizData* slot = nullptr;
    EXPECT_EQ(readOne(reader, slot), "");
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(readOne(reader, slot), "");
    VizRecordPtr owned(slot);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->typeCode, CAudioVizData::kTypeMeter);
    EXPECT_EQ(static_cast<qel::CAudioVizDataMeter*>(slot)->value1, 3.0);
    // Both frames are consumed to the last byte: 8 + 12 for the unknown one and 48 for the meter.
    EXPECT_EQ(reader.position(), int32_t(stream.size()));
}

// The declared length must match what the body holds, and no count may reach beyond it.
TEST(VizDataTest, MalformedFramesFailAndKeepTheSlot)
{
    // 24 + 16 = 40 bytes. Declaring 32 ends the body after value1, so reading value2 fails at body
    // position 32; cutting the stream at 38 fails at stream position 32, which includes the 8-byte
    // header.
    const Bytes meterBody = cat({baseFields(), f64(1.0), f64(2.0)});
    // These 28 bytes follow the bins and count against them: a 72-byte body has 44 left after the
    // bin count, of which only 16 are for bins. Three bins are therefore refused although 24 bytes
    // would fit in the 44.
    const Bytes spectrumTail = cat({f64(48000.0), i32(4), i32(0), f64(0.0), i32(0)});
    struct Case {
        const char* name;
        // For the million bins the declared length is huge, so the body alone would allow them;
        // the count must also be checked against what the stream really holds.
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"negative length", cat({i32(0), i32(-1), meterBody}), "Invalid record length -1 (type 0)."},
        {"negative length of an unknown type", cat({i32(9), i32(-4)}), "Invalid record length -4 (type 9)."},
        {"length beyond the body", cat({i32(0), i32(44), meterBody, i32(0)}),
         "Record of type 0 declares 44 bytes but its body holds 40."},
        {"length short of the body", cat({i32(0), i32(32), meterBody}),
         "Record body of 32 bytes read beyond its end (pos 32, count 8)."},
        {"negative bin count", cat({i32(3), i32(56), baseFields(), i32(-1), spectrumTail}),
         "Invalid spectrum bin count -1."},
        {"bins the body cannot hold", cat({i32(3), i32(72), baseFields(), i32(3), f64(1), f64(2), spectrumTail}),
         "Invalid spectrum bin count 3."},
        {"bins the stream cannot hold", cat({i32(3), i32(0x7FFFFFF0), baseFields(), i32(1000000), f64(1)}),
         "Invalid spectrum bin count 1000000."},
        {"trace sizes squared beyond the cells",
         cat({i32(4), i32(32 + 48 + 8), baseFields(), i32(12), Bytes(48, 0), i32(2), i32(2), i32(3)}),
         "The sizes of 2 traces do not fit in 12 cells."},
        {"negative trace size", cat({i32(4), i32(32 + 4 + 4), baseFields(), i32(1), f32(1.0f), i32(1), i32(-1)}),
         "The sizes of 1 traces do not fit in 1 cells."},
        {"negative trace count", cat({i32(4), i32(32), baseFields(), i32(0), i32(-2)}), "Invalid trace count -2."},
        {"info text over the string limit", cat({i32(1), i32(32), baseFields(), i32(61441), i32(0)}),
         "String length 61441 too long in readString()."},
        {"cut short", cat({i32(0), i32(40), Bytes(meterBody.begin(), meterBody.begin() + 30)}),
         "Premature end of memory resource while reading (pos 32, count 8, size 38)."},
        {"unknown type cut short", cat({i32(6), i32(10), Bytes(4, 0)}),
         "Premature end of memory resource while skipping (pos 8, count 10, size 12)."},
    };
    for (const Case& c : cases) {
        auto* previous = new qel::CAudioVizDataMeter();
        CAudioVizData* slot = previous;
        EXPECT_EQ(readOne(c.bytes, slot), c.message) << c.name;
        EXPECT_EQ(slot, previous) << c.name;
        // A failed read leaves ownership with the caller, so the record is deleted here.
        delete slot;
    }
}

TEST(VizDataTest, CloneCopiesIntoItsOwnStorage)
{
    auto* source = withBase(new qel::CAudioVizDataSpectrum());
    ASSERT_TRUE(source->setBinCount(20));
    for (int i = 0; i < 20; ++i) source->bins()[i] = i * 1.5;
    source->sampleRate = 44100.0;
    // Neither refCount nor next is part of the framed bytes. Both get unusual values here so that
    // a copy taking them over would show in the checks below.
    source->refCount = 3;
    qel::CAudioVizDataMeter link;
    source->next = &link;
    const Bytes original = framed(*source);

    VizRecordPtr copy(CAudioVizData::clone(*source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(copy->next, nullptr);
    auto* spectrum = dynamic_cast<qel::CAudioVizDataSpectrum*>(copy.get());
    ASSERT_NE(spectrum, nullptr);
    EXPECT_NE(spectrum->bins(), source->bins());
    // The source goes before the copy is written, so bins shared between the two would be read
    // after being freed.
    delete source;
    EXPECT_EQ(framed(*copy), original);
}

TEST(VizDataTest, TracesAreLaidOutBySquaredSizes)
{
    qel::CAudioVizDataVScope scope;
    scope.cells.resize(13);
    scope.traceSizes.append(2);
    scope.traceSizes.append(3);
    // Turns the sizes into start offsets: trace 0 takes cells 0 to 3, trace 1 begins at 4 and
    // takes 9, ending exactly at cell 13.
    ASSERT_TRUE(scope.layoutTraces());
    ASSERT_EQ(scope.tracesUsed(), 2);
    EXPECT_EQ(scope.traceStart(0), 0);
    EXPECT_EQ(scope.traceStart(1), 4);
    EXPECT_EQ(scope.traceCells(1), scope.cells.data() + 4);

    // A copy is laid out over its own cells.
    VizRecordPtr copy(CAudioVizData::clone(scope));
    auto* copied = dynamic_cast<qel::CAudioVizDataVScope*>(copy.get());
    ASSERT_NE(copied, nullptr);
    // The copy is usable without a layoutTraces() call of its own.
    ASSERT_EQ(copied->tracesUsed(), 2);
    EXPECT_EQ(copied->traceCells(1), copied->cells.data() + 4);

    // A further trace of size 1 needs 4 + 9 + 1 cells. A failed layout leaves no trace usable, not
    // even the two that fitted before.
    scope.traceSizes.append(1);
    EXPECT_FALSE(scope.layoutTraces()) << "14 cells needed, 13 there";
    EXPECT_EQ(scope.tracesUsed(), 0);
}

// A new record already counts one reference, so two more make three. The third drop returns true
// and leaves the count at 1 instead of 0; dropRef() itself destroys nothing, which is why a record
// on the stack works here.
TEST(VizDataTest, LastReferenceIsTheOneToDestroy)
{
    qel::CAudioVizDataMeter record;
    record.addRef();
    record.addRef();
    EXPECT_FALSE(record.dropRef());
    EXPECT_FALSE(record.dropRef());
    EXPECT_TRUE(record.dropRef());
    EXPECT_EQ(record.refCount, 1);
}

}  // namespace
