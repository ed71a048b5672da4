#include "EditorDefinition.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "../../Tests/Tools/DefinitionDecoder.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"

namespace host {

namespace {

// The compiled editor definition embedded in the host's copy of the plug-in's code. The
// resources are registered for the look only when no one has them registered: the code may be
// running in this process (the walk through the editor's windows).
std::vector<uint8_t> editorDefinition()
{
    const uint8_t* data = nullptr;
    int32_t size = 0;
    const qel::CString name("UserInterface.xml");
    const bool registered = qel::CResourceReader::findResource(name, &data, &size);
    if (!registered) qel::CResourceReader::registerTable(qel::embeddedResourceTable);
    const bool found = registered || qel::CResourceReader::findResource(name, &data, &size);
    std::vector<uint8_t> bytes;
    if (found) bytes.assign(data, data + size);
    if (!registered) qel::CResourceReader::clearResources();
    return bytes;
}

}  // namespace

bool editorDeclaresViews()
{
    const std::vector<uint8_t> bytes = editorDefinition();
    if (bytes.empty()) return false;
    try {
        const qeltest::DecodedDefinition def = qeltest::DefinitionDecoder::decode(bytes);
        const qeltest::DecodedChild* ui = def.root.child("ui");
        const qeltest::DecodedChild* main = ui ? ui->element[0].child("main-window") : nullptr;
        if (!main) return false;
        for (const qeltest::DecodedChild& c : main->element[0].children)
            if (c.name != "window-renderer") return true;
    } catch (const std::runtime_error& e) {
        std::printf("  the editor's definition cannot be read: %s\n", e.what());
    }
    return false;
}

std::vector<std::string> editorWindowTemplates()
{
    std::vector<std::string> out;
    const std::vector<uint8_t> bytes = editorDefinition();
    if (bytes.empty()) return out;
    try {
        const qeltest::DecodedDefinition def = qeltest::DefinitionDecoder::decode(bytes);
        for (const qeltest::DecodedChild& c : def.root.children) {
            const qeltest::DecodedElement& e = c.element[0];
            const std::string* root = e.attr("is-root-view");
            if (e.isTemplate && root && *root == "true") out.push_back(c.name);
        }
    } catch (const std::runtime_error& e) {
        std::printf("  the editor's definition cannot be read: %s\n", e.what());
    }
    return out;
}

}  // namespace host
