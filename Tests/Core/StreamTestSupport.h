// Helpers shared by the stream, file and compressed-data tests: error text, streams over
// std::vector that record their calls, and a stream that fails on demand.
#pragma once

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

namespace qeltest {

inline std::string utf8(const qel::CString& s)
{
    qel::CByteBuffer b;
    s.toUTF8(b);
    return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.length() > 0 ? b.length() - 1 : 0));
}

// The message line of an error (empty for success); releases the record.
inline std::string takeMessage(qel::CError* e)
{
    if (!e) return std::string();
    std::string text = e->lines().count() ? utf8(e->lines()[0]) : std::string("<no lines>");
    qel::CError::release(e);
    return text;
}

// A CString's characters as code points; and the same text stored wide (32-bit).
inline std::vector<uint32_t> codePoints(const qel::CString& s)
{
    std::vector<uint32_t> r;
    for (int i = 0; i < s.length(); ++i) r.push_back(s.charAt(i));
    return r;
}
inline qel::CString wideOf(const char* text)
{
    qel::CString s(text);
    s.widen(s.length());
    return s;
}

// Every line of the error (message, then locations); releases the record.
inline std::vector<std::string> linesOf(qel::CError* e)
{
    std::vector<std::string> lines;
    for (int i = 0; e && i < e->lines().count(); ++i) lines.push_back(utf8(e->lines()[i]));
    qel::CError::release(e);
    return lines;
}

// The message of an error, "<none>" for success; releases the record.
inline std::string firstLine(qel::CError* e)
{
    if (!e) return "<none>";
    std::string s = e->message().cstr();
    qel::CError::release(e);
    return s;
}

// Expected stream bytes, built field by field (little-endian).
using Bytes = std::vector<uint8_t>;

inline Bytes le16(int v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes i32(int32_t v) { return le32(uint32_t(v)); }
inline Bytes f64(double v)
{
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes bytesOf(const qel::CByteBuffer& b) { return Bytes(b.data(), b.data() + b.length()); }
inline std::string stringOf(const qel::CByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.length()));
}

// Writes (or replaces) a fixture file with exactly these bytes.
inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline qel::CByteBuffer bufferOf(const std::vector<uint8_t>& v)
{
    qel::CByteBuffer b;
    b.assignBytes(v.data(), int(v.size()));
    return b;
}

// Output stream into a vector; records the size of every write and can fail from a
// given call on.
class VectorOutput : public qel::COutputStream {
public:
    std::vector<uint8_t> bytes;
    std::vector<int32_t> writes;
    int failFromCall = -1;

    qel::CError* write(const void* src, int32_t n) override
    {
        if (failFromCall >= 0 && int(writes.size()) >= failFromCall)
            return QEL_ERROR(nullptr, qel::CString::empty(), "@qelstr_Test_write_Fail Target refused %1 bytes.",
                             qel::CString::fromInt(n));
        writes.push_back(n);
        const uint8_t* p = static_cast<const uint8_t*>(src);
        bytes.insert(bytes.end(), p, p + n);
        return nullptr;
    }
};

// Input stream over a vector; records every read and readSome count and can hand out
// at most `chunk` bytes per readSome, as a pipe would.
class VectorInput : public qel::CInputStream {
public:
    explicit VectorInput(std::vector<uint8_t> data) : bytes(std::move(data)) {}

    std::vector<uint8_t> bytes;
    size_t pos = 0;
    int32_t chunk = 0;
    std::vector<int32_t> reads;

    qel::CError* read(void* dest, int32_t n) override
    {
        reads.push_back(n);
        if (n < 0 || pos + size_t(n) > bytes.size())
            return QEL_ERROR(nullptr, qel::CString::empty(), "@qelstr_Test_read_EOF Test input exhausted.");
        if (n) std::memcpy(dest, bytes.data() + pos, size_t(n));
        pos += size_t(n);
        return nullptr;
    }
    qel::CError* readSome(void* dest, int32_t* count) override
    {
        int32_t n = *count;
        if (chunk > 0 && n > chunk) n = chunk;
        if (size_t(n) > bytes.size() - pos) n = int32_t(bytes.size() - pos);
        reads.push_back(n);
        if (n) std::memcpy(dest, bytes.data() + pos, size_t(n));
        pos += size_t(n);
        *count = n;
        return nullptr;
    }
};

}  // namespace qeltest
