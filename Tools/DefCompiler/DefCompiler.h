// Build-time compiler of definition sources (XML) into the compiled definition data that
// the runtime loads: a string table and a token stream of elements and templates.
// Host tool code; one call compiles one document, calls are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qeltools {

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
//
// On success `out` holds the compiled data and the result is true. On failure `error`
// holds "<fileName>:<line>: error: <what>" and `out` is untouched. The same input always
// gives the same bytes.
bool compileDefinition(std::string_view xml, const std::string& fileName, std::vector<uint8_t>& out,
                       std::string& error);

}  // namespace qeltools
