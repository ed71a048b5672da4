// Test-side reader of compiled definition data, written from the format alone: decodes the
// string table and the element tree with every bound checked, and checks the rules the
// compiler promises about the table (packed, sorted, distinct, numbered by first use).
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qeltest {

// Turns compiled bytes into plain structs that tests can query, and separately judges the string
// table those bytes carry. decode reads a count and a length, then the string table, and only then
// walks the element tree recursively, because the names in the tree are indices into that table.
// One position, passed by reference, runs through the walk and must finish exactly at the end of
// the data. On the way str logs each index it reads, and checkTable later replays that log, so it
// needs the same bytes and the definition decoded from them.
struct DecodedElement;

struct DecodedChild {
    std::string tag, name;
    std::vector<DecodedElement> element;  // exactly one; a vector because the type is incomplete here
};

struct DecodedElement {
    bool isTemplate = false;
    std::string baseKey;  // templates only
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<DecodedChild> children;

    // Children keep the order of the data, so among equal names the first one wins. The pointer
    // aims into this element's own vector and is valid only while that vector lives unchanged.
    const DecodedChild* child(const std::string& name) const
    {
        for (const auto& c : children)
            if (c.name == name) return &c;
        return nullptr;
    }
    const std::string* attr(const std::string& name) const
    {
        for (const auto& a : attrs)
            if (a.first == name) return &a.second;
        return nullptr;
    }
};

struct DecodedDefinition {
    std::vector<std::string> strings;
    // Bytes of the offset array and the character pool together, without the 8 bytes in front of
    // them.
    uint32_t tableLength = 0;
    std::vector<uint32_t> useOrder;  // every string index in token order
    DecodedElement root;
};

class DefinitionDecoder {
public:
    // Throws std::runtime_error on anything out of bounds, on trailing bytes and when a
    // template's length does not match its body.
    static DecodedDefinition decode(const std::vector<uint8_t>& data)
    {
        DefinitionDecoder d(data);
        DecodedDefinition out;
        const uint32_t n = d.u32(0), t = d.u32(4);
        // Widened to 64 bits because a t near 2^32 would wrap and pass. Once n * 4 <= t holds, the
        // 32-bit products 4 * i and 4 * n below cannot overflow.
        if (uint64_t(8) + t > data.size() || uint64_t(n) * 4 > t) throw std::runtime_error("table out of bounds");
        out.tableLength = t;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t off = d.u32(8 + 4 * i);
            // Offsets count from byte 8, where the offset array starts, so no string can begin
            // before 4 * n. With n = 3 and t = 17, offsets 12 to 16 are accepted.
            if (off < 4 * n || off >= t) throw std::runtime_error("offset outside the pool");
            const size_t start = 8 + off;
            size_t end = start;
            while (end < 8 + t && data[end]) ++end;
            if (end == 8 + t) throw std::runtime_error("unterminated string");
            out.strings.emplace_back(reinterpret_cast<const char*>(data.data()) + start, end - start);
        }
        // str() works through these two pointers, so they must be set before the first element is
        // read.
        d.m_strings = &out.strings;
        d.m_use = &out.useOrder;
        size_t at = 8 + t;
        d.u32At(at);  // root key, never read by the loader
        out.root = d.element(at);
        if (at != data.size()) throw std::runtime_error("trailing bytes after the root element");
        return out;
    }

    // The compiler's own promises about the string table; returns what is wrong, or "".
    static std::string checkTable(const std::vector<uint8_t>& data, const DecodedDefinition& def)
    {
        const auto& s = def.strings;
        if (s.empty() || !s[0].empty()) return "string 0 is not the empty string";
        size_t pool = 0;
        for (const auto& str : s) pool += str.size() + 1;
        if (def.tableLength != 4 * s.size() + pool) return "table length is not 4N + pool size";
        // Offsets in byte order of the strings, packed without gaps from 4N.
        std::vector<std::pair<std::string, uint32_t>> byOffset;
        DefinitionDecoder d(data);
        for (size_t i = 0; i < s.size(); ++i) byOffset.emplace_back(s[i], d.u32(8 + 4 * i));
        std::sort(byOffset.begin(), byOffset.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        // For the strings "", "b", "a" in index order, 4N is 12 and the pool takes 1 + 2 + 2
        // bytes: "" must sit at 12, "a" at 13 and "b" at 15, giving a table length of 17.
        uint32_t expect = uint32_t(4 * s.size());
        for (size_t i = 0; i < byOffset.size(); ++i) {
            if (byOffset[i].second != expect) return "pool not packed";
            expect += uint32_t(byOffset[i].first.size() + 1);
            // std::string compares characters as unsigned bytes, and the strict less-than rejects
            // duplicates along with wrong order.
            if (i && !(byOffset[i - 1].first < byOffset[i].first)) return "pool not sorted or not distinct";
        }
        // Indices 1.. numbered by first use in token order.
        std::vector<bool> seen(s.size());
        seen[0] = true;
        uint32_t next = 1;
        // The order 1, 0, 2, 1, 3 passes, while 1, 3 stops with string 3 used before string 2. The
        // index needs no check here because str() refused those past the table.
        for (uint32_t idx : def.useOrder) {
            if (seen[idx]) continue;
            if (idx != next) return "string " + std::to_string(idx) + " used before string " + std::to_string(next);
            seen[idx] = true;
            ++next;
        }
        if (next != s.size()) return "a string is never used";
        return "";
    }

private:
    explicit DefinitionDecoder(const std::vector<uint8_t>& data) : m_data(data) {}

    uint32_t u32(size_t at) const
    {
        if (at + 4 > m_data.size()) throw std::runtime_error("read past the end");
        return uint32_t(m_data[at]) | uint32_t(m_data[at + 1]) << 8 | uint32_t(m_data[at + 2]) << 16 |
               uint32_t(m_data[at + 3]) << 24;
    }
    uint32_t u32At(size_t& at) const
    {
        const uint32_t v = u32(at);
        at += 4;
        return v;
    }
    uint32_t u16At(size_t& at) const
    {
        if (at + 2 > m_data.size()) throw std::runtime_error("read past the end");
        const uint32_t v = uint32_t(m_data[at]) | uint32_t(m_data[at + 1]) << 8;
        at += 2;
        return v;
    }
    uint8_t u8At(size_t& at) const
    {
        if (at >= m_data.size()) throw std::runtime_error("read past the end");
        return m_data[at++];
    }
    const std::string& str(size_t& at) const
    {
        const uint32_t i = u16At(at);
        if (i >= m_strings->size()) throw std::runtime_error("string index out of range");
        m_use->push_back(i);
        return (*m_strings)[i];
    }

    DecodedElement element(size_t& at) const
    {
        DecodedElement e;
        if (u8At(at) != 0) {
            e.isTemplate = true;
            const size_t keyAt = at;
            e.baseKey = str(at);
            const uint32_t length = u32At(at);
            // The length counts from just behind its own field and includes the 4-byte body key:
            // an empty body takes 1 + 2 + 2 bytes, so its template has length 9.
            const size_t end = at + length;
            size_t bodyKey = at;
            // The key appears twice, as a 16-bit index before the length and as a 32-bit one after
            // it. Both are peeked at without logging, so useOrder holds the key once, from str()
            // above.
            if (u16Value(keyAt) != u32(bodyKey)) throw std::runtime_error("body key differs from the base key");
            at += 4;
            DecodedElement body = element(at);
            if (body.isTemplate) throw std::runtime_error("template body is not an object element");
            if (at != end) throw std::runtime_error("template length does not match its body");
            // The body is folded into the template element, so callers query both kinds of element
            // alike.
            e.attrs = std::move(body.attrs);
            e.children = std::move(body.children);
            return e;
        }
        const uint32_t a = u16At(at);
        for (uint32_t i = 0; i < a; ++i) {
            // Read into a local first: both reads move the position, and C++ does not fix the
            // order in which arguments of one call are evaluated.
            std::string name = str(at);
            e.attrs.emplace_back(std::move(name), str(at));
        }
        const uint32_t c = u16At(at);
        for (uint32_t i = 0; i < c; ++i) {
            DecodedChild child;
            child.tag = str(at);
            child.name = str(at);
            child.element.push_back(element(at));
            e.children.push_back(std::move(child));
        }
        return e;
    }
    uint32_t u16Value(size_t at) const
    {
        size_t p = at;
        return u16At(p);
    }

    // Held by reference, so the bytes must outlive the decoder.
    const std::vector<uint8_t>& m_data;
    const std::vector<std::string>* m_strings = nullptr;
    std::vector<uint32_t>* m_use = nullptr;
};

}  // namespace qeltest
