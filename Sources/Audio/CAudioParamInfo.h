// Parameter description: shape, flags, names, converters with their ranges, states, switches
// and default values of one parameter, and its description data set. Plain data: written
// once by its declaration (or a load) on one thread, then read from any thread without locks.
#pragma once

#include "Audio/CAudioParamLayout.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioParamConverter;
class CByteBuffer;
class CError;
class CInputStream;
class COutputStream;

class CAudioParamInfo {
public:
    enum DataType : int32_t {
        kDataNumeric = CAudioParamLayout::kDouble,
        kDataString = CAudioParamLayout::kString,
        kDataRaw = CAudioParamLayout::kRaw,
    };
    static constexpr int32_t kDataSetVersion = 1;
    // The range every string and raw component gets: item indices, never converted.
    static constexpr double kItemIndexMax = 8388608.0;
    // Short names are cut to this many characters.
    static constexpr int kShortNameLength = 7;

    CAudioParamInfo() = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;
    ~CAudioParamInfo() = default;

    // Descriptions made by loadNew live in the pool like every framework object; null when
    // the pool has run out.
    static void* operator new(std::size_t size) noexcept { return CMemPool::alloc(size); }
    static void operator delete(void* block) noexcept
    {
        if (block) CMemPool::free(block);
    }

    // ---- Description data set ---------------------------------------------------------
    CError* save(COutputStream& stream) const;
    // Overwrites this description field by field; on failure the fields read so far stay.
    CError* load(CInputStream& stream);
    // Loads into the held description, creating an empty one first when there is none; a
    // failure destroys the held description and leaves the holder empty.
    static CError* loadNew(COwnedPtr<CAudioParamInfo>& holder, CInputStream& stream);

    // Reads an application-data item holding a bank list (block "alst") into `out`; left
    // empty when the item is missing or unreadable. Installed by start-up together with the
    // application-data stores; until then bank-list state sources yield no data.
    using CBankListLoader = void (*)(bool globalStore, const CString& itemName, CByteBuffer& out);
    // Returns the loader installed before.
    static CBankListLoader setBankListLoader(CBankListLoader loader);

    // ---- Filling from declaration texts -----------------------------------------------
    // Resolves the converter names from the shared root and appends the converters.
    CError* parseConverterNames();
    // Range texts in display units, one blank-separated piece per component.
    CError* parseMinMaxValues(const CString& minText, const CString& maxText);
    // A ';' list with optional '|' short names, or '@item' / '@/item' naming a bank list.
    CError* parseStateNames(const CString& text);
    // Builds the default store from a "def-values" text, numbers read through each
    // component's converter.
    CError* parseDefaultValues(const CString& text);
    // Reads a text of the "def-values" form into another store of this description's
    // layout (values written by hand, as presets authored as text are).
    CError* parseValues(const CString& text, CAudioParamStorage& out) const;

    // ---- Switches: only the first switch is consulted -----------------------------------
    bool findSwitchValue(const CString& text, double* value) const;
    bool findSwitchName(double value, CString* name) const;

    // ---- Access ---------------------------------------------------------------------
    // The converter of a component, null when the description has none for it.
    CAudioParamConverter* converter(int32_t component) const
    {
        return component >= 0 && component < converters.count() ? converters[component] : nullptr;
    }
    bool isNumeric() const { return dataType == kDataNumeric; }
    // A numeric component whose converter makes whole steps of its plain values.
    bool isStepped(int32_t component) const;
    // The stepped components of `count` numbers (whole elements of this layout, in order)
    // moved to their nearest step, halves away from zero as the converter rounds: a value
    // that enters between steps, as a negative zero or as a denormal is kept as its step.
    void snapToSteps(double* values, int64_t count) const;
    CAudioParamLayout layout() const { return {elementSize, dataType, isSingleGroup, isSingleElement}; }

    // Fields, in declaration order; read directly by the parameter model.
    int32_t elementSize = 0;
    int32_t dataType = kDataNumeric;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    bool isGlobal = false;
    bool isStorable = false;
    bool isPersistent = false;
    CString visualName;
    CString fullName;
    CString registryPath;
    CStringArray converterNames;
    CArray<CAudioParamConverter*, 8> converters;  // not owned: objects of the shared tree
    CDoubleArray maxValues;
    CDoubleArray minValues;
    CStringArray stateNames;
    CStringArray stateShortNames;
    CDoubleArray switchValues;
    CStringArray switchNames;
    CAudioParamStorage defaultValues;

private:
    CError* readStateNamesFromBankList(const CString& text);
    CError* readComponents(CInputStream& stream);
    // Appends one state from a name and an optional short-name source (both trimmed).
    void addState(const CString& name, const CString* shortSource);
};

}  // namespace qel
