// qel_presetc <source.xml> <compiled shared definition> <output>: builds one preset block
// for embedding from its source, reading values through the declarations of the compiled
// shared definition. A failure prints "file:line: error: ..." and removes the output, so no
// stale data gets embedded.
#include "../ToolUsage.h"
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/AudioParamClasses.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CApplication.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassInfo.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Core/CObjectTemplate.h"
#include "Core/CString.h"
#include "DefCompiler.h"
#include "PaletteBuilder.h"
#include "PresetCompiler.h"

namespace {

// State names from bank lists are what these sources produce; the tool needs none of them,
// so every list reads as an empty one and no source depends on another's output.
void emptyBankList(bool, const qel::CString&, qel::CByteBuffer& out)
{
    const int32_t count = 0;
    out.assignBytes(&count, 4);
}

// The shared tree of the compiled definition, built the way the application builds it.
bool loadShared(const std::string& path, std::string& error)
{
    // The colour defaults are made by the editor's own palette classes.
    qel::CError* bound = qel::bindAudioParamClasses();
    if (!bound) bound = qeltools::PaletteBuilder::bindClasses();
    if (qel::CError* e = bound) {
        error = qeltools::errorMessage(e);
        return false;
    }
    qel::CAudioParamInfo::setBankListLoader(&emptyBankList);
    qel::CClassInfo::registerDefault(qel::CClassInfo::objectClassInfo());
    qel::CObjectTemplate::installBuilder();
    for (int number = 1; number <= qel::CCreatorTables::kTableCount; ++number)
        if (qel::CError* e = qel::CCreatorTables::registerTable(number)) {
            error = qeltools::errorMessage(e);
            return false;
        }
    qel::CString name;
    name.setUTF8(path.data(), int(path.size()));
    if (qel::CError* e = qel::CApplication::initSharedObject(name)) {
        error = path + ": error: " + qeltools::errorMessage(e);
        return false;
    }
    return true;
}

void unload()
{
    qel::CApplication::releaseSharedObject();
    qel::CClassInfo::releaseTypeRegistry();
}

}  // namespace

int main(int argc, char** argv)
{
    const bool help = qeltools::isHelpRequest(argc, argv);
    if (help || argc != 4) {
        std::fprintf(help ? stdout : stderr, "usage: %s <source.xml> <compiled shared definition> <output>\n", argv[0]);
        return help ? 0 : 2;
    }
    const std::string source = argv[1], shared = argv[2], output = argv[3];
    std::remove(output.c_str());

    std::string text, error;
    std::vector<uint8_t> data;
    bool ok = qeltools::readSourceFile(source, text, error) && loadShared(shared, error) &&
              qeltools::compilePresets(text, source, data, error);
    unload();
    ok = ok && qeltools::writeOutputFile(output, data, error);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
