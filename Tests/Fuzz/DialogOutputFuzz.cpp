// Hands arbitrary bytes to the reader of a file chooser's answer, as zenity or kdialog (or a
// program of that name found first on PATH) prints it. Every path taken is absolute, holds no
// line break or NUL, and is a line of the answer (without the carriage return before its line
// feed) in exact UTF-8, in order; every such line is taken.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CStringArray.h"
#include "FuzzInstanceSupport.h"
#include "Platform/CDialogProgram.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    CByteBuffer output;
    output.appendBytes(data, int32_t(size));
    CStringArray paths;
    CDialogProgram::parseOutput(output, paths);

    // The lines that are paths, as the bytes give them: absolute, and exactly the UTF-8 of
    // what they decode to (no NUL, no invalid or overlong sequence).
    std::vector<CString> lines;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n') continue;
        size_t end = i;
        if (end > start && data[end - 1] == '\r') --end;
        if (end > start && data[start] == '/') {
            const std::string bytes(reinterpret_cast<const char*>(data) + start, end - start);
            CString line;
            line.setUTF8(bytes.data(), int(bytes.size()));
            CByteBuffer back;
            line.toUTF8(back);
            if (back.length() == int(bytes.size()) + 1 && std::memcmp(back.data(), bytes.data(), bytes.size()) == 0)
                lines.push_back(line);
        }
        start = i + 1;
    }
    if (paths.count() != int(lines.size())) fuzzsupport::fail("a path line lost or one invented");
    for (int i = 0; i < paths.count(); ++i) {
        const CString& p = paths[i];
        if (p.length() == 0 || p.charAt(0) != '/') fuzzsupport::fail("a path that is not absolute");
        for (int k = 0; k < p.length(); ++k)
            if (p.charAt(k) == '\n' || p.charAt(k) == 0) fuzzsupport::fail("a path with a line break or a NUL");
        if (lines[size_t(i)] != p) fuzzsupport::fail("a path that is not its line");
    }
    return 0;
}
