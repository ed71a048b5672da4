// Little-endian number fields and input checks shared by the parameter model's streams
// (data tables, storage sets, change records, presets and banks), and the compressed
// containers of preset, bank and bank-list files. Stateless; any thread, one stream each.
#pragma once

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/QelDefs.h"

namespace qel {

class CError;
class CInputStream;
class COutputStream;
class CString;

class CAudioStreamIO {
public:
    static CError* writeInt32(COutputStream& stream, int32_t value);
    static CError* writeDoubles(COutputStream& stream, const double* values, int64_t count);
    static CError* readInt32(CInputStream& stream, int32_t& value);
    static CError* writeDouble(COutputStream& stream, double value);
    static CError* readDouble(CInputStream& stream, double& value);

    // Bytes left in a stream that knows its size and position; -1 when it cannot tell.
    static int64_t remaining(CInputStream& stream);
    // False when `count` entries of at least `minBytes` each cannot be in what is left;
    // true when they may be, or when the stream cannot tell.
    static bool mayHold(CInputStream& stream, int64_t count, int64_t minBytes);
    // Appends `count` doubles, growing the array only ahead of the bytes that actually
    // arrive, so that a count the stream cannot back fails at its end instead of
    // allocating first.
    static CError* readDoubles(CInputStream& stream, CDoubleArray& out, int64_t count);

    // Reads one compressed block with the identifier from an embedded resource or a file.
    static CError* readContainer(const CString& name, uint32_t id, CByteBuffer& out);
    // Writes the bytes as one compressed block with the identifier to a file.
    static CError* writeContainer(const CString& path, uint32_t id, const CByteBuffer& bytes);

    // The stream of anything with save(COutputStream&) as bytes, and back with load.
    template <typename T>
    static CError* toBytes(const T& object, CByteBuffer& out)
    {
        CWriteSeqBuffer buffer;
        if (CError* e = object.save(buffer)) return e;
        return buffer.moveTo(out);
    }
    // The whole block must be the object: bytes after it are a damage the load would hide.
    // A refused block leaves the object as it was (it is read aside first; the object then
    // loads it in its own way, which keeps what it keeps on a reload).
    template <typename T>
    static CError* fromBytes(T& object, const CByteBuffer& bytes)
    {
        {
            T aside;
            CMemoryReader probe(bytes.data(), bytes.length());
            if (CError* e = aside.load(probe)) return e;
            if (CError* e = checkEnd(probe)) return e;
        }
        CMemoryReader reader(bytes.data(), bytes.length());
        return object.load(reader);
    }
    // Refuses what is left in a stream that knows its size: a block read to its end has
    // nothing after it.
    static CError* checkEnd(CInputStream& stream);
};

}  // namespace qel
