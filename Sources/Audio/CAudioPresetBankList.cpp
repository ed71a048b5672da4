#include "Audio/CAudioPresetBankList.h"

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/COutputStream.h"

namespace qel {

namespace {

// Smallest bank stream: an empty name and a count of 0.
constexpr int64_t kMinBankBytes = 8;

}  // namespace

CAudioPresetBank* CAudioPresetBankList::addBank()
{
    CAudioPresetBank* b = new CAudioPresetBank;
    if (!b) return nullptr;
    const int before = banks.count();
    banks.append(b);
    if (banks.count() == before) {
        delete b;
        return nullptr;
    }
    return b;
}

CError* CAudioPresetBankList::save(COutputStream& stream) const
{
    if (CError* e = CAudioStreamIO::writeInt32(stream, banks.count())) return QEL_PASS(e, CString::empty());
    for (int i = 0; i < banks.count(); ++i)
        if (CError* e = bank(i)->save(stream)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPresetBankList::load(CInputStream& stream)
{
    int32_t count = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, count)) return QEL_PASS(e, CString::empty());
    if (count < 0 || !CAudioStreamIO::mayHold(stream, count, kMinBankBytes))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioPresetBankList_load_BadCount Bank count %1 is negative or exceeds the data that remains.",
                         CString::fromInt(count));
    CAudioPresetBankList fresh;
    for (int32_t i = 0; i < count; ++i) {
        CAudioPresetBank* b = fresh.addBank();
        if (!b)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioPresetBankList_load_NoMemory Out of memory reading a bank list.");
        if (CError* e = b->load(stream)) return QEL_PASS(e, CString::empty());
    }
    // Swapping the pointer lists hands the old banks to `fresh`, which deletes them.
    CPtrArray old(banks);
    banks = fresh.banks;
    fresh.banks = old;
    return nullptr;
}

CError* CAudioPresetBankList::saveCompressed(COutputStream& stream) const
{
    CByteBuffer bytes;
    if (CError* e = CAudioStreamIO::toBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = stream.writeCompressedData(bytes, kBlockId)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPresetBankList::loadCompressed(CInputStream& stream)
{
    CByteBuffer bytes;
    if (CError* e = stream.readCompressedData(bytes, kBlockId)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::fromBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPresetBankList::loadFile(const CString& fileName)
{
    CByteBuffer bytes;
    if (CError* e = CAudioStreamIO::readContainer(fileName, kBlockId, bytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::fromBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPresetBankList::saveFile(const CString& path) const
{
    CByteBuffer bytes;
    if (CError* e = CAudioStreamIO::toBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::writeContainer(path, kBlockId, bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

}  // namespace qel
