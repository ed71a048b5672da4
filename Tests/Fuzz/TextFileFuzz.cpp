// Reads arbitrary files as the text readers meet them: line by line in each of the four
// encodings with small and odd buffer sizes (every line read must consume input, the last
// one ends the file), as a CSV table (which is then sorted and written out), and through
// the tokenizer (characters, identifiers, strings, comments and escapes). The first byte
// picks the encoding (bits 0-1), the buffer (bits 2-4), the tokenizer's comment mode and
// what it parses (bits 5-7); the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CString.h"
#include "Core/CTextReader.h"
#include "Core/CTextReaderLine.h"
#include "Core/CWriteSeqBuffer.h"
#include "FuzzInstanceSupport.h"
#include "Other/CCSVTable.h"

using namespace qel;

namespace {

using fuzzsupport::fail;

const std::string& filePath()
{
    static const std::string path = fuzzsupport::runFolder() + "/in.txt";
    return path;
}

void readLines(const CString& path, int32_t encoding, int32_t bufferSize, size_t size)
{
    CTextReaderLine reader;
    if (CError* e = reader.open(path, encoding, bufferSize)) {
        CError::release(e);
        return;
    }
    CString line;
    // Each line takes at least its terminator: more lines than bytes means one took none.
    for (size_t lines = 0;; ++lines) {
        if (lines > size + 1) fail("a line read consumed nothing");
        int32_t terminator = 0;
        if (CError* e = reader.readLine(line, terminator)) {
            CError::release(e);
            return;
        }
        if (terminator == 0) return;
    }
}

void readTable(const CString& path, int32_t column)
{
    CCSVTable table;
    CError::release(table.readFromFile(path));
    table.sortByColumn(column, (column & 1) != 0);
    CWriteSeqBuffer out;
    table.writeToStream(out);
}

void tokenize(const CString& path, uint8_t mode, size_t size)
{
    CFileReader file;
    if (CError* e = file.open(path, false)) {
        CError::release(e);
        return;
    }
    static const int32_t kEncodings[] = {CTextReader::kEncodingUTF8, CTextReader::kEncoding8, CTextReader::kEncoding16,
                                         CTextReader::kEncoding32};
    CTextReader reader;
    if (CError* e = reader.open(file, (mode & 0x20) != 0, kEncodings[mode & 3])) {
        CError::release(e);
        return;
    }
    CString token;
    for (size_t steps = 0;; ++steps) {
        if (steps > 4 * size + 4) fail("the tokenizer does not advance");
        CError* e = nullptr;
        int32_t c = 0;
        switch ((mode >> 6) & 3) {
        case 0: e = reader.readChar(c); break;
        case 1: e = reader.parseId(token, nullptr, '-', '.'); break;
        case 2: e = reader.parseStr(token, nullptr, true); break;
        default: e = reader.parseUnquoted(token, nullptr); break;
        }
        if (e) {
            CError::release(e);
            return;
        }
        // A token that stops at a character it does not take: step over it.
        if ((mode >> 6) & 3) {
            if (CError* skip = reader.readChar(c)) {
                CError::release(skip);
                return;
            }
        }
        if (c == 0 && (((mode >> 6) & 3) == 0 || token.isEmpty())) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t mode = data[0];
    FILE* f = std::fopen(filePath().c_str(), "wb");
    if (!f) fail("writing the file");
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    const CString path(filePath().c_str());

    static const int32_t kBuffers[] = {1, 16, 17, 18, 31, 64, 255, 4096};
    readLines(path, mode & 3, kBuffers[(mode >> 2) & 7], size);
    readTable(path, (mode >> 5) & 3);
    tokenize(path, mode, size);
    return 0;
}
