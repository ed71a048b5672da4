// Helpers of the parameter-format tests: byte vectors built field by field in the
// little-endian layouts of the streams, and objects saved to / loaded from such vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "../Core/StreamTestSupport.h"
#include "Core/CMemoryReader.h"

namespace qeltest {

// Stream string: u32 byte count, then the bytes.
inline Bytes strField(const std::string& s)
{
    Bytes b = i32(int32_t(s.size()));
    b.reserve(4 + s.size());
    for (char c : s) b.push_back(uint8_t(c));  // (vector::insert trips a false array-bounds warning)
    return b;
}

inline Bytes raw(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

// Bytes of object.save(stream); fails the test when the save fails.
template <typename T>
Bytes saved(const T& object)
{
    VectorOutput out;
    qel::CError* e = object.save(out);
    EXPECT_EQ(takeMessage(e), "");
    return out.bytes;
}

// object.load over exactly these bytes (through a memory reader, which knows its size);
// the error message, empty on success.
template <typename T>
std::string loadFrom(T& object, const Bytes& bytes)
{
    qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return takeMessage(object.load(reader));
}

// The same through a stream that cannot tell how much is left.
template <typename T>
std::string loadFromPlain(T& object, const Bytes& bytes)
{
    VectorInput input(bytes);
    return takeMessage(object.load(input));
}

inline std::string text(const qel::CString& s) { return utf8(s); }

}  // namespace qeltest
