// Reads arbitrary preset, bank and bank-list files as users hand them to each other: from a
// file through the container reader, or from a stream as a compressed block. The first
// byte picks the kind (bits 0-1: preset, bank, bank list), the way (bit 2: file, else
// stream) and whether the rest is the block's content, compressed here with a valid
// header so that mutations reach the format readers (bit 3), or the file as it is. A file
// that loads must save to a file that loads to the same bytes; one that fails must leave
// the object as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "FuzzInstanceSupport.h"

using namespace qel;

namespace {

using Bytes = std::vector<uint8_t>;

using fuzzsupport::fail;

const std::string& folder() { return fuzzsupport::runFolder(); }

void writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())) fail("writing a file");
    std::fclose(f);
}

Bytes readFile(const std::string& path)
{
    Bytes bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) fail("reading a file");
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

template <typename T>
Bytes bytesOf(const T& object)
{
    CWriteSeqBuffer out;
    if (CError* e = object.save(out)) {
        CError::print(e);
        fail("save");
    }
    Bytes bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

template <typename T>
void check(T& object, const Bytes& file, bool fromFile)
{
    const Bytes before = bytesOf(object);
    CError* e = nullptr;
    if (fromFile) {
        const std::string path = folder() + "/in.bin";
        writeFile(path, file);
        e = object.loadFile(CString(path.c_str()));
    } else {
        // Exactly the input, so that any read beyond it is caught.
        uint8_t* exact = static_cast<uint8_t*>(std::malloc(file.empty() ? 1 : file.size()));
        if (!file.empty()) std::memcpy(exact, file.data(), file.size());
        CMemoryReader reader(exact, int32_t(file.size()));
        e = object.loadCompressed(reader);
        std::free(exact);
    }
    if (e) {
        CError::release(e);
        if (bytesOf(object) != before) fail("a refused file changed the object");
        return;
    }
    const std::string saved = folder() + "/out.bin";
    if (CError* s = object.saveFile(CString(saved.c_str()))) {
        CError::print(s);
        fail("saveFile");
    }
    T again;
    if (CError* l = again.loadFile(CString(saved.c_str()))) {
        CError::print(l);
        fail("a saved file does not load");
    }
    if (bytesOf(again) != bytesOf(object)) fail("a saved file loads to other values");
    // The stream form carries the same block as the file.
    CWriteSeqBuffer stream;
    if (CError* s = object.saveCompressed(stream)) {
        CError::print(s);
        fail("saveCompressed");
    }
    Bytes block(size_t(stream.getSize()));
    stream.copyTo(block.data());
    if (block != readFile(saved)) fail("the file and the stream form differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t mode = data[0];
    const int kind = mode & 3;
    const bool fromFile = (mode & 4) != 0;
    static const uint32_t kIds[] = {CAudioPreset::kBlockId, CAudioPresetBank::kBlockId, CAudioPresetBankList::kBlockId,
                                    CAudioPreset::kBlockId};
    Bytes file(data + 1, data + size);
    if (mode & 8) {
        CByteBuffer plain;
        plain.assignBytes(file.data(), int32_t(file.size()));
        CWriteSeqBuffer out;
        if (CError* e = out.writeCompressedData(plain, kIds[kind])) {
            CError::release(e);
            fail("writeCompressedData");
        }
        file.resize(size_t(out.getSize()));
        out.copyTo(file.data());
    }

    switch (kind) {
    case 1: {
        CAudioPresetBank bank;
        bank.name = "old";
        bank.addPreset()->name = "first";
        check(bank, file, fromFile);
        break;
    }
    case 2: {
        CAudioPresetBankList list;
        list.addBank()->name = "old";
        check(list, file, fromFile);
        break;
    }
    default: {
        CAudioPreset preset;
        preset.name = "old";
        CByteBuffer block;
        block.assignBytes("kept", 4);
        preset.setValue("param", block);
        check(preset, file, fromFile);
        break;
    }
    }
    return 0;
}
