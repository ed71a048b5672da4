#include "Audio/CAudioPresetBank.h"

#include <cstdlib>
#include <utility>

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/COutputStream.h"

namespace qel {

namespace {

// Smallest preset stream: an empty name and a count of 0.
constexpr int64_t kMinPresetBytes = 8;

// Presets read aside during a load; deleted unless taken over.
class CPendingPresets {
public:
    CPendingPresets() = default;
    CPendingPresets(const CPendingPresets&) = delete;
    CPendingPresets& operator=(const CPendingPresets&) = delete;
    ~CPendingPresets() { CAudioPresetBank::destroyPresets(list.data(), list.count(), 0); }

    CPtrArray list;
};

}  // namespace

CAudioPresetBank::~CAudioPresetBank() { destroyPresets(presets.data(), presets.count(), 0); }

void CAudioPresetBank::destroyPresets(void** items, int count, int keep)
{
    for (int i = count - 1; i >= keep; --i) delete static_cast<CAudioPreset*>(items[i]);
}

void CAudioPresetBank::destroyPresetBanks(CPtrArray& banks)
{
    for (int i = banks.count() - 1; i >= 0; --i) delete static_cast<CAudioPresetBank*>(banks[i]);
    banks.clear();
}

int CAudioPresetBank::comparePresetNames(const void* a, const void* b)
{
    const CAudioPreset* x = *static_cast<CAudioPreset* const*>(a);
    const CAudioPreset* y = *static_cast<CAudioPreset* const*>(b);
    return CString::compare(CString::toLower(x->name), CString::toLower(y->name));
}

CError* CAudioPresetBank::save(COutputStream& stream) const
{
    if (CError* e = stream.writeString(name)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::writeInt32(stream, presets.count())) return QEL_PASS(e, CString::empty());
    for (int i = 0; i < presets.count(); ++i)
        if (CError* e = preset(i)->save(stream)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPresetBank::load(CInputStream& stream)
{
    CString newName;
    int32_t count = 0;
    if (CError* e = stream.readString(newName)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::readInt32(stream, count)) return QEL_PASS(e, CString::empty());
    if (count < 0 || !CAudioStreamIO::mayHold(stream, count, kMinPresetBytes))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioPresetBank_load_BadCount Preset count %1 is negative or exceeds the data that remains.",
                         CString::fromInt(count));
    // The list grows with the presets that actually arrive, never ahead of them.
    CPendingPresets pending;
    for (int32_t i = 0; i < count; ++i) {
        CAudioPreset* p = new CAudioPreset;
        if (p) pending.list.append(p);
        if (!p || pending.list.count() != i + 1) {
            if (p && pending.list.count() != i + 1) delete p;
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioPresetBank_load_NoMemory Out of memory reading a bank.");
        }
        if (CError* e = p->load(stream)) return QEL_PASS(e, CString::empty());
    }

    // Validated: now the list takes the count, and the presets it keeps take the new
    // contents in place, so they stay the same objects.
    setPresetCount(count > 0 ? count : 0);
    if (presets.count() != (count > 0 ? count : 0))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioPresetBank_load_NoMemory Out of memory reading a bank.");
    for (int i = 0; i < presets.count(); ++i) preset(i)->swap(*static_cast<CAudioPreset*>(pending.list[i]));
    name = std::move(newName);
    return nullptr;
}

CError* CAudioPresetBank::saveCompressed(COutputStream& stream) const
{
    CByteBuffer bytes;
    if (CError* e = CAudioStreamIO::toBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = stream.writeCompressedData(bytes, kBlockId)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPresetBank::loadCompressed(CInputStream& stream)
{
    CByteBuffer bytes;
    if (CError* e = stream.readCompressedData(bytes, kBlockId)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::fromBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPresetBank::loadFile(const CString& fileName)
{
    CByteBuffer bytes;
    if (CError* e = CAudioStreamIO::readContainer(fileName, kBlockId, bytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::fromBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioPresetBank::saveFile(const CString& path) const
{
    CByteBuffer bytes;
    if (CError* e = CAudioStreamIO::toBytes(*this, bytes)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::writeContainer(path, kBlockId, bytes)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

void CAudioPresetBank::sortByName(CAudioPresetBank& destination) const
{
    if (&destination == this) return;
    CPtrArray sorted(presets);
    if (sorted.count() > 1) std::qsort(sorted.data(), size_t(sorted.count()), sizeof(void*), comparePresetNames);
    destination.name = name;
    destination.setPresetCount(0);
    for (void* p : sorted) destination.appendPresetCopy(*static_cast<CAudioPreset*>(p));
}

void CAudioPresetBank::assign(const CAudioPresetBank& source)
{
    if (&source == this) return;
    setPresetCount(0);
    for (int i = 0; i < source.count(); ++i) appendPresetCopy(*source.preset(i));
}

CAudioPreset* CAudioPresetBank::addPreset()
{
    CAudioPreset* p = new CAudioPreset;
    if (!p) return nullptr;
    const int before = presets.count();
    presets.append(p);
    if (presets.count() == before) {
        delete p;
        return nullptr;
    }
    return p;
}

CAudioPreset* CAudioPresetBank::appendPresetCopy(const CAudioPreset& source)
{
    CAudioPreset* p = addPreset();
    if (p) p->assign(source);
    return p;
}

void CAudioPresetBank::setPresetCount(int32_t n)
{
    if (n < 0) n = 0;
    if (presets.count() > n) {
        destroyPresets(presets.data(), presets.count(), n);
        presets.resize(n);
        return;
    }
    presets.grow(n);
    while (presets.count() < n && addPreset()) {
    }
}

}  // namespace qel
