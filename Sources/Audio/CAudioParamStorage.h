// The values of one parameter: groups, each with its own number of elements, each element
// of element-size double components (string and raw values as indices into `data`), with
// the storage set stream, change application and default-value parsing. No lock: the owner
// (entry, description, mirror) serialises access.
#pragma once

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamLayout.h"
#include "Core/CArray.h"

namespace qel {

class CAudioParamChange;
class CAudioParamValueParser;
class CError;
class CInputStream;
class COutputStream;
class CString;

class CAudioParamStorage {
public:
    static constexpr int32_t kVersion = 1;
    // Limits on what a stream or a change may ask for; far above any real parameter
    // (groups are channel groups), they keep damaged input from allocating without end.
    static constexpr int32_t kMaxGroupCount = 4096;
    static constexpr int64_t kMaxGroupComponents = int64_t(1) << 22;
    // Every string or raw component owns a table item, so far fewer of those.
    static constexpr int64_t kMaxGroupItems = int64_t(1) << 16;
    // Whether a group of `elements` elements of that layout stays within the limits.
    static bool fitsGroup(int32_t elementSize, int32_t dataType, int64_t elements)
    {
        const int64_t components = elements * (elementSize > 0 ? elementSize : 0);
        return components <= (dataType == CAudioParamLayout::kDouble ? kMaxGroupComponents : kMaxGroupItems);
    }

    CAudioParamStorage() = default;
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;
    ~CAudioParamStorage();

    // Frees every group, item and the template; the layout stays.
    void clear();
    void resetLayout(const CAudioParamLayout& layout);
    CAudioParamLayout layout() const { return {elementSize, dataType, isSingleGroup, isSingleElement}; }

    // String and raw components are copied from `source` under new indices.
    void setGroupTemplate(const double* values, int32_t count, const CAudioParamData* source);
    // The template shares group 0's indices: only for stores that do not change afterwards
    // (default values).
    void setTemplateFromFirstGroup();
    // Appends empty groups or removes groups (and their items) from the end.
    void setGroupCount(int32_t n);
    // Writes a change record; a record of another layout, before a layout exists, or
    // outside the limits above is ignored.
    void applyChange(const CAudioParamChange& change) { apply(change, nullptr, nullptr); }
    // The same for a change whose own table and room are the caller's to give up (the audio
    // side's queued changes): its string and raw items move into this store instead of being
    // copied, and a group that must grow past its block takes *room (a block made ahead
    // where the change was made) when that is large enough, leaving its old block there.
    // Either way nothing of the size of the values is allocated here.
    void applyOwnedChange(const CAudioParamChange& change, CAudioParamData* items, void** room)
    {
        apply(change, items, room);
    }
    // Deep copy of another store: layout, groups, items and template.
    void assign(const CAudioParamStorage& source);

    // Storage set of all groups (group -1) or of one existing group, written as group 0.
    CError* save(COutputStream& stream, int32_t group = -1) const;
    // Replaces the groups with those of a storage set of this store's element size and data
    // type. Everything is read and checked before the store changes: on failure it keeps
    // its previous values.
    CError* load(CInputStream& stream);

    // Builds the default values of a new store from a "def-values" text: groups separated
    // by ';', elements by ',', components (element size above 1) by single blanks. Numeric
    // texts go through the parser, which may be null for string and raw layouts.
    CError* parseDefValues(const CString& text, const CAudioParamLayout& layout,
                           const CAudioParamValueParser* parser);
    // Clamps every numeric component k < count into [minima[k], maxima[k]] taken in either
    // order. A non-finite component has no nearest point: it stays, and the store refuses
    // it (false) so that the caller drops the values instead of keeping them. String and raw
    // components are item indices and are left alone.
    bool clampToRanges(const double* minima, const double* maxima, int32_t count);
    // The first numeric component that is NaN or infinite, as its group and its position in
    // the group's block; false when every one is finite (always for string and raw).
    bool findNonFinite(int32_t* group, int64_t* position) const;

    // ---- Access -------------------------------------------------------------------------
    int32_t elementCount(int32_t group) const
    {
        return group >= 0 && group < groupCount ? elementCounts[group] : 0;
    }
    const double* groupData(int32_t group) const
    {
        return group >= 0 && group < groupCount ? groupValues[group] : nullptr;
    }
    // 0 for a component that does not exist.
    double value(int32_t group, int32_t element, int32_t component = 0) const;
    const CString& getString(int32_t group, int32_t element) const;
    const CByteBuffer& getRaw(int32_t group, int32_t element) const;
    // A replacing record of all elements of one group that points into this store.
    void describeGroup(int32_t group, CAudioParamChange& out) const;

    // ---- Fields, read directly by the parameter model ----------------------------------
    int32_t elementSize = 0;
    int32_t dataType = CAudioParamLayout::kDouble;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    CAudioParamData data;
    CArray<double*, 8> groupValues;  // per group: element count x element size components
    CIntArray elementCounts;
    int32_t groupCount = 0;
    bool hasLayout = false;
    CDoubleArray groupTemplate;  // whole elements; indices into `data` for string and raw

private:
    bool holdsItems() const { return dataType != CAudioParamLayout::kDouble; }
    void apply(const CAudioParamChange& change, CAudioParamData* movable, void** room);
    // Room for n elements in a group's block; false when out of memory. A block in *room that
    // is large enough is taken instead of a new one; the old block goes back there.
    bool reserveElements(int32_t group, int64_t n, void** room = nullptr);
    void deleteItems(int32_t group, int32_t from, int32_t to);
    void freeGroups();
    // A copy of the item `index` of `source`, or an empty item of this store's type when
    // the source has none. Taken out of the source instead when it is `movable`.
    int32_t copyOrEmpty(int32_t index, const CAudioParamData* source, CAudioParamData* movable = nullptr);
    void fillGap(int32_t group, int32_t from, int32_t to);
    void dropTemplate();

    // The template names group 0's items instead of its own (setTemplateFromFirstGroup).
    bool m_templateShared = false;
};

}  // namespace qel
