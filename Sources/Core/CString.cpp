/*
 * Holds text as bytes (code points 0 to 255) or as 32-bit characters, in a buffer inside the
 * object or in a pool block. `resize` and `widen` do the storage work for the assigning, editing
 * and decoding methods, and keep a terminator of the current width behind the text. A string turns
 * wide when a character of 256 or more arrives. Raw input that points into the string itself is
 * copied first. Lack of memory shows as false or as an empty result, which callers detect by
 * comparing lengths.
 */
#include "Core/CString.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "Core/CByteBuffer.h"
#include "Core/CMemPool.h"
#include "Core/CStringArray.h"

namespace qel {

static_assert(sizeof(CString) == 48, "a string is one 48-byte pool block in CStringArray");

namespace {

// Characters plus a terminator of the same width: ten characters take 11 bytes narrow and 44 wide.
// Worked out in 64 bits because four times a length can exceed an int; `resize` checks the limit.
inline int64_t bytesNeeded(int64_t length, bool wide) { return wide ? 4 * length + 4 : length + 1; }

// An over-long text is not cut: with the clamped count the terminator no longer fits below the
// limit, so `resize` refuses and the operation fails.
inline int clampCount(int64_t v) { return v > INT32_MAX ? INT32_MAX : int(v); }

}  // namespace

// Lives in a union so that no destructor ever ends its lifetime: static destructors of
// other objects may still hand it out while the library unloads.
union CString::CEmptyHolder {
    CString s;
    constexpr CEmptyHolder() : s(EmptyTag{}) {}
    ~CEmptyHolder() {}
};

constinit CString::CEmptyHolder CString::s_empty;

const CString& CString::empty() { return s_empty.s; }

// --- Construction and storage -------------------------------------------------------------

CString::CString(const char* text) : CString()
{
    if (text) assignChars(text, clampCount(int64_t(std::strlen(text))));
}

CString::CString(const char* bytes, int count) : CString()
{
    if (bytes && count > 0) assignChars(bytes, count);
}

CString::CString(const CString& other) : CString() { copyFrom(other); }

CString::CString(CString&& other) noexcept
    : m_data(m_inline), m_capacity(0), m_length(other.m_length), m_wide(other.m_wide), m_fixed(false)
{
    // Inline characters have to be copied, since `m_data` must point into this object's own
    // buffer; a pool block changes hands by pointer. The source ends as an empty narrow inline
    // string, so its destructor frees nothing.
    if (other.isInline()) {
        std::memcpy(m_inline, other.m_inline, kInlineBytes);
    } else {
        m_data = other.m_data;
        m_capacity = other.m_capacity;
        other.m_data = other.m_inline;
        other.m_capacity = 0;
    }
    other.m_length = 0;
    other.m_wide = false;
    other.m_inline[0] = 0;
}

CString::~CString()
{
    if (!isInline()) CMemPool::free(m_data);
}

CString& CString::operator=(CString&& other) noexcept
{
    // Without this return a self-move would run on to the resets below and empty the string.
    if (this == &other) return *this;
    // A string that keeps its storage inline takes no block, not even another's.
    if (other.isInline() || m_fixed) {
        assign(other);
    } else {
        if (!isInline()) CMemPool::free(m_data);
        m_data = other.m_data;
        m_capacity = other.m_capacity;
        m_length = other.m_length;
        m_wide = other.m_wide;
        other.m_data = other.m_inline;
        other.m_capacity = 0;
    }
    other.m_length = 0;
    other.m_wide = false;
    other.m_inline[0] = 0;
    return *this;
}

// A fresh string takes exactly the bytes it needs, so copies of long keys stay compact. Out of
// memory it stays empty.
void CString::copyFrom(const CString& other)
{
    // Expects a string that is still inline, as the constructor leaves it: a block held here would
    // be lost. The terminator is copied with the text, hence the byte count of `bytesNeeded`.
    const int64_t need = bytesNeeded(other.m_length, other.m_wide);
    if (need > kInlineBytes) {
        char* block = allocBlock(need);
        if (!block) return;
        m_data = block;
        m_capacity = int32_t(need);
    }
    std::memcpy(m_data, other.m_data, size_t(need));
    m_length = other.m_length;
    m_wide = other.m_wide;
}

// A string kept inline gets null here, so text too long for its buffer fails on the same path as
// running out of memory.
char* CString::allocBlock(int64_t bytes) const
{
    return m_fixed ? nullptr : static_cast<char*>(CMemPool::alloc(uint64_t(bytes)));
}

void CString::keepInline()
{
    // Any block goes first: growing a block with `realloc` in `resize` does not look at `m_fixed`,
    // so a fixed string must never hold one.
    clear();
    m_fixed = true;
}

void CString::clear()
{
    if (!isInline()) CMemPool::free(m_data);
    m_data = m_inline;
    m_capacity = 0;
    m_length = 0;
    m_wide = false;
    m_inline[0] = 0;
}

void CString::writeTerminator()
{
    if (m_wide)
        data32()[m_length] = 0;
    else
        m_data[m_length] = 0;
}

// Empties the text but keeps the storage, unlike `clear`, which frees the block. The width is set
// before the terminator, whose size depends on it.
void CString::makeEmpty(bool wide)
{
    if (!m_data) m_data = m_inline;
    m_wide = wide;
    m_length = 0;
    writeTerminator();
}

// Tells whether input lies in this string's own storage, the unused part included. Callers ask
// before `resize`, which may free or overwrite the bytes they are about to read.
bool CString::overlaps(const void* p) const
{
    const char* c = static_cast<const char*>(p);
    const int64_t size = isInline() ? kInlineBytes : m_capacity;
    return c >= m_data && c < m_data + size;
}

// Sets the length in the current width and writes the terminator; characters added by growth are
// left for the caller to fill. With `keep` false the old text may be lost. Storage only grows
// here: a block stays in use even when the text would fit inline again.
bool CString::resize(int length, bool keep)
{
    if (length < 0) length = 0;
    const int64_t need = bytesNeeded(length, m_wide);
    // The new block is had before the old one goes: out of memory, nothing has changed.
    if (isInline()) {
        if (need > kInlineBytes) {
            if (need > INT32_MAX) return false;
            char* block = allocBlock(need);
            if (!block) return false;
            if (keep) {
                const int64_t used = bytesNeeded(m_length, m_wide);
                // The copy is clipped because the length can run ahead of the storage:
                // `decodeUTF8` widens only the characters decoded so far while the length still
                // counts its whole reserve, now at four bytes each.
                std::memcpy(block, m_inline, size_t(used < kInlineBytes ? used : kInlineBytes));
            }
            m_data = block;
            m_capacity = int32_t(need);
        } else {
            m_data = m_inline;
        }
    } else if (need > m_capacity) {
        if (need > INT32_MAX) return false;
        // Grow by a quarter (8-bit) or a sixteenth in whole characters (32-bit) so that
        // repeated appends stay linear.
        int64_t cap = m_wide ? need + int64_t(m_capacity / 16) * 4 + 32
                             : need + m_capacity / 4 + 8;
        // For example, a narrow block of 100 bytes that needs 101 grows to 101 + 25 + 8 = 134.
        // Near the limit the slack is given up and the exact size is tried.
        if (cap > INT32_MAX) cap = need;
        char* block = keep ? static_cast<char*>(CMemPool::realloc(m_data, uint64_t(cap))) : allocBlock(cap);
        if (!block) return false;
        if (!keep) CMemPool::free(m_data);
        m_data = block;
        m_capacity = int32_t(cap);
    }
    m_length = length;
    writeTerminator();
    return true;
}

// Turns the first `n` bytes into 32-bit characters and puts a terminator behind them, without
// touching `m_length`. A caller whose length exceeds `n` has to call `resize` afterwards, since
// storage is only made for `n` characters. False means the string is still narrow and unchanged.
bool CString::widen(int n)
{
    if (m_wide) return true;
    if (n < 0) n = 0;
    const int64_t need = 4 * int64_t(n) + 4;
    if (need > INT32_MAX) return false;
    if (isInline() && need > kInlineBytes) {
        char* block = allocBlock(need);
        if (!block) return false;
        uint32_t* dst = reinterpret_cast<uint32_t*>(block);
        const uint8_t* from = reinterpret_cast<const uint8_t*>(m_inline);
        for (int i = 0; i < n; ++i) dst[i] = from[i];
        m_data = block;
        m_capacity = int32_t(need);
    } else {
        if (isInline()) {
            m_data = m_inline;
        } else if (need > m_capacity) {
            int64_t cap = need + int64_t(m_capacity / 16) * 4 + 32;
            if (cap > INT32_MAX) cap = need;
            char* block = static_cast<char*>(CMemPool::realloc(m_data, uint64_t(cap)));
            if (!block) return false;
            m_data = block;
            m_capacity = int32_t(cap);
        }
        // In place from the last character to the first: each 32-bit slot only covers
        // bytes that have already been read.
        const uint8_t* src = data8();
        uint32_t* dst = data32();
        for (int i = n - 1; i >= 0; --i) {
            const uint32_t c = src[i];
            dst[i] = c;
        }
    }
    data32()[n] = 0;
    m_wide = true;
    return true;
}

// --- Whole contents -----------------------------------------------------------------------

// Out of memory, the string is left empty in the other's width.
bool CString::assign(const CString& other)
{
    if (this == &other) return true;
    // The width has to change before `resize`, which works out its bytes from `m_wide`.
    if (m_wide != other.m_wide) makeEmpty(other.m_wide);
    if (!resize(other.m_length, false)) {
        makeEmpty(m_wide);
        return false;
    }
    std::memcpy(m_data, other.m_data, size_t(bytesNeeded(other.m_length, other.m_wide)));
    return true;
}

bool CString::assignCStr(const char* text)
{
    return assignChars(text, text ? clampCount(int64_t(std::strlen(text))) : 0);
}

bool CString::assignChars(const char* bytes, int count)
{
    if (count < 0 || !bytes) count = 0;
    // The bytes may be part of this string, so they are copied out before `resize` can drop them.
    // A constructor reports no failure; a shorter length than asked shows that the copy failed.
    if (count && overlaps(bytes)) {
        CString tmp(bytes, count);
        return tmp.length() == count && assign(tmp);
    }
    if (m_wide) makeEmpty(false);
    if (!resize(count, false)) {
        makeEmpty(false);
        return false;
    }
    if (count) std::memcpy(m_data, bytes, size_t(count));
    return true;
}

// Keeps the low 8 bits of each character, so 0x141 becomes 0x41, 'A'. Text that must survive needs
// characters below 256.
bool CString::toNarrow(const CString& other)
{
    if (!other.m_wide) return assign(other);
    if (this == &other) {
        // Forward in place: byte i is written after 32-bit slot i has been read.
        const uint32_t* src = data32();
        uint8_t* dst = data8();
        for (int i = 0; i < m_length; ++i) {
            const uint32_t c = src[i];
            dst[i] = uint8_t(c);
        }
        m_wide = false;
        writeTerminator();
        return true;
    }
    makeEmpty(false);
    if (!resize(other.m_length, false)) {
        makeEmpty(false);
        return false;
    }
    const uint32_t* src = other.data32();
    uint8_t* dst = data8();
    for (int i = 0; i < other.m_length; ++i) dst[i] = uint8_t(src[i]);
    return true;
}

// --- Concatenation and editing ------------------------------------------------------------

// The editing operations below leave the string as it was when memory runs out.
bool CString::append(const CString& other)
{
    // The quick path for narrow text that fits. It also serves appending a string to itself: the
    // source ends where the destination begins, and the old terminator, overwritten by the copy,
    // is not part of it.
    if (!m_wide && !other.m_wide) {
        const int add = other.m_length;
        if (int64_t(m_length) + add + 1 <= roomBytes()) {
            std::memcpy(m_data + m_length, other.m_data, size_t(add));
            m_length += add;
            m_data[m_length] = 0;
            return true;
        }
    }
    const int add = other.m_length;  // read first: other may be this string
    if (add == 0) return true;
    const int old = m_length;
    if (int64_t(old) + add > INT32_MAX) return false;
    if (!m_wide && other.m_wide && !widen(m_length)) return false;
    if (!resize(old + add, true)) return false;
    // `other.m_data` is read only now: when `other` is this string, `resize` may have moved the
    // block.
    if (m_wide == other.m_wide) {
        std::memcpy(m_data + int64_t(old) * charBytes(), other.m_data,
                    size_t(int64_t(add) * charBytes()));
    } else {
        uint32_t* dst = data32() + old;
        const uint8_t* src = other.data8();
        for (int i = 0; i < add; ++i) dst[i] = src[i];
    }
    return true;
}

bool CString::appendCStr(const char* text)
{
    return !text || appendChars(text, clampCount(int64_t(std::strlen(text))));
}

bool CString::appendChars(const char* bytes, int count)
{
    if (!bytes || count <= 0) return true;
    if (overlaps(bytes)) {
        CString tmp(bytes, count);
        return tmp.length() == count && append(tmp);
    }
    const int old = m_length;
    if (int64_t(old) + count > INT32_MAX || !resize(old + count, true)) return false;
    if (m_wide) {
        uint32_t* dst = data32() + old;
        for (int i = 0; i < count; ++i) dst[i] = static_cast<uint8_t>(bytes[i]);
    } else {
        std::memcpy(m_data + old, bytes, size_t(count));
    }
    return true;
}

// Values below 256 fit a narrow string as one byte; the first larger one, such as 0x20AC, turns
// the whole string wide.
bool CString::appendCodePoint(uint32_t codePoint)
{
    if (!m_wide && codePoint >= 256 && !widen(m_length)) return false;
    const int old = m_length;
    if (old == INT32_MAX || !resize(old + 1, true)) return false;
    if (m_wide)
        data32()[old] = codePoint;
    else
        data8()[old] = uint8_t(codePoint);
    return true;
}

bool CString::setCharAt(int i, uint32_t codePoint)
{
    if (i < 0 || i >= m_length) return true;
    if (!m_wide && codePoint >= 256) {
        const int len = m_length;
        // Widening writes the terminator over the first character beyond; resize puts the
        // length back.
        if (!widen(len) || !resize(len, true)) return false;
    }
    if (m_wide)
        data32()[i] = codePoint;
    else
        data8()[i] = uint8_t(codePoint);
    return true;
}

// Appends part of `other`, limited to what exists: from a text of 10, start 7 and count 5 append 3
// characters. A count of -1 means up to the end; other negative counts append nothing. Appending
// from itself goes through a copy, so the source stays put while this string grows.
bool CString::appendRange(const CString& other, int start, int count)
{
    if (this == &other) {
        CString tmp(other);
        return tmp.length() == other.length() && appendRange(tmp, start, count);
    }
    if (start < 0) start = 0;
    if (start >= other.m_length) return true;
    if (count == -1 || int64_t(start) + count > other.m_length) count = other.m_length - start;
    if (count <= 0) return true;
    const int old = m_length;
    if (int64_t(old) + count > INT32_MAX) return false;
    if (!m_wide && other.m_wide && !widen(m_length)) return false;
    if (!resize(old + count, true)) return false;
    if (m_wide == other.m_wide) {
        const int w = charBytes();
        std::memcpy(m_data + int64_t(old) * w, other.m_data + int64_t(start) * w,
                    size_t(int64_t(count) * w));
    } else {
        uint32_t* dst = data32() + old;
        const uint8_t* src = other.data8() + start;
        for (int i = 0; i < count; ++i) dst[i] = src[i];
    }
    return true;
}

// Built aside and taken over whole, so that running out of memory changes nothing.
bool CString::replace(int position, int count, const CString& other)
{
    if (position < 0) position = 0;
    // A negative count would otherwise put characters before the position back into the
    // tail; it means "to the end".
    const int64_t tailStart = count < 0 ? int64_t(m_length) : int64_t(position) + count;
    CString r;
    r.makeEmpty(m_wide);
    // Head, new text, tail: on "abcdef", position 2 and count 3 with "XY" give "ab", "XY" and,
    // from index 5, "f". A position past the end appends, and a count of 0 inserts.
    const bool built = r.appendRange(*this, 0, position < m_length ? position : m_length) && r.append(other) &&
                       (tailStart >= m_length || r.appendRange(*this, int(tailStart), -1));
    if (!built) return false;
    *this = static_cast<CString&&>(r);
    return true;
}

bool CString::replaceCStr(int position, int count, const char* text)
{
    // A null text removes the range. For other texts the length check catches a copy that failed,
    // which would otherwise look like a removal.
    const CString other(text);
    return (!text || other.length() == clampCount(int64_t(std::strlen(text)))) && replace(position, count, other);
}

bool CString::replaceAllInPlace(const char* pattern, const char* replacement)
{
    if (!pattern || !*pattern) return true;
    const CString pat(pattern);
    if (find(pat, 0) < 0) return true;
    const CString with(replacement);
    CString r;
    if (pat.length() != clampCount(int64_t(std::strlen(pattern))) ||
        (replacement && with.length() != clampCount(int64_t(std::strlen(replacement)))) || !replaceAllInto(r, *this, pat, with))
        return false;
    *this = static_cast<CString&&>(r);
    return true;
}

// The value-returning operations give the empty string when memory runs out.
CString CString::concat(const CString& other, const char* text)
{
    CString r(other);
    if (r.length() != other.length() || !r.appendCStr(text)) r.clear();
    return r;
}

CString CString::concatCStrFirst(const char* text, const CString& other)
{
    CString r;
    if (!r.assignCStr(text) || !r.append(other)) r.clear();
    return r;
}

// Limits the range to the source; a start beyond the end gives the empty string. The result keeps
// the source's width even when its own characters would all fit in bytes, so the characters can be
// copied as they are.
CString CString::substring(const CString& source, int start, int count)
{
    CString r;
    if (start < 0) start = 0;
    if (count == -1 || int64_t(start) + count > source.m_length) count = source.m_length - start;
    if (count <= 0) return r;
    r.m_wide = source.m_wide;
    if (!r.resize(count, false)) {
        r.clear();
        return r;
    }
    const int w = source.charBytes();
    std::memcpy(r.m_data, source.m_data + int64_t(start) * w, size_t(int64_t(count) * w));
    return r;
}

CString CString::replaceChar(const CString& source, char from, char to)
{
    CString r(source);
    if (r.length() != source.length()) return r;
    const uint8_t f = uint8_t(from), t = uint8_t(to);
    if (r.m_wide) {
        uint32_t* d = r.data32();
        for (int i = 0; i < r.m_length; ++i)
            if (d[i] == f) d[i] = t;
    } else {
        uint8_t* d = r.data8();
        for (int i = 0; i < r.m_length; ++i)
            if (d[i] == f) d[i] = t;
    }
    return r;
}

CString CString::replaceAll(const CString& source, const CString& pattern,
                            const CString& replacement)
{
    CString r;
    if (!replaceAllInto(r, source, pattern, replacement)) r.clear();
    return r;
}

// Builds the result in `r`, which must not be the source because it is emptied first. The search
// resumes behind each match, so matches do not overlap and replacements are not searched again:
// "aaa" with "aa" replaced by "b" matches at 0, goes on at 2 and ends as "ba". An empty pattern
// copies the source.
bool CString::replaceAllInto(CString& r, const CString& source, const CString& pattern, const CString& replacement)
{
    if (pattern.m_length == 0) return r.assign(source);
    r.makeEmpty(source.m_wide);
    int pos = 0;
    for (int i = source.find(pattern, 0); i >= 0; i = source.find(pattern, pos)) {
        if (!r.appendRange(source, pos, i - pos) || !r.append(replacement)) return false;
        pos = i + pattern.m_length;
    }
    return r.appendRange(source, pos, -1);
}

namespace {
inline bool isBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

CString CString::trim(const CString& source)
{
    int first = 0, last = source.m_length;
    while (first < last && isBlank(source.charAt(first))) ++first;
    while (last > first && isBlank(source.charAt(last - 1))) --last;
    return substring(source, first, last - first);
}

// Folding is fixed to the C locale's table: keys and names must not change with the locale
// the host process happens to run in.
CString CString::toLower(const CString& source)
{
    CString r(source);
    if (r.length() != source.length()) return r;
    if (r.m_wide) {
        uint32_t* d = r.data32();
        for (int i = 0; i < r.m_length; ++i)
            if (d[i] >= 'A' && d[i] <= 'Z') d[i] += 'a' - 'A';
    } else {
        uint8_t* d = r.data8();
        for (int i = 0; i < r.m_length; ++i)
            if (d[i] >= 'A' && d[i] <= 'Z') d[i] += 'a' - 'A';
    }
    return r;
}

// Cuts at each separator: "a,b," gives "a", "b" and an empty last part, which `skipEmpty` leaves
// out. Text without a separator is one part, and an empty string adds none. Parts added before a
// failure stay in the array.
bool CString::split(uint32_t separator, CStringArray& array, bool skipEmpty,
                    bool clearFirst) const
{
    if (clearFirst) array.clear();
    if (m_length == 0) return true;
    // A part is added whole or not at all; out of memory, the parts after it are not added.
    auto add = [&array, this](int from, int count) {
        const int before = array.count();
        CString& part = array.addNew();
        if (array.count() == before) return false;
        if (part.appendRange(*this, from, count)) return true;
        array.remove(before);
        return false;
    };
    int pos = 0;
    bool sawSeparator = false;
    for (int i = findChar(separator, 0); i >= 0; i = findChar(separator, pos)) {
        sawSeparator = true;
        if ((i > pos || !skipEmpty) && !add(pos, i - pos)) return false;
        pos = i + 1;
    }
    if (pos < m_length) return add(pos, -1);
    return !(sawSeparator && !skipEmpty) || add(pos, 0);
}

// --- Search and comparison ----------------------------------------------------------------

int CString::findChar(uint32_t codePoint, int start) const
{
    if (start < 0) start = 0;
    if (start >= m_length) return -1;
    if (m_wide) {
        const uint32_t* d = data32();
        for (int i = start; i < m_length; ++i)
            if (d[i] == codePoint) return i;
        return -1;
    }
    // A narrow string cannot hold such a character, and `memchr` looks at the low byte only: 0x141
    // would be found as 'A'.
    if (codePoint >= 256) return -1;
    const void* hit = std::memchr(m_data + start, int(codePoint), size_t(m_length - start));
    return hit ? int(static_cast<const char*>(hit) - m_data) : -1;
}

namespace {

inline bool matchesAt(const CString& s, int at, const CString& pattern)
{
    const int n = pattern.length();
    if (!s.isWide() && !pattern.isWide())
        return std::memcmp(s.data8() + at, pattern.data8(), size_t(n)) == 0;
    for (int k = 0; k < n; ++k)
        if (s.charAt(at + k) != pattern.charAt(k)) return false;
    return true;
}

}  // namespace

// Jumps between occurrences of the pattern's first character and compares the rest there. An empty
// pattern is not found anywhere, and one longer than the text makes `last` negative, so nothing is
// compared.
int CString::find(const CString& pattern, int start) const
{
    const int n = pattern.m_length;
    if (n == 0 || start >= m_length) return -1;
    if (start < 0) start = 0;
    const int last = m_length - n;
    const uint32_t first = pattern.charAt(0);
    for (int i = findChar(first, start); i >= 0 && i <= last; i = findChar(first, i + 1))
        if (matchesAt(*this, i, pattern)) return i;
    return -1;
}

// Steps backwards from `start`; -1 or a start too near the end means the last possible position.
// In "abcabc", "abc" from 4 is moved to 3 and found there, while from 2 the search goes down to 0.
int CString::findLast(const CString& pattern, int start) const
{
    const int n = pattern.m_length;
    if (n == 0) return -1;
    const int last = m_length - n;
    if (last < 0) return -1;
    if (start == -1 || int64_t(start) + n > m_length) start = last;
    for (int i = start; i >= 0; --i)
        if (matchesAt(*this, i, pattern)) return i;
    return -1;
}

namespace {

template <typename A, typename B>
int compareChars(const A* a, const B* b, int n)
{
    for (int i = 0; i < n; ++i) {
        const int32_t x = int32_t(a[i]), y = int32_t(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace

// Equal 8-bit widths compare as strcmp does (unsigned bytes, inline in the header), 32-bit
// ones as wcscmp (signed 32-bit values), mixed ones by code point. The length decides after
// the common part, so an embedded zero never makes two different keys equal.
int CString::compareWide(const CString& a, const CString& b)
{
    const int n = a.m_length < b.m_length ? a.m_length : b.m_length;
    int c;
    if (a.m_wide && b.m_wide)
        c = compareChars(a.data32(), b.data32(), n);
    else if (a.m_wide)
        c = compareChars(a.data32(), b.data8(), n);
    else if (b.m_wide)
        c = compareChars(a.data8(), b.data32(), n);
    else
        c = std::memcmp(a.m_data, b.m_data, size_t(n));
    if (c) return c;
    return a.m_length < b.m_length ? -1 : (a.m_length > b.m_length ? 1 : 0);
}

bool CString::equalsCStr(const char* text) const
{
    // Null counts as the empty text. The zero test before each comparison keeps the loop from
    // reading beyond a shorter text, and makes a string with an embedded zero differ from it.
    if (!text) text = "";
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    if (!m_wide) {
        const uint8_t* d = data8();
        for (int i = 0; i < m_length; ++i)
            if (t[i] == 0 || t[i] != d[i]) return false;
    } else {
        const uint32_t* d = data32();
        for (int i = 0; i < m_length; ++i)
            if (t[i] == 0 || t[i] != d[i]) return false;
    }
    return t[m_length] == 0;
}

// --- Numbers ------------------------------------------------------------------------------

CString CString::fromInt(int32_t value, int minWidth, int radix)
{
    return fromInt(int64_t(value), minWidth, radix);
}

// Collects the digits from the lowest up and reverses them at the end. A minus sign counts towards
// `minWidth`: -5 with width 4 is padded to three digits and gives "-005". Digits above 9 are
// capital letters, and a radix outside 2 to 36 becomes 10.
CString CString::fromInt(int64_t value, int minWidth, int radix)
{
    if (radix < 2 || radix > 36) radix = 10;
    if (minWidth < 0) minWidth = 0;
    if (minWidth > 129) minWidth = 129;
    const bool negative = value < 0;
    // Magnitude in unsigned arithmetic: the smallest value has no positive counterpart.
    uint64_t mag = negative ? 0 - uint64_t(value) : uint64_t(value);
    // Room for the longest case: 64 binary digits, or 129 padded places, plus a sign. The limit on
    // `minWidth` above keeps the padding inside.
    char buf[64 + 130];
    int n = 0;
    do {
        const unsigned d = unsigned(mag % unsigned(radix));
        buf[n++] = char(d < 10 ? '0' + d : 'A' + (d - 10));
        mag /= unsigned(radix);
    } while (mag);
    const int digitsWidth = negative ? minWidth - 1 : minWidth;
    while (n < digitsWidth) buf[n++] = '0';
    if (negative) buf[n++] = '-';
    CString r;
    if (!r.resize(n, false)) return r;
    for (int i = 0; i < n; ++i) r.m_data[i] = buf[n - 1 - i];
    return r;
}

// Prints an integer that counts units of 10^-decimals: -1234 with 2 decimals gives "-12.34", and 5
// gives "0.05". The exact length is worked out first and the characters are then written from the
// right, so `total` has to agree with what the loops write.
CString CString::formatFixed(int64_t value, int decimals)
{
    if (decimals < 1) return fromInt(value, 0, 10);
    if (decimals > 129) decimals = 129;
    const bool negative = value < 0;
    const uint64_t mag = negative ? 0 - uint64_t(value) : uint64_t(value);
    int digits = 0;
    for (uint64_t m = mag; m; m /= 10) ++digits;
    const int intDigits = digits > decimals ? digits - decimals : 1;
    const int total = (negative ? 1 : 0) + intDigits + 1 + decimals;
    CString r;
    if (!r.resize(total, false)) return r;
    char* p = r.m_data + total;
    uint64_t m = mag;
    for (int i = 0; i < decimals; ++i) {
        *--p = char('0' + m % 10);
        m /= 10;
    }
    *--p = '.';
    // Runs at least once, which supplies the 0 before the point when no whole digits are left.
    do {
        *--p = char('0' + m % 10);
        m /= 10;
    } while (m);
    if (negative) *--p = '-';
    return r;
}

namespace {

inline int digitValue(uint32_t c, int base)
{
    if (c >= '0' && c <= '9') return int(c - '0');
    if (base == 16) {
        if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    }
    return -1;
}

inline void setOk(bool* ok, bool value)
{
    if (ok) *ok = value;
}

}  // namespace

// Decimal values must fit a signed 32-bit integer ("-2147483648" is the smallest).
// Hexadecimal is a bit pattern: up to 8 significant digits, so "#FF00FF00" and
// "0xFFFFFFFF" (-1) are accepted; with a '-' the magnitude may be at most 0x80000000.
int32_t CString::toInt(int32_t def, bool* ok) const
{
    // Takes an optional '-', then "0x", '#' or '$' for hexadecimal, else decimal. A leading 0 does
    // not mean octal: "010" is 10. A '+', a blank, a prefix without digits or the empty string
    // gives `def` with `ok` false.
    const int n = m_length;
    int i = 0;
    bool negative = false;
    if (i < n && charAt(i) == '-') {
        negative = true;
        ++i;
    }
    int base = 10;
    if (i < n && charAt(i) == '0') {
        if (i + 1 == n) {
            setOk(ok, true);
            return 0;
        }
        if (charAt(i + 1) == 'x' || charAt(i + 1) == 'X') {
            base = 16;
            i += 2;
        } else {
            i += 1;
        }
    } else if (i < n && (charAt(i) == '#' || charAt(i) == '$')) {
        base = 16;
        ++i;
    }
    if (i >= n) {
        setOk(ok, false);
        return def;
    }
    const uint64_t limit = base == 16 ? (negative ? 0x80000000ull : 0xFFFFFFFFull)
                                      : (negative ? 2147483648ull : 2147483647ull);
    uint64_t v = 0;
    for (; i < n; ++i) {
        const int d = digitValue(charAt(i), base);
        if (d < 0) {
            setOk(ok, false);
            return def;
        }
        v = v * unsigned(base) + unsigned(d);
        // Tested after each digit, so `v` stays far below the 64-bit range however long the text
        // is.
        if (v > limit) {
            setOk(ok, false);
            return def;
        }
    }
    // Unsigned negation also covers the smallest value: 0 - 0x80000000 is again 0x80000000, which
    // reads as -2147483648.
    const uint32_t bits = negative ? 0u - uint32_t(v) : uint32_t(v);
    setOk(ok, true);
    return int32_t(bits);
}

bool CString::toBool(bool def, bool* ok) const
{
    if (equalsCStr("0") || equalsCStr("false")) {
        setOk(ok, true);
        return false;
    }
    if (equalsCStr("1") || equalsCStr("true")) {
        setOk(ok, true);
        return true;
    }
    setOk(ok, false);
    return def;
}

namespace {

// mantissa * 10^exp10, as close as the decimal digits allow. Small exact cases take one
// rounding (exact double operands); the rest go through the wider long double.
double scaleDecimal(uint64_t mantissa, int64_t exp10)
{
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mantissa == 0) return 0.0;
    if (exp10 == 0) return double(mantissa);
    // An integer up to 2^53 and a power of ten up to 10^22 are both exact as double, so one
    // operation rounds once. 1.25 arrives as 125 and -2 and is divided by 100, because 10^-2
    // itself is not exact.
    if (mantissa <= (uint64_t(1) << 53) && exp10 >= -22 && exp10 <= 22) {
        const double m = double(mantissa);
        return exp10 > 0 ? m * kExact[exp10] : m / kExact[-exp10];
    }
    // Beyond these bounds the result is infinity or zero in a double in any case, as the mantissa
    // has at most 20 digits.
    if (exp10 > 6000) exp10 = 6000;
    if (exp10 < -6000) exp10 = -6000;
    const long double m = static_cast<long double>(mantissa);
    const long double v = exp10 > 0 ? m * powl(10.0L, static_cast<long double>(exp10))
                                    : m / powl(10.0L, static_cast<long double>(-exp10));
    return static_cast<double>(v);
}

// Reads an optional sign, digits, an optional point or comma with further digits, and an optional
// exponent. The value of the part that could be read is returned even when `ok` becomes false:
// "12abc" gives 12. A comma is a decimal point, so "1,234" is 1.234. No locale is consulted.
template <typename Ch>
double parseDouble(const Ch* p, const Ch* end, bool* ok)
{
    auto at = [&](const Ch* q) -> uint32_t {
        return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Ch>>(*q));
    };
    auto isDigit = [&](const Ch* q) { return q < end && at(q) >= '0' && at(q) <= '9'; };

    bool negative = false;
    if (p < end && (at(p) == '+' || at(p) == '-')) {
        negative = at(p) == '-';
        ++p;
    }
    // Up to 19 significant digits are exact in 64 bits; further ones only move the
    // decimal exponent.
    uint64_t mantissa = 0;
    int significant = 0;
    int64_t exp10 = 0;
    auto take = [&](unsigned d, bool fraction) {
        // Leading zeros use up none of the 19 digits but still move the point: in "0.05" the first
        // fraction zero lowers the exponent to -1, the 5 becomes the mantissa and lowers it to -2.
        // Past 19 digits a whole digit raises the exponent and a fraction digit is dropped.
        if (mantissa == 0 && d == 0) {
            if (fraction) --exp10;
        } else if (significant < 19) {
            mantissa = mantissa * 10 + d;
            ++significant;
            if (fraction) --exp10;
        } else if (!fraction) {
            ++exp10;
        }
    };

    int partDigits = 0;  // digits of the last part opened
    while (isDigit(p)) {
        take(at(p) - '0', false);
        ++partDigits;
        ++p;
    }
    if (p < end && (at(p) == '.' || at(p) == ',')) {
        ++p;
        partDigits = 0;
        while (isDigit(p)) {
            take(at(p) - '0', true);
            ++partDigits;
            ++p;
        }
    }
    if (partDigits > 0 && p < end && (at(p) == 'e' || at(p) == 'E')) {
        ++p;
        bool expNegative = false;
        if (p < end && (at(p) == '+' || at(p) == '-')) {
            expNegative = at(p) == '-';
            ++p;
        }
        partDigits = 0;
        int64_t e = 0;
        while (isDigit(p)) {
            // Stops growing once it has reached a million, so a long exponent cannot overflow;
            // further digits are still consumed and counted.
            if (e < 1000000) e = e * 10 + (at(p) - '0');
            ++partDigits;
            ++p;
        }
        exp10 += expNegative ? -e : e;
    }
    // The whole text has to be used up and the last part opened needs a digit: "5." and "1e" fail,
    // ".5" passes.
    setOk(ok, p == end && partDigits > 0);
    const double v = scaleDecimal(mantissa, exp10);
    return negative ? -v : v;
}

}  // namespace

double strToDouble(const char* text, bool* ok)
{
    if (!text) text = "";
    return parseDouble(text, text + std::strlen(text), ok);
}

double strToDoubleWide(const uint32_t* text, bool* ok)
{
    static constexpr uint32_t kNothing = 0;
    if (!text) text = &kNothing;
    const uint32_t* end = text;
    while (*end) ++end;
    return parseDouble(text, end, ok);
}

double CString::toDouble(bool* ok) const
{
    return m_wide ? parseDouble(data32(), data32() + m_length, ok)
                  : parseDouble(data8(), data8() + m_length, ok);
}

// --- UTF-8 --------------------------------------------------------------------------------

namespace {

// `toUTF8` adds up these sizes and `utf8Put` writes by them, so both passes agree; size 0 means
// nothing is written.
inline int utf8Size(uint32_t c)
{
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return (c >= 0xD800 && c <= 0xDFFF) ? 0 : 3;
    return c <= 0x10FFFF ? 4 : 0;  // surrogates and values beyond Unicode are dropped
}

inline uint8_t* utf8Put(uint8_t* p, uint32_t c)
{
    switch (utf8Size(c)) {
    case 1: *p++ = uint8_t(c); break;
    case 2:
        *p++ = uint8_t(0xC0 | (c >> 6));
        *p++ = uint8_t(0x80 | (c & 0x3F));
        break;
    case 3:
        *p++ = uint8_t(0xE0 | (c >> 12));
        *p++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
        *p++ = uint8_t(0x80 | (c & 0x3F));
        break;
    case 4:
        *p++ = uint8_t(0xF0 | (c >> 18));
        *p++ = uint8_t(0x80 | ((c >> 12) & 0x3F));
        *p++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
        *p++ = uint8_t(0x80 | (c & 0x3F));
        break;
    default: break;
    }
    return p;
}

}  // namespace

// Sized in one pass, written in a second: the text stops at its first zero character. Out of
// memory the buffer holds the empty text (its terminator alone, which inline storage has
// room for).
bool CString::toUTF8(CByteBuffer& out) const
{
    int64_t size = 0;
    int n = 0;
    if (m_wide) {
        const uint32_t* d = data32();
        for (; n < m_length && d[n]; ++n) size += utf8Size(d[n]);
    } else {
        const uint8_t* d = data8();
        for (; n < m_length && d[n]; ++n) size += d[n] < 0x80 ? 1 : 2;
    }
    if (size + 1 > INT32_MAX || !out.resize(int(size + 1))) {
        out.clear();
        out.resize(1);
        out.data()[0] = 0;
        return false;
    }
    uint8_t* p = out.data();
    if (m_wide) {
        const uint32_t* d = data32();
        for (int i = 0; i < n; ++i) p = utf8Put(p, d[i]);
    } else if (size == n) {
        std::memcpy(p, m_data, size_t(n));
        p += n;
    } else {
        const uint8_t* d = data8();
        for (int i = 0; i < n; ++i) p = utf8Put(p, d[i]);
    }
    *p = 0;
    return true;
}

// The decoders leave the string empty when memory runs out.
bool CString::setUTF8(const void* bytes, int count)
{
    static constexpr uint8_t kNothing = 0;
    if (!bytes || count < 0) count = 0;
    const uint8_t* p = count ? static_cast<const uint8_t*>(bytes) : &kNothing;
    // Decoding empties this string first, so input inside its own storage is moved to a separate
    // buffer; the second call then finds no overlap.
    if (count && overlaps(p)) {
        CByteBuffer copy;
        if (!copy.assignBytes(p, count)) {
            clear();
            return false;
        }
        return setUTF8(copy.data(), count);
    }
    return decodeUTF8(p, p + count, count);  // a non-null end marks counted input
}

// Accepts only bytes that `toUTF8` writes back identically, which rules out what the decoder
// tolerates. C0 AF, for example, decodes to '/', comes back as the single byte 2F and gives false.
// An embedded zero or a cut sequence fails too. After such a mismatch the string keeps the decoded
// text; when copying or decoding runs out of memory it is empty.
bool CString::setUTF8Exactly(const void* bytes, int count)
{
    if (!bytes || count < 0) count = 0;
    CByteBuffer original;
    if (!original.assignBytes(bytes, count) || !setUTF8(original.data(), count)) {
        clear();
        return false;
    }
    CByteBuffer back;
    // `back` counts its terminator.
    return toUTF8(back) && back.length() == count + 1 &&
           (count == 0 || std::memcmp(back.data(), original.data(), size_t(count)) == 0);
}

bool CString::fromUTF8(const char* bytes)
{
    if (!bytes) bytes = "";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    if (*p && overlaps(p)) {
        const CString copy(bytes);
        if (copy.length() != clampCount(int64_t(std::strlen(bytes)))) {
            clear();
            return false;
        }
        return fromUTF8(copy.cstr());
    }
    return decodeUTF8(p, nullptr, 0);
}

// end null: the input is zero-terminated. Continuation bytes are not checked, overlong
// forms pass, stray bytes are skipped; a decoded zero or a sequence cut short ends the text.
// Surrogates and values beyond Unicode are skipped too: the encoder drops them, and text that
// changed between reading and writing back could merge two keys of a stored map.
bool CString::decodeUTF8(const uint8_t* p, const uint8_t* end, int reserve)
{
    makeEmpty(false);
    // The length serves as working room and is corrected at the end. For counted input one
    // character per byte is enough, as a character takes at least one byte; zero-terminated input
    // starts with none.
    if (!resize(reserve, false)) {
        makeEmpty(false);
        return false;
    }
    int reserved = reserve;
    int n = 0;
    bool failed = false;
    for (;;) {
        if (end ? p >= end : *p == 0) break;
        const uint32_t lead = *p++;
        uint32_t c;
        int extra;
        if (lead < 0x80) {
            c = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            extra = 3;
        } else {
            continue;
        }
        bool cut = false;
        for (int k = 0; k < extra; ++k) {
            if (end ? p >= end : *p == 0) {
                cut = true;
                break;
            }
            // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then
            // 0x20AC.
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (cut || c == 0) break;
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
        if (n >= reserved) {
            reserved = n + 32;
            failed = !resize(reserved, true);
        }
        // Only the `n` decoded characters are widened, which may leave room for no more than
        // those; the second `resize` restores the full reserve at four bytes a character.
        if (!failed && !m_wide && c >= 256) failed = !widen(n) || !resize(reserved, true);
        if (failed) break;
        if (m_wide)
            data32()[n] = c;
        else
            data8()[n] = uint8_t(c);
        ++n;
    }
    if (failed) {
        makeEmpty(false);
        return false;
    }
    // Cuts the reserve down to the decoded characters. It needs no memory, since `n` never exceeds
    // the reserve, so the result is not checked.
    resize(n, true);
    return true;
}

}  // namespace qel
