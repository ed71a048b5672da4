// Writes compiled definition data from a tree described in the test, with the string
// numbering of the embedded data: index 0 the empty string, then the strings in order of
// first use in a depth-first walk, the pool sorted in byte order and packed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qeltest {

struct DefNode {
    std::string tag;   // type key of a child; "template" for a template
    std::string name;  // name of a child
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<DefNode> children;
    std::string baseKey;  // set for a template: attrs and children are the template's

    static DefNode object(std::string tag, std::string name, std::vector<std::pair<std::string, std::string>> attrs = {},
                          std::vector<DefNode> children = {})
    {
        return DefNode{std::move(tag), std::move(name), std::move(attrs), std::move(children), {}};
    }
    static DefNode templ(std::string name, std::string baseKey, std::vector<std::pair<std::string, std::string>> attrs = {},
                         std::vector<DefNode> children = {})
    {
        return DefNode{"template", std::move(name), std::move(attrs), std::move(children), std::move(baseKey)};
    }
    bool isTemplate() const { return !baseKey.empty(); }
};

class DefinitionWriter {
public:
    // The whole definition; the root's tag and name are not written.
    static std::vector<uint8_t> compile(const DefNode& root)
    {
        DefinitionWriter w;
        w.index("");
        w.number(root);
        std::vector<std::string> pool;
        for (auto& [text, i] : w.m_index) pool.push_back(text);  // std::map: byte order
        std::map<std::string, uint32_t> offsets;
        const uint32_t n = uint32_t(w.m_index.size());
        uint32_t at = 4 * n;
        std::vector<uint8_t> poolBytes;
        for (const std::string& s : pool) {
            offsets[s] = at;
            poolBytes.insert(poolBytes.end(), s.begin(), s.end());
            poolBytes.push_back(0);
            at += uint32_t(s.size() + 1);
        }
        std::vector<uint8_t> out;
        put32(out, n);
        put32(out, at);
        std::vector<uint32_t> byIndex(n);
        for (auto& [text, i] : w.m_index) byIndex[i] = offsets[text];
        for (uint32_t off : byIndex) put32(out, off);
        out.insert(out.end(), poolBytes.begin(), poolBytes.end());
        put32(out, 0);  // the root's key
        w.element(out, root);
        return out;
    }

    static void put16(std::vector<uint8_t>& out, uint32_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    static void put32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }

private:
    uint32_t index(const std::string& s)
    {
        auto it = m_index.find(s);
        if (it != m_index.end()) return it->second;
        const uint32_t i = uint32_t(m_index.size());
        m_index[s] = i;
        return i;
    }
    void number(const DefNode& node)
    {
        if (node.isTemplate()) index(node.baseKey);
        for (auto& [k, v] : node.attrs) {
            index(k);
            index(v);
        }
        for (const DefNode& c : node.children) {
            index(c.tag);
            index(c.name);
            number(c);
        }
    }
    void objectElement(std::vector<uint8_t>& out, const DefNode& node)
    {
        out.push_back(0);
        put16(out, uint32_t(node.attrs.size()));
        for (auto& [k, v] : node.attrs) {
            put16(out, index(k));
            put16(out, index(v));
        }
        put16(out, uint32_t(node.children.size()));
        for (const DefNode& c : node.children) {
            put16(out, index(c.tag));
            put16(out, index(c.name));
            element(out, c);
        }
    }
    void element(std::vector<uint8_t>& out, const DefNode& node)
    {
        if (!node.isTemplate()) {
            objectElement(out, node);
            return;
        }
        std::vector<uint8_t> body;
        put32(body, index(node.baseKey));
        objectElement(body, node);
        out.push_back(1);
        put16(out, index(node.baseKey));
        put32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }

    std::map<std::string, uint32_t> m_index;
};

// "<path>( <line> )" followed by " // <name>", or by nothing when the name is empty.
inline bool isLocationLine(const std::string& line, const std::string& path, const std::string& name)
{
    const std::string head = path + "( ";
    if (line.compare(0, head.size(), head) != 0) return false;
    size_t pos = head.size();
    const size_t digits = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
    if (pos == digits || line.compare(pos, 2, " )") != 0) return false;
    return line.substr(pos + 2) == (name.empty() ? std::string() : " // " + name);
}

// `loadXMLData "<name>" init time: S.SSSS s @ S.SSSS s`, then " // <owner>" when given.
inline bool isLoadTimeLine(const std::string& line, const std::string& name, const std::string& owner)
{
    const std::string head = "loadXMLData \"" + name + "\" init time: ";
    if (line.compare(0, head.size(), head) != 0) return false;
    size_t pos = head.size();
    auto seconds = [&]() {
        const size_t start = pos;
        while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
        if (pos == start || pos >= line.size() || line[pos] != '.') return false;
        ++pos;
        for (int i = 0; i < 4; ++i, ++pos)
            if (pos >= line.size() || line[pos] < '0' || line[pos] > '9') return false;
        return line.compare(pos, 2, " s") == 0 && (pos += 2, true);
    };
    if (!seconds() || line.compare(pos, 3, " @ ") != 0) return false;
    pos += 3;
    if (!seconds()) return false;
    return line.substr(pos) == (owner.empty() ? std::string() : " // " + owner);
}

}  // namespace qeltest
