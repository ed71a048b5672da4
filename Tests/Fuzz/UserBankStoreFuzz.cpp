// Hands arbitrary bytes to the user bank store as the item file another program or a
// damaged disk left in the settings folder. The load either reads a list that saves and
// reads back to the same bytes, or reports the file damaged, having moved it aside with its
// bytes unchanged so that nothing is lost; the item file is then gone. The first byte picks
// what the rest is: bit 0 clear, the file as it is; set, the bank list's content, which goes
// into the file as a valid compressed block (its checksums made here), so that mutations
// reach the list's reader behind the block.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "Audio/CAudioPresetBankList.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "FuzzInstanceSupport.h"
#include "UI/CUserBankStore.h"

using namespace qel;
using fuzzsupport::enterModule;
using fuzzsupport::fail;

namespace {

std::string listBytes(const CAudioPresetBankList& list)
{
    CWriteSeqBuffer out;
    if (CError* e = list.save(out)) {
        CError::release(e);
        fail("save of a list that was read");
    }
    std::string bytes(size_t(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    enterModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CAppData* const store = new CAppDataLocal(CAppData::kMakerName, CAppData::kPluginsFolderName, "VIRN");
    static const std::string folder = [] {
        CString f = store->primaryFolder();
        std::system(("mkdir -p '" + std::string(f.cstr()) + "'").c_str());
        return std::string(f.cstr());
    }();
    if (size < 1) return 0;
    const std::string path = folder + "fuzz-banks";
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        CByteBuffer content;
        content.assignBytes(data + 1, int32_t(size - 1));
        CWriteSeqBuffer out;
        fuzzsupport::check(out.writeCompressedData(content, CAudioPresetBankList::kBlockId), "writeCompressedData");
        input.assign(size_t(out.getSize()), '\0');
        out.copyTo(input.data());
    }
    std::ofstream(path, std::ios::binary) << input;

    CAudioPresetBankList banks;
    bool hasData = false;
    CError* e = CUserBankStore::load(store, CString("fuzz-banks"), true, banks, &hasData);
    if (e) {
        CError::release(e);
        if (std::ifstream(path).good()) fail("a damaged item file stayed in place");
        int aside = 0;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* entry = readdir(d)) {
                const std::string name = entry->d_name;
                if (name.rfind("fuzz-banks.damaged-", 0) != 0) continue;
                ++aside;
                if (fileBytes(folder + name) != input) fail("the damaged file kept aside is not the file");
                std::remove((folder + name).c_str());
            }
            closedir(d);
        }
        if (aside != 1) fail("not exactly one file kept aside");
        return 0;
    }
    if (hasData) {
        const std::string first = listBytes(banks);
        CAudioPresetBankList again;
        CMemoryReader reader(reinterpret_cast<const uint8_t*>(first.data()), int32_t(first.size()));
        if (CError* reread = again.load(reader)) {
            CError::release(reread);
            fail("a list that was read does not read back");
        }
        if (listBytes(again) != first) fail("a list that was read saves differently");
    }
    return 0;
}
