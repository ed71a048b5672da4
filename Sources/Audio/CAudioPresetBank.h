// A named, ordered list of owned presets, with the bank stream and its compressed container
// "abnk" (bank files, the factory bank), sorting by name and deep copies. Plain data
// without lock: its owner serialises use.
#pragma once

#include "Audio/CAudioPreset.h"
#include "Core/CArray.h"

namespace qel {

class CAudioPresetBank : public CCheckedObject {
public:
    static constexpr uint32_t kBlockId = qelFourCC("abnk");

    CAudioPresetBank() = default;
    CAudioPresetBank(const CAudioPresetBank&) = delete;
    CAudioPresetBank& operator=(const CAudioPresetBank&) = delete;
    ~CAudioPresetBank() override;

    int count() const { return presets.count(); }
    CAudioPreset* preset(int index) const
    {
        return index >= 0 && index < presets.count() ? static_cast<CAudioPreset*>(presets[index]) : nullptr;
    }

    // Name, preset count, then every preset stream in list order.
    CError* save(COutputStream& stream) const;
    // Replaces name and presets with those of a bank stream. The whole stream is read and
    // checked first; only then does the list take the new count, keeping the presets it
    // already had as objects. On failure the bank is left as it was.
    CError* load(CInputStream& stream);

    CError* saveCompressed(COutputStream& stream) const;
    CError* loadCompressed(CInputStream& stream);
    // A bank file, or an embedded resource of that name ("FactoryROM.cbf").
    CError* loadFile(const CString& name);
    CError* saveFile(const CString& path) const;

    // Fills another bank with copies of these presets sorted by name (letters compared
    // without case) and gives it this bank's name.
    void sortByName(CAudioPresetBank& destination) const;
    // Deep copies of the source's presets, in order; the name stays.
    void assign(const CAudioPresetBank& source);
    // A new empty preset at the end; null when out of memory.
    CAudioPreset* addPreset();
    CAudioPreset* appendPresetCopy(const CAudioPreset& source);
    // Appends empty presets or deletes presets from the end until there are n.
    void setPresetCount(int32_t n);

    // Deletes items[count-1] down to items[keep], skipping null entries.
    static void destroyPresets(void** items, int count, int keep);
    // Deletes every bank of an owned array, last first, and empties the array.
    static void destroyPresetBanks(CPtrArray& banks);
    // qsort order of preset pointers: names lower-cased (A to Z only), then by code point.
    static int comparePresetNames(const void* a, const void* b);

    CString name;
    CPtrArray presets;  // owned CAudioPreset pointers
};

}  // namespace qel
