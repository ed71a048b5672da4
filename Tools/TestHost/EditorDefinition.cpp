#include "EditorDefinition.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "../../Tests/Tools/DefinitionDecoder.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"

namespace host {

bool editorDeclaresViews()
{
    qel::CResourceReader::registerTable(qel::embeddedResourceTable);
    const uint8_t* data = nullptr;
    int32_t size = 0;
    const bool found = qel::CResourceReader::findResource(qel::CString("UserInterface.xml"), &data, &size);
    std::vector<uint8_t> bytes;
    if (found) bytes.assign(data, data + size);
    qel::CResourceReader::clearResources();
    if (!found) return false;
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

}  // namespace host
