/*
 * Compiles an XML definition into a binary image: a string table followed by a token stream that
 * refers to strings by index. compileDefinition drives the steps: expat builds a node tree,
 * includes are replaced by the children they name, and the emitter walks the result, numbering
 * strings as it writes tokens. The table can only be laid out after that walk, although it comes
 * first in the output. Errors found while expanding or emitting are thrown as Failure values and
 * turned into "file:line: error:" text at the top, while the parser callbacks record theirs in a
 * shared state instead of throwing through expat.
 */
#include "DefCompiler.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace qeltools {

namespace {

using Node = SourceNode;

// A failure with the source line it belongs to.
struct Failure {
    // Stays 0 when the failure has no position, as when the parser cannot be created.
    unsigned long line = 0;
    std::string what;
    std::string file = {};  // empty: the document being compiled
};

// Takes the file from the node too, so an error inside an included source is reported against that
// source.
Failure at(const Node& node, std::string what) { return Failure{node.line, std::move(what), node.file}; }

// --- Parsing: expat builds the element tree; only whitespace may sit between elements. ---

struct ParseState {
    XML_Parser parser = nullptr;
    std::unique_ptr<Node> root;
    // The path from the document element to the innermost open one. These raw pointers stay valid
    // while child lists grow, because the nodes are held by unique_ptr.
    std::vector<Node*> open;
    bool failed = false;
    Failure failure;

    void fail(std::string what)
    {
        // The first failure wins; a later one must not overwrite its line and text.
        if (failed) return;
        failed = true;
        failure = {XML_GetCurrentLineNumber(parser), std::move(what)};
        // A stop that cannot be resumed. Expat may still deliver a callback after it, which is why
        // the handlers test `failed` themselves.
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** atts)
{
    auto* s = static_cast<ParseState*>(user);
    if (s->failed) return;
    // Tested before the push, so the document element counts as level one and exactly
    // kMaxDefinitionDepth levels are accepted.
    if (s->open.size() >= kMaxDefinitionDepth) {
        s->fail("elements nest deeper than " + std::to_string(kMaxDefinitionDepth) + " levels");
        return;
    }
    auto node = std::make_unique<Node>();
    node->tag = name;
    node->line = XML_GetCurrentLineNumber(s->parser);
    // Expat passes names and values alternating in one array that ends with a null pointer, hence
    // the step of two.
    for (int i = 0; atts[i]; i += 2) node->attrs.emplace_back(atts[i], atts[i + 1]);
    // Taken before the unique_ptr is moved into the tree, since `node` is empty afterwards.
    Node* raw = node.get();
    if (s->open.empty())
        s->root = std::move(node);
    else
        s->open.back()->children.push_back(std::move(node));
    s->open.push_back(raw);
}

void XMLCALL onEnd(void* user, const XML_Char*)
{
    auto* s = static_cast<ParseState*>(user);
    // After a failure onStart may have returned without pushing, so popping here could remove the
    // wrong element or empty the stack.
    if (!s->failed) s->open.pop_back();
}

void XMLCALL onText(void* user, const XML_Char* text, int length)
{
    auto* s = static_cast<ParseState*>(user);
    if (s->failed || s->open.empty()) return;
    // Expat may split one run of text over several calls; that does no harm, as each character is
    // judged on its own.
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            s->fail("text inside <" + s->open.back()->tag + "> is not allowed; values belong in attributes");
            return;
        }
    }
}

bool parse(std::string_view xml, std::unique_ptr<Node>& root, Failure& failure)
{
    ParseState s;
    s.parser = XML_ParserCreate(nullptr);
    if (!s.parser) {
        failure = {0, "out of memory creating the XML parser"};
        return false;
    }
    XML_SetUserData(s.parser, &s);
    XML_SetElementHandler(s.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(s.parser, onText);

    // Fed in pieces: expat takes an int length.
    constexpr size_t kPiece = size_t(1) << 30;
    bool ok = true;
    size_t done = 0;
    // The body runs at least once, so an empty source still gets a final call and expat can report
    // the missing element. A source of 1.5 GiB goes in as 1 GiB, not last, and then 0.5 GiB, last.
    do {
        const size_t n = std::min(kPiece, xml.size() - done);
        const bool last = done + n == xml.size();
        if (XML_Parse(s.parser, xml.data() + done, int(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        done += n;
    } while (done < xml.size());

    // Our own failure is looked at first: stopping the parser also makes XML_Parse fail, and
    // expat's text would then only say that parsing was aborted.
    if (s.failed) {
        failure = s.failure;
    } else if (!ok) {
        // Position and error code must be read before the parser is freed. Expat counts columns
        // from zero, so one is added.
        failure = {XML_GetCurrentLineNumber(s.parser),
                   std::string("XML: ") + XML_ErrorString(XML_GetErrorCode(s.parser)) + " (column " +
                       std::to_string(XML_GetCurrentColumnNumber(s.parser) + 1) + ")"};
    }
    XML_ParserFree(s.parser);
    if (s.failed || !ok) return false;
    root = std::move(s.root);
    return true;
}

// --- Emitting: strings get indices in order of first use while the tokens are written. ---

void putU8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); }
// Low byte first: 0x1234 is written as 34 12. Higher bits are dropped silently, so callers check
// their counts beforehand.
void putU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

class Emitter {
public:
    Emitter()
    {
        // Index 0 is reserved for the empty string, which is also what an element without a name
        // refers to.
        m_strings.emplace_back();
        m_index.emplace(std::string(), 0);
    }

    // Token stream of the whole document.
    std::vector<uint8_t> document(const Node& root)
    {
        if (root.tag == "template") throw at(root, "the document element cannot be a template");
        for (const auto& [name, value] : root.attrs)
            if (name == "name")
                throw at(root,
                              "the document element has no name of its own: it is loaded into an existing object");
        std::vector<uint8_t> out;
        putU32(out, 0);  // the root's type key: the loader never reads it
        // Nothing needs skipping: a name was refused above, and "base" has no special meaning on
        // the document element.
        objectElement(out, root, root.attrs, /*skipReserved=*/false);
        return out;
    }

    // Position in the vector is the index used in the tokens; the list is complete only once
    // document() has returned.
    const std::vector<std::string>& strings() const { return m_strings; }

private:
    uint32_t intern(const std::string& s, const Node& node)
    {
        auto it = m_index.find(s);
        if (it != m_index.end()) return it->second;
        // Only a new string can hit the limit; strings already in the pool still resolve when it
        // is full.
        if (m_strings.size() >= kMaxDefinitionStrings)
            throw at(node, "more than " + std::to_string(kMaxDefinitionStrings) +
                                    " distinct strings; string indices are 16-bit");
        const auto index = uint32_t(m_strings.size());
        m_strings.push_back(s);
        m_index.emplace(s, index);
        return index;
    }

    // Kind 0. `skipReserved` leaves out the attributes that name the element itself.
    void objectElement(std::vector<uint8_t>& out, const Node& node,
                       const std::vector<std::pair<std::string, std::string>>& attrs, bool skipReserved,
                       bool isTemplate = false)
    {
        // Collected first because the attribute count is written ahead of the pairs. With names
        // skipped, an element with name="a" and x="1" has a count of 1.
        std::vector<const std::pair<std::string, std::string>*> own;
        for (const auto& a : attrs) {
            if (skipReserved && (a.first == "name" || (isTemplate && a.first == "base"))) continue;
            own.push_back(&a);
        }
        // Both limits are checked before anything is written, since the 16-bit counts would
        // otherwise be cut without notice.
        if (own.size() > kMaxElementAttributes)
            throw at(node, "<" + node.tag + "> has " + std::to_string(own.size()) +
                                         " attributes; at most " + std::to_string(kMaxElementAttributes) +
                                         " fit");
        if (node.children.size() > kMaxElementChildren)
            throw at(node, "<" + node.tag + "> has " + std::to_string(node.children.size()) +
                                         " children; at most " + std::to_string(kMaxElementChildren) + " fit");
        // Layout: a kind byte, the attribute count and index pairs, the child count, then for each
        // child its tag index, its name index and its own element. The name travels in the
        // parent's part, which is why it is left out of the child's attributes.
        putU8(out, 0);
        putU16(out, uint32_t(own.size()));
        for (const auto* a : own) {
            putU16(out, intern(a->first, node));
            putU16(out, intern(a->second, node));
        }
        putU16(out, uint32_t(node.children.size()));
        for (const auto& child : node.children) {
            const std::string* name = child->attr("name");
            putU16(out, intern(child->tag, *child));
            putU16(out, intern(name ? *name : std::string(), *child));
            if (child->tag == "template")
                templateElement(out, *child);
            else
                objectElement(out, *child, child->attrs, /*skipReserved=*/true);
        }
    }

    void templateElement(std::vector<uint8_t>& out, const Node& node)
    {
        const std::string* name = node.attr("name");
        if (!name || name->empty()) throw at(node, "<template> needs a name (attribute 'name')");
        const std::string* base = node.attr("base");
        if (!base || base->empty())
            throw at(node, "template '" + *name + "' needs a base type key (attribute 'base')");
        const uint32_t key = intern(*base, node);
        // Built apart because its size is written before it. The body starts with a 32-bit type
        // key followed by an object element, the same shape as a whole document. A template with
        // no further attributes or children has a body of 4 + 1 + 2 + 2 = 9 bytes, after a 7-byte
        // header.
        std::vector<uint8_t> body;
        putU32(body, key);
        objectElement(body, node, node.attrs, /*skipReserved=*/true, /*isTemplate=*/true);
        if (body.size() > UINT32_MAX) throw at(node, "template '" + *name + "' is larger than 4 GB");
        putU8(out, 1);
        putU16(out, key);
        putU32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }

    // m_strings maps index to string and m_index string to index; intern() extends both together.
    std::vector<std::string> m_strings;
    std::map<std::string, uint32_t> m_index;
};

// Counts what the emitter writes: the same attributes (without the element's own name, and
// a template's base) and children.
void countTree(const Node& node, size_t depth, bool isDocument, DefinitionStats& stats)
{
    size_t own = 0;
    for (const auto& [name, value] : node.attrs) {
        // Has to match the filter in Emitter::objectElement, or the figures stop describing the
        // output.
        if (!isDocument && (name == "name" || (node.tag == "template" && name == "base"))) continue;
        ++own;
        if (value.empty() || value == "false") ++stats.unsetAttributes;
    }
    stats.attributes += own;
    stats.maxAttributes = std::max(stats.maxAttributes, own);
    stats.maxChildren = std::max(stats.maxChildren, node.children.size());
    // The document element is depth 0 and is not counted in `elements`; its direct children are
    // depth 1.
    stats.depth = std::max(stats.depth, depth);
    for (const auto& child : node.children) {
        ++stats.elements;
        if (child->tag == "template") ++stats.templates;
        countTree(*child, depth + 1, false, stats);
    }
}

// --- Includes: <include file="..."/> stands for the children of another source's document
// element, so a large definition can be kept in files of a readable size. ---

bool readText(const std::string& path, std::string& text);

void markFile(Node& node, const std::string& file)
{
    node.file = file;
    for (auto& child : node.children) markFile(*child, file);
}

// Replaces every include below `parent` by what it names; `chain` holds the files being
// expanded, outermost first, so a file that includes itself is refused.
void expandIncludes(Node& parent, const std::filesystem::path& dir, std::vector<std::string>& chain,
                    std::vector<std::string>& included)
{
    // The list is rebuilt rather than edited, as one include may turn into no children or many.
    // With b.xml holding B1 and B2, the children A, include b.xml, C become A, B1, B2, C.
    std::vector<std::unique_ptr<Node>> children;
    for (auto& child : parent.children) {
        if (child->tag != "include") {
            expandIncludes(*child, dir, chain, included);
            children.push_back(std::move(child));
            continue;
        }
        const std::string* file = child->attr("file");
        // Exactly one attribute is allowed, so even a name on an include is refused rather than
        // silently lost.
        if (!file || file->empty() || child->attrs.size() != 1)
            throw at(*child, "<include> takes one attribute, 'file': the source to include");
        if (!child->children.empty()) throw at(*child, "<include> has no children");
        // Relative to the directory of the source that holds the include, not to the main
        // document. Normalising makes "x/../b.xml" and "b.xml" compare equal in the chain.
        const std::filesystem::path path = (dir / *file).lexically_normal();
        const std::string name = path.string();
        // Only files still being expanded are refused; the same file may be included twice side by
        // side.
        if (std::find(chain.begin(), chain.end(), name) != chain.end())
            throw at(*child, "'" + name + "' includes itself");
        std::string text;
        if (!readText(name, text)) throw at(*child, "cannot read the included source '" + name + "'");
        std::unique_ptr<Node> document;
        Failure failure;
        if (!parse(text, document, failure)) {
            // parse() does not know which file it reads; left empty, the error would be blamed on
            // the main document.
            failure.file = name;
            throw failure;
        }
        // Must come before the nested expansion below: sources included from this one then get
        // their own name, which a later marking would overwrite.
        markFile(*document, name);
        if (!document->attrs.empty())
            throw at(*document, "an included document element has no attributes: its children are put in place");
        // Noted before its own includes are expanded, so an outer file precedes those it pulls in.
        // A file included twice is listed twice.
        included.push_back(name);
        chain.push_back(name);
        expandIncludes(*document, path.parent_path(), chain, included);
        chain.pop_back();
        // The nested includes are already resolved at this point, so what moves up contains no
        // include elements.
        for (auto& grandchild : document->children) children.push_back(std::move(grandchild));
    }
    parent.children = std::move(children);
}

}  // namespace

const std::string* SourceNode::attr(const char* name) const
{
    for (const auto& [n, v] : attrs)
        if (n == name) return &v;
    // Null means the attribute is absent, which callers can tell from one that is present but
    // empty. A returned pointer refers into this node's attributes.
    return nullptr;
}

// Only parses: include elements are still in the returned tree, and `error` is written only on
// failure.
std::unique_ptr<SourceNode> parseSource(std::string_view xml, const std::string& fileName, std::string& error)
{
    std::unique_ptr<Node> root;
    Failure failure;
    if (parse(xml, root, failure)) return root;
    error = fileName + ":" + std::to_string(failure.line) + ": error: " + failure.what;
    return nullptr;
}

bool readSourceFile(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": error: cannot open the source";
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file is not an error here: it sets a failure state on `content`, not on `in`, and
    // yields an empty text.
    if (in.bad()) {
        error = path + ": error: cannot read the source";
        return false;
    }
    text = content.str();
    return true;
}

namespace {
// The message is dropped because expandIncludes reports the failure at the line of the include
// instead.
bool readText(const std::string& path, std::string& text)
{
    std::string error;
    return readSourceFile(path, text, error);
}
}  // namespace

bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& data, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // Closing flushes the buffer, so the single test below covers opening, writing and flushing
    // alike.
    out.close();
    if (out) return true;
    // Removes what was written so far, so that a failed run does not leave a truncated output
    // behind.
    std::remove(path.c_str());
    error = path + ": error: cannot write the output";
    return false;
}

std::string formatStats(const std::string& name, const DefinitionStats& s)
{
    return name + ": " + std::to_string(s.bytes) + " bytes, " + std::to_string(s.strings) + " of " +
           std::to_string(kMaxDefinitionStrings) + " strings, " + std::to_string(s.elements) + " elements, " +
           std::to_string(s.templates) + (s.templates == 1 ? " template, " : " templates, ") +
           std::to_string(s.attributes) + " attribute entries (" + std::to_string(s.unsetAttributes) +
           " false or empty), nesting " + std::to_string(s.depth) + ", at most " + std::to_string(s.maxAttributes) +
           " attributes and " + std::to_string(s.maxChildren) + " children of " + std::to_string(kMaxElementChildren) +
           " per element";
}

bool compileDefinition(std::string_view xml, const std::string& fileName, std::vector<uint8_t>& out,
                       std::string& error, DefinitionStats* stats, std::vector<std::string>* included)
{
    // A failure without a file belongs to the document being compiled. Returning false lets
    // callers report and leave in one statement.
    auto fail = [&](const Failure& f) {
        error = (f.file.empty() ? fileName : f.file) + ":" + std::to_string(f.line) + ": error: " + f.what;
        return false;
    };

    std::unique_ptr<Node> root = parseSource(xml, fileName, error);
    if (!root) return false;

    Emitter emitter;
    std::vector<uint8_t> tokens;
    std::vector<std::string> sources;
    try {
        // The chain starts with the main document, normalised as includes are, so an included file
        // that names it is refused: "defs/main.xml" matches "main.xml" included from "defs".
        std::vector<std::string> chain{std::filesystem::path(fileName).lexically_normal().string()};
        expandIncludes(*root, std::filesystem::path(fileName).parent_path(), chain, sources);
        // Has to follow the expansion, because the emitter would write an include as an ordinary
        // element.
        tokens = emitter.document(*root);
    } catch (const Failure& f) {
        return fail(f);
    }

    // The pool holds every string once, in byte order, packed; offsets count from byte 8.
    const auto& strings = emitter.strings();
    const size_t n = strings.size();
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return strings[a] < strings[b]; });
    // Offsets are stored by string index but handed out in sorted order. For the strings "", "b",
    // "a" the offset array takes 12 bytes, the sorted order is "", "a", "b", the offsets become
    // 12, 15, 13 and the table ends at 17.
    std::vector<uint32_t> offsets(n);
    size_t at = 4 * n;
    for (uint32_t i : order) {
        offsets[i] = uint32_t(at);
        at += strings[i].size() + 1;
    }
    const size_t tableLength = at;
    // Offsets above were narrowed to 32 bits before this test; if any was cut, the total is too
    // large as well and nothing is written.
    if (tableLength > UINT32_MAX) return fail({root->line, "the string table is larger than 4 GB"});

    std::vector<uint8_t> data;
    data.reserve(8 + tableLength + tokens.size());
    putU32(data, uint32_t(n));
    putU32(data, uint32_t(tableLength));
    for (uint32_t offset : offsets) putU32(data, offset);
    // The extra byte copies the terminating zero, and the order must be the one the offsets were
    // computed in.
    for (uint32_t i : order) data.insert(data.end(), strings[i].c_str(), strings[i].c_str() + strings[i].size() + 1);
    data.insert(data.end(), tokens.begin(), tokens.end());
    if (stats) {
        *stats = DefinitionStats{};
        // Runs on the expanded tree, so included content is counted and the include elements are
        // not.
        countTree(*root, 0, true, *stats);
        stats->bytes = data.size();
        stats->strings = n;
    }
    // `out`, `stats` and `included` are filled only on success; the last two may be null.
    out = std::move(data);
    if (included) *included = std::move(sources);
    return true;
}

}  // namespace qeltools
