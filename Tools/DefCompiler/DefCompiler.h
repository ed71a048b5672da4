// Build-time compiler of definition sources (XML) into the compiled definition data that
// the runtime loads: a string table and a token stream of elements and templates.
// Host tool code; one call compiles one document, calls are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qeltools {

// The element tree of a source, as the build-time compilers read it.
struct SourceNode {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attrs;  // document order
    std::vector<std::unique_ptr<SourceNode>> children;
    unsigned long line = 0;
    std::string file;  // the included source it comes from; empty for the document itself

    // Null when the element has no such attribute.
    const std::string* attr(const char* name) const;
};

// Parses a source: elements and attributes only, text other than whitespace is refused,
// nesting is limited to kMaxDefinitionDepth. Null on failure, with `error` set to
// "<fileName>:<line>: error: <what>".
std::unique_ptr<SourceNode> parseSource(std::string_view xml, const std::string& fileName, std::string& error);

// Limits of the compiled format: string indices, attribute and child counts are 16-bit.
constexpr size_t kMaxDefinitionStrings = 65536;
constexpr size_t kMaxElementAttributes = 65535;
constexpr size_t kMaxElementChildren = 65535;
// Not a format limit: keeps both this compiler and the runtime's recursive reader well
// inside their stacks.
constexpr size_t kMaxDefinitionDepth = 256;

// Source form. The document element stands for the object the definition is loaded
// into: its tag is free, its attributes are that object's. Every other element is a
// child object: its tag is the type key, the attribute "name" its name, every other
// attribute (in document order) one of its attributes. The element
//   <template name="N" base="KEY" a="..."> children </template>
// declares the run-time template N whose objects get the type key KEY and the template's
// attributes and children. Text content is rejected: values live in attributes.
//   <include file="path"/>
// stands for the children of another source's document element (its tag is free, it has no
// attributes); the path is relative to the including file, includes nest, a file cannot
// include itself. `included` receives every file read that way, for the build's dependencies.
//
// On success `out` holds the compiled data and the result is true. On failure `error`
// holds "<fileName>:<line>: error: <what>" and `out` is untouched. The same input always
// gives the same bytes.
// What one compiled definition holds, for the build's report against the format limits.
struct DefinitionStats {
    size_t bytes = 0;            // compiled size
    size_t strings = 0;          // distinct strings, the empty one included
    size_t elements = 0;         // objects and templates below the document element
    size_t templates = 0;
    size_t attributes = 0;       // attribute entries, the document element's included
    size_t unsetAttributes = 0;  // of those, valued "false" or empty: compiled, never set
    size_t maxAttributes = 0;    // most attribute entries of one element
    size_t maxChildren = 0;      // most children of one element
    size_t depth = 0;            // deepest nesting below the document element
};

// Files of the build-time tools. A failed write removes the output, so no stale data gets
// embedded. On failure `error` holds "<path>: error: <what>".
bool readSourceFile(const std::string& path, std::string& text, std::string& error);
bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& data, std::string& error);

// One line: "<name>: <n> bytes, <n> of 65536 strings, ...".
std::string formatStats(const std::string& name, const DefinitionStats& stats);

bool compileDefinition(std::string_view xml, const std::string& fileName, std::vector<uint8_t>& out,
                       std::string& error, DefinitionStats* stats = nullptr,
                       std::vector<std::string>* included = nullptr);

}  // namespace qeltools
