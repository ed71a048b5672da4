#include "Audio/CAudioPreset.h"

#include <utility>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/COutputStream.h"

namespace qel {

namespace {

// Smallest entry: an empty key and an empty block.
constexpr int64_t kMinPresetEntryBytes = 8;

}  // namespace

CError* CAudioPreset::save(COutputStream& stream) const
{
    if (CError* e = stream.writeString(name)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::writeInt32(stream, values.count())) return QEL_PASS(e, CString::empty());
    for (const auto& node : values) {
        if (CError* e = stream.writeString(node.key)) return QEL_PASS(e, CString::empty());
        if (CError* e = stream.writeBlock(node.value)) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

CError* CAudioPreset::load(CInputStream& stream)
{
    CString newName;
    ValueMap newValues;
    int32_t count = 0;
    if (CError* e = stream.readString(newName)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::readInt32(stream, count)) return QEL_PASS(e, CString::empty());
    if (count < 0 || !CAudioStreamIO::mayHold(stream, count, kMinPresetEntryBytes))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioPreset_load_BadCount Entry count %1 is negative or exceeds the data that remains.",
                         CString::fromInt(count));
    CString key;
    for (int32_t i = 0; i < count; ++i) {
        if (CError* e = stream.readString(key)) return QEL_PASS(e, CString::empty());
        // A key met twice keeps its last block.
        auto* node = newValues.findOrInsert(key);
        if (!node)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioPreset_load_NoMemory Out of memory reading a preset.");
        if (CError* e = stream.readBlock(node->value)) return QEL_PASS(e, CString::empty());
    }
    name = std::move(newName);
    values.swap(newValues);
    return nullptr;
}

CError* CAudioPreset::saveCompressed(COutputStream& stream) const
{
    CByteBuffer bytes;
    if (CError* e = CAudioStreamIO::toBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = stream.writeCompressedData(bytes, kBlockId)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPreset::loadCompressed(CInputStream& stream)
{
    CByteBuffer bytes;
    if (CError* e = stream.readCompressedData(bytes, kBlockId)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::fromBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPreset::loadFile(const CString& fileName)
{
    CByteBuffer bytes;
    if (CError* e = CAudioStreamIO::readContainer(fileName, kBlockId, bytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::fromBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPreset::saveFile(const CString& path) const
{
    CByteBuffer bytes;
    if (CError* e = CAudioStreamIO::toBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::writeContainer(path, kBlockId, bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

void CAudioPreset::assign(const CAudioPreset& source)
{
    if (this == &source) return;
    name = source.name;
    values = source.values;
}

void CAudioPreset::swap(CAudioPreset& other) noexcept
{
    std::swap(name, other.name);
    values.swap(other.values);
}

void CAudioPreset::setValue(const CString& paramName, const CByteBuffer& block)
{
    if (auto* node = values.findOrInsert(paramName)) node->value = block;
}

const CByteBuffer* CAudioPreset::findValue(const CString& paramName) const
{
    const auto* node = values.find(paramName);
    return node ? &node->value : nullptr;
}

CError* CAudioPreset::makeValueBlock(const CString& fullName, const CAudioParamStorage& storage, CByteBuffer& out,
                                    int32_t group)
{
    CWriteSeqBuffer buffer;
    if (CError* e = buffer.writeString(fullName)) return QEL_PASS(e, CString::empty());
    if (CError* e = storage.save(buffer, group)) return QEL_PASS(e, CString::empty());
    if (CError* e = buffer.moveTo(out)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPreset::readValueBlock(const CByteBuffer& block, CString& fullName, CAudioParamStorage& storage)
{
    CMemoryReader reader(block.data(), block.length());
    CString readName;
    if (CError* e = reader.readString(readName)) return QEL_PASS(e, CString::empty());
    if (CError* e = storage.load(reader)) return QEL_PASS(e, CString::empty());
    fullName = std::move(readName);
    return nullptr;
}

bool CAudioPreset::testRoutingValue(const CByteBuffer& block, int32_t mode)
{
    CAudioParamStorage store;
    store.resetLayout({1, CAudioParamLayout::kDouble, false, false});
    CString fullName;
    if (CError* e = readValueBlock(block, fullName, store)) {
        CError::release(e);
        return false;
    }
    if (!store.hasLayout || store.groupCount < 1) return false;
    for (int32_t i = 0; i < store.elementCount(0); ++i) {
        const int32_t v = CAudioParamData::roundIndex(store.value(0, i));
        if ((mode == 0 || mode == 2) && v != 0) return true;
        if (mode == 1 && v != i) return true;
    }
    return false;
}

}  // namespace qel
