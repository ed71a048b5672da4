// Build-time compiler of preset sources (XML) into the compressed blocks the plug-in embeds:
// a bank ("abnk", the factory bank), a bank list ("alst", application-data defaults), a
// stream string ("dstr") or colour data of the editor's palette ("adat"). Values are read
// through the parameter declarations of the shared tree, which the caller has loaded. Host
// tool code, one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {
class CError;
}

namespace qeltools {

// The first line of an error, which is freed: the tool's messages quote it.
std::string errorMessage(qel::CError* e);

// Source form (values are "def-values" texts in the declaration's display units):
//   <presets block="abnk|alst" registry="<hierarchy>" process="<full process name>"
//            def-name-remap="plugin=audio" id="<preset id>" [name-param="<key>"]
//            [with-global="true"] [exclude="<key prefix> ..."]>
//     <bank name="..."> <preset name="..."> <value param="<key>" values="..."/> </preset> </bank>
//   </presets>
//   <presets block="dstr" value="<text>"/>
//   <presets block="adat" content="palette|palette-cache" palette="<editor definition source>"/>
// With palette="<editor definition source>" (relative to the source file) and
// palette-param="<key>" on an abnk/alst source, a preset's <color name="..." tone="..."
// brightness="..." contrast="..." opacity="..."/> elements set colours of the editor's palette
// (built from its defaults for every preset) and the member <key> holds the resulting
// palette value; "adat" sources give that value of the defaults or the cache of the colour
// records built from them.
// Every preset holds every member of the registry: the parameters the process and its child
// processes declare below the hierarchy that are storable or persistent (or, with
// with-global, global), except those under an excluded prefix; values a preset does not give
// are the declared defaults, and the name parameter takes the preset's visible name up to
// its first ';'. Presets are named "<id>:<name>".
//
// On success `out` holds the whole compressed block, as an item file or a resource holds
// it; on failure `error` holds "<fileName>:<line>: error: <what>" and `out` is untouched.
// The same source and shared tree always give the same bytes.
bool compilePresets(std::string_view xml, const std::string& fileName, std::vector<uint8_t>& out, std::string& error);

}  // namespace qeltools
