// Feeds arbitrary bytes to the readers of the parameter formats. The first byte picks the
// reader: preset, bank, bank list or change record. A load that succeeds must save, load
// again and save to the same bytes; a load that fails must leave the object as it was.
// The value blocks of a preset that loads are read as storage sets of a few layouts too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeBuffer.h"
#include "Audio/CAudioParamChangeItem.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qel;

namespace {

template <typename T>
std::vector<uint8_t> bytesOf(const T& object)
{
    CWriteSeqBuffer out;
    if (CError* e = object.save(out)) {
        CError::release(e);
        abort();
    }
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

template <typename T>
CError* loadBytes(T& object, const uint8_t* data, size_t size)
{
    CMemoryReader reader(data, int32_t(size));
    return object.load(reader);
}

// Success: save, load into a fresh object, save again, same bytes. Failure: unchanged.
template <typename T>
bool check(T& object, const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> before = bytesOf(object);
    if (CError* e = loadBytes(object, data, size)) {
        CError::release(e);
        if (bytesOf(object) != before) abort();
        return false;
    }
    const std::vector<uint8_t> first = bytesOf(object);
    T again;
    if (CError* e = loadBytes(again, first.data(), first.size())) {
        CError::release(e);
        abort();
    }
    if (bytesOf(again) != first) abort();
    return true;
}

void checkStorage(const CByteBuffer& block)
{
    static const CAudioParamLayout layouts[] = {{1, 0, false, false}, {2, 0, false, false}, {3, 0, false, false},
                                                {1, 1, false, false}, {1, 2, false, false}};
    for (const CAudioParamLayout& layout : layouts) {
        CAudioParamStorage storage;
        storage.resetLayout(layout);
        CString name;
        if (CError* e = CAudioPreset::readValueBlock(block, name, storage)) {
            CError::release(e);
            if (storage.groupCount != 0 || storage.data.count() != 0) abort();
            continue;
        }
        const std::vector<uint8_t> first = bytesOf(storage);
        CAudioParamStorage again;
        again.resetLayout(layout);
        if (CError* e = loadBytes(again, first.data(), first.size())) {
            CError::release(e);
            abort();
        }
        if (bytesOf(again) != first) abort();
    }
}

// Change records load with their buffer.
CError* loadBytes(CAudioParamChange& change, CAudioParamChangeBuffer& buffer, const uint8_t* data, size_t size)
{
    CMemoryReader reader(data, int32_t(size));
    return change.load(buffer, reader, nullptr);
}

void checkChange(const uint8_t* data, size_t size)
{
    CAudioParamChange change;
    CAudioParamChangeBuffer buffer;
    if (CError* e = loadBytes(change, buffer, data, size)) {
        CError::release(e);
        return;
    }
    const std::vector<uint8_t> first = bytesOf(change);
    CAudioParamChange again;
    CAudioParamChangeBuffer againBuffer;
    if (CError* e = loadBytes(again, againBuffer, first.data(), first.size())) {
        CError::release(e);
        abort();
    }
    if (bytesOf(again) != first) abort();

    // Applying it, alone and folded into a queued copy of itself, must stay in bounds.
    CAudioParamStorage storage;
    storage.resetLayout(change.layout());
    storage.applyChange(change);
    CAudioParamChangeItem item(nullptr, change);
    item.merge(again);
    storage.applyChange(item.change);
    bytesOf(storage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    // Exactly the input, so that any read beyond it is caught.
    const size_t n = size - 1;
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (n) std::memcpy(exact, data + 1, n);

    switch (data[0] % 4) {
    case 0: {
        CAudioPreset preset;
        preset.name = "old";
        CByteBuffer block;
        block.assignBytes("kept", 4);
        preset.setValue("param", block);
        if (check(preset, exact, n))
            for (const auto& node : preset.values) checkStorage(node.value);
        break;
    }
    case 1: {
        CAudioPresetBank bank;
        bank.name = "old";
        bank.addPreset()->name = "first";
        check(bank, exact, n);
        break;
    }
    case 2: {
        CAudioPresetBankList list;
        list.addBank()->name = "old";
        check(list, exact, n);
        break;
    }
    default:
        checkChange(exact, n);
        break;
    }
    std::free(exact);
    return 0;
}
