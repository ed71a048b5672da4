// A named snapshot of the storable parameters of one registry: one opaque value block per
// parameter name, with the preset stream and its compressed container "aprs" (preset
// files, host state, default preset). Plain data without lock: its owner serialises use.
#pragma once

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CInputStream.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CAudioParamStorage;
class CError;
class COutputStream;

class CAudioPreset : public CCheckedObject {
public:
    using ValueMap = CMap<CString, CByteBuffer>;
    static constexpr uint32_t kBlockId = qelFourCC("aprs");

    CAudioPreset() = default;
    CAudioPreset(const CAudioPreset&) = delete;
    CAudioPreset& operator=(const CAudioPreset&) = delete;
    ~CAudioPreset() override = default;

    // Name, entry count, then key and value block of every entry in ascending key order.
    CError* save(COutputStream& stream) const;
    // Replaces name and values with those of a preset stream. Counts are checked before
    // anything grows; on failure the preset keeps its previous name and values.
    CError* load(CInputStream& stream);

    // The compressed container: one "aprs" block holding the preset stream.
    CError* saveCompressed(COutputStream& stream) const;
    CError* loadCompressed(CInputStream& stream);
    // A preset file, or an embedded resource of that name.
    CError* loadFile(const CString& name);
    CError* saveFile(const CString& path) const;

    void clearValues() { values.clear(); }
    static ValueMap cloneValues(const ValueMap& source) { return ValueMap(source); }
    // A deep copy of name and values.
    void assign(const CAudioPreset& source);
    void swap(CAudioPreset& other) noexcept;

    void setValue(const CString& paramName, const CByteBuffer& block);
    const CByteBuffer* findValue(const CString& paramName) const;

    // The value block of one parameter: the full name of its declaration, then its storage
    // set (all groups, or one group).
    static CError* makeValueBlock(const CString& fullName, const CAudioParamStorage& storage, CByteBuffer& out,
                                  int32_t group = -1);
    // Reads a value block into a store that already has the parameter's layout.
    static CError* readValueBlock(const CByteBuffer& block, CString& fullName, CAudioParamStorage& storage);
    // Whether a routing value block (one double per element) sets any routing: mode 0 or 2,
    // an element that is not 0; mode 1, an element i that is not i. False for a block that
    // cannot be read as such.
    static bool testRoutingValue(const CByteBuffer& block, int32_t mode);

    CString name;
    ValueMap values;
};

}  // namespace qel
