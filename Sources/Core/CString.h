// The framework's one text type: 8-bit characters until a code point of 256 or above is
// stored, then 32-bit; short texts in a 27-byte inline buffer, longer ones in the pool.
// No locking: a string belongs to one thread at a time. The shared empty string is
// constant-initialised and may be read from any thread at any time. An operation that needs
// a block the pool cannot give leaves the string valid (as it was, or empty) and returns false.
#pragma once

#include <cstring>

#include "Core/QelDefs.h"

namespace qel {

class CByteBuffer;
class CStringArray;

class CString {
public:
    static constexpr int kInlineBytes = 27;

    CString() noexcept : m_data(m_inline), m_capacity(0), m_length(0), m_wide(false), m_fixed(false)
    {
        m_inline[0] = 0;
    }
    // Constructors and assignments give the empty string when out of memory.
    CString(const char* text);  // implicit: texts are built from literals everywhere
    CString(const char* bytes, int count);
    CString(const CString& other);
    CString(CString&& other) noexcept;
    ~CString();

    CString& operator=(const CString& other)
    {
        assign(other);
        return *this;
    }
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text)
    {
        assignCStr(text);
        return *this;
    }
    CString& operator+=(const CString& other)
    {
        append(other);
        return *this;
    }
    CString& operator+=(const char* text)
    {
        appendCStr(text);
        return *this;
    }

    // One process-wide empty string, for getters that have nothing to return.
    static const CString& empty();

    // --- Access ------------------------------------------------------------------------
    int length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    bool isWide() const { return m_wide; }
    // Capacity in bytes of the pool block; meaningless while the text is inline.
    int capacity() const { return m_capacity; }
    bool isInline() const { return m_data == m_inline || m_data == nullptr; }
    // Code point at i (0..length-1).
    uint32_t charAt(int i) const { return m_wide ? data32()[i] : data8()[i]; }
    bool setCharAt(int i, uint32_t codePoint);

    // Raw characters of the current width, zero-terminated.
    const uint8_t* data8() const { return reinterpret_cast<const uint8_t*>(m_data); }
    uint8_t* data8() { return reinterpret_cast<uint8_t*>(m_data); }
    const uint32_t* data32() const { return reinterpret_cast<const uint32_t*>(m_data); }
    uint32_t* data32() { return reinterpret_cast<uint32_t*>(m_data); }
    // The bytes of an 8-bit string; a wide string has no C form and gives "" (use toUTF8).
    const char* cstr() const { return m_wide ? "" : m_data; }

    // --- Storage -----------------------------------------------------------------------
    // Back to a new string: 8-bit, empty, inline (a pool block is released).
    void clear();
    // Sets the length and terminator; with keep the characters stay, otherwise they are
    // undefined. Storage never shrinks. Out of memory nothing changes.
    bool resize(int length, bool keep);
    // Switches the storage to 32 bits, converting the first n characters; the length is
    // left to the caller. Out of memory nothing changes.
    bool widen(int n);
    // From now on the string never takes a pool block: what does not fit the inline buffer
    // fails as if out of memory. For a stand-in that callers may write and nobody keeps.
    void keepInline();

    // --- Whole contents (out of memory: empty) -----------------------------------------
    bool assign(const CString& other);
    bool assignCStr(const char* text);
    bool assignChars(const char* bytes, int count);
    // Copy of other in 8 bits (the low 8 bits of every code point).
    bool toNarrow(const CString& other);

    // --- Concatenation and editing (out of memory: unchanged) --------------------------
    bool append(const CString& other);
    bool appendCStr(const char* text);
    bool appendChars(const char* bytes, int count);
    // One character given as an 8-bit value (its code 0..255 in either width).
    bool appendChar(char c)
    {
        if (!m_wide && m_length + 2 <= roomBytes()) {
            m_data[m_length++] = c;
            m_data[m_length] = 0;
            return true;
        }
        return appendCodePoint(static_cast<uint8_t>(c));
    }
    bool appendCodePoint(uint32_t codePoint);
    // Count -1, or one that reaches past the end of other, means to its end.
    bool appendRange(const CString& other, int start, int count);
    // Replaces count characters at position (a negative count: to the end).
    bool replace(int position, int count, const CString& other);
    bool replaceCStr(int position, int count, const char* text);
    // Every occurrence, left to right without overlap; an empty pattern changes nothing.
    bool replaceAllInPlace(const char* pattern, const char* replacement);

    // Results by value are the empty string when out of memory.
    static CString concat(const CString& other, const char* text);
    static CString concatCStrFirst(const char* text, const CString& other);
    // Count -1, or one past the end, means to the end; nothing left gives the empty 8-bit
    // string.
    static CString substring(const CString& source, int start, int count = -1);
    static CString replaceChar(const CString& source, char from, char to);
    static CString replaceAll(const CString& source, const CString& pattern,
                              const CString& replacement);
    // Without leading and trailing space, tab, line feed and carriage return.
    static CString trim(const CString& source);
    // 'A'..'Z' folded to lower case, everything else unchanged, width kept.
    static CString toLower(const CString& source);

    // Adds the parts between separators to array (cleared first when clear is set); out of
    // memory, the parts from the first that could not be added on are missing.
    bool split(uint32_t separator, CStringArray& array, bool skipEmpty, bool clearFirst) const;

    // --- Search and comparison ---------------------------------------------------------
    // -1 when the pattern is empty, start is not below the length, or there is none.
    int find(const CString& pattern, int start = 0) const;
    int findChar(uint32_t codePoint, int start = 0) const;
    // Last occurrence beginning at or before start (-1: the last possible position).
    int findLast(const CString& pattern, int start = -1) const;
    // The order of every string-keyed map: by code point, whatever the widths; a string
    // that ends first is smaller.
    static int compare(const CString& a, const CString& b)
    {
        if (a.m_wide || b.m_wide) return compareWide(a, b);
        const int n = a.m_length < b.m_length ? a.m_length : b.m_length;
        const int c = std::memcmp(a.m_data, b.m_data, size_t(n));
        if (c) return c;
        return a.m_length < b.m_length ? -1 : (a.m_length > b.m_length ? 1 : 0);
    }
    bool equalsCStr(const char* text) const;
    // True when the texts DIFFER; callers test it as a "not equal" flag.
    bool compareCStr(const char* text) const { return !equalsCStr(text); }

    // --- Numbers (never depend on the host's locale) -----------------------------------
    // Radix outside 2..36 counts as 10; the minimum width counts the sign, capped at 129.
    static CString fromInt(int32_t value, int minWidth = 0, int radix = 10);
    static CString fromInt(int64_t value, int minWidth = 0, int radix = 10);
    // value / 10^decimals with exactly decimals digits after the point (1..129); decimals
    // below 1 formats the plain integer.
    static CString formatFixed(int64_t value, int decimals);
    // The ok flag (optional) receives whether the text was a number / a bool; on failure
    // the default comes back.
    // Decimal, "0x"/"#"/"$" hexadecimal (any 32-bit pattern), optional leading '-'. No '+',
    // no blanks; a decimal value outside 32 bits fails instead of wrapping.
    int32_t toInt(int32_t def, bool* ok = nullptr) const;
    // "0"/"false" and "1"/"true" exactly.
    bool toBool(bool def, bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;

    // --- UTF-8 -------------------------------------------------------------------------
    // UTF-8 form plus a terminating zero; the buffer's length counts the terminator. Out of
    // memory: the terminator alone.
    bool toUTF8(CByteBuffer& out) const;
    // Replace the contents by lenient decoding of a counted / zero-terminated sequence; out of
    // memory, the string is empty.
    bool setUTF8(const void* bytes, int count);
    // The same, and true only when the bytes are exactly the UTF-8 form of what was read (no
    // NUL, no invalid or overlong sequence): a name from outside that would encode back to
    // other bytes names another file.
    bool setUTF8Exactly(const void* bytes, int count);
    bool fromUTF8(const char* bytes);

private:
    struct EmptyTag {};
    union CEmptyHolder;
    static CEmptyHolder s_empty;
    constexpr explicit CString(EmptyTag) noexcept
        : m_data(m_inline), m_capacity(0), m_length(0), m_inline{}, m_wide(false), m_fixed(false)
    {
    }

    int charBytes() const { return m_wide ? 4 : 1; }
    int roomBytes() const { return isInline() ? kInlineBytes : m_capacity; }
    static int compareWide(const CString& a, const CString& b);
    // Empty with the given width; storage kept.
    void makeEmpty(bool wide);
    void writeTerminator();
    bool overlaps(const void* p) const;
    void copyFrom(const CString& other);
    bool decodeUTF8(const uint8_t* p, const uint8_t* end, int reserve);
    // A pool block of `bytes`; null when out of memory or the storage is kept inline.
    char* allocBlock(int64_t bytes) const;
    static bool replaceAllInto(CString& out, const CString& source, const CString& pattern, const CString& replacement);

    char* m_data;         // inline buffer or pool block; never null once constructed
    int32_t m_capacity;   // bytes of the pool block
    int32_t m_length;     // characters, without the terminator
    alignas(4) char m_inline[kInlineBytes];
    bool m_wide;
    bool m_fixed;  // keepInline: never a pool block
};

inline bool operator==(const CString& a, const CString& b)
{
    return a.length() == b.length() && CString::compare(a, b) == 0;
}
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator<(const CString& a, const CString& b) { return CString::compare(a, b) < 0; }
inline bool operator==(const CString& a, const char* b) { return a.equalsCStr(b); }
inline bool operator!=(const CString& a, const char* b) { return !a.equalsCStr(b); }

// Text to double, '.' or ',' as the decimal point; *ok only when the whole text was read.
// The characters are zero-terminated; pass a string's characters according to its width.
double strToDouble(const char* text, bool* ok);
double strToDoubleWide(const uint32_t* text, bool* ok);

}  // namespace qel
