// An owned list of banks with the bank-list stream (count, then bank streams) and its
// compressed container "alst": the user bank lists of the application-data stores and the
// state-name lists. Plain data without lock: its owner serialises use.
#pragma once

#include "Audio/CAudioPresetBank.h"

namespace qel {

class CAudioPresetBankList : public CCheckedObject {
public:
    static constexpr uint32_t kBlockId = qelFourCC("alst");

    CAudioPresetBankList() = default;
    CAudioPresetBankList(const CAudioPresetBankList&) = delete;
    CAudioPresetBankList& operator=(const CAudioPresetBankList&) = delete;
    ~CAudioPresetBankList() override { CAudioPresetBank::destroyPresetBanks(banks); }

    int count() const { return banks.count(); }
    CAudioPresetBank* bank(int index) const
    {
        return index >= 0 && index < banks.count() ? static_cast<CAudioPresetBank*>(banks[index]) : nullptr;
    }
    // A new empty bank at the end; null when out of memory.
    CAudioPresetBank* addBank();
    void clear() { CAudioPresetBank::destroyPresetBanks(banks); }

    CError* save(COutputStream& stream) const;
    // Replaces the banks with those of a bank-list stream; on failure the list is left as
    // it was.
    CError* load(CInputStream& stream);

    CError* saveCompressed(COutputStream& stream) const;
    CError* loadCompressed(CInputStream& stream);
    CError* loadFile(const CString& name);
    CError* saveFile(const CString& path) const;

    CPtrArray banks;  // owned CAudioPresetBank pointers
};

}  // namespace qel
