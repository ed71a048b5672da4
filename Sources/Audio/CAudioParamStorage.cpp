/*
 * Keeps parameter values as groups of elements, one pool block of doubles per group, and edits,
 * copies, streams and parses them. For string and raw types each double is an index into the
 * store's item table, so dropping values means removing their items first, and copying values
 * means copying the items too. Changes arrive as records through apply, while load reads a whole
 * set aside and then replaces the groups. A template, set by a whole-parameter change or by the
 * parsed defaults, fills gaps when a write starts past a group's end.
 */
#include "Audio/CAudioParamStorage.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeBuffer.h"
#include "Audio/CAudioParamValueParser.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

using Blocks = CArray<double*, 8>;

CString dec(int64_t v) { return CString::fromInt(v); }

// Group blocks read from a stream before they replace a store's: freed unless taken.
class CPendingBlocks {
public:
    CPendingBlocks() = default;
    // Two holders of the same pointers would free each block twice, so copying is ruled out.
    CPendingBlocks(const CPendingBlocks&) = delete;
    CPendingBlocks& operator=(const CPendingBlocks&) = delete;
    ~CPendingBlocks()
    {
        for (double* b : blocks)
            if (b) CMemPool::free(b);
    }

    // Runs parallel to counts, one entry per group; a group without elements has a null block.
    Blocks blocks;
    CIntArray counts;
};

// A scratch table entry for a component: a copy of its item, or an empty item of the
// type when the source names none, so the stream always holds what its indices name.
int32_t copyForStream(CAudioParamData& scratch, const CAudioParamData* source, double component, int32_t dataType)
{
    // Zero means "no item", both for a missing source and for a copy that gave nothing, so one
    // test below covers both cases.
    const int32_t index = source ? scratch.copyItem(CAudioParamData::roundIndex(component), *source) : 0;
    return index ? index : scratch.addEmpty(CAudioParamDataItem::typeForData(dataType));
}

}  // namespace

CAudioParamStorage::~CAudioParamStorage() { freeGroups(); }

// ---- Shape ----------------------------------------------------------------------------

void CAudioParamStorage::freeGroups()
{
    // Only the blocks go; the items they name stay in the table. A caller that keeps the table
    // must remove those items beforehand, as load does.
    for (int32_t g = groupValues.count(); g-- > 0;)
        if (groupValues[g]) CMemPool::free(groupValues[g]);
    groupValues.clear();
    elementCounts.clear();
    groupCount = 0;
}

void CAudioParamStorage::clear()
{
    // The table is emptied as a whole, so neither groups nor template need their items removed one
    // by one. The layout fields keep their values.
    freeGroups();
    data.clear();
    groupTemplate.clear();
    m_templateShared = false;
}

void CAudioParamStorage::resetLayout(const CAudioParamLayout& l)
{
    // Old contents go before the layout changes, since their doubles would be misread under
    // another element size or data type.
    clear();
    elementSize = l.elementSize;
    dataType = l.dataType;
    isSingleGroup = l.isSingleGroup;
    isSingleElement = l.isSingleElement;
    hasLayout = true;
}

bool CAudioParamStorage::reserveElements(int32_t group, int64_t n, void** room)
{
    // Makes room only and leaves elementCounts alone; the caller raises the count once the
    // elements are filled. Three elements of size 2 need 6 components, or 48 bytes.
    const int64_t components = n * (elementSize > 0 ? elementSize : 0);
    if (components <= 0) return true;
    if (components > kMaxGroupComponents) return false;
    const uint64_t bytes = uint64_t(components) * sizeof(double);
    double* block = groupValues[group];
    // A block that is large enough stays where it is, and blocks are not shrunk here.
    if (block && CMemPool::capacityOf(block) >= bytes) return true;
    // The caller may offer a spare block through room. It is exchanged for the group's old block,
    // which may be null, so afterwards the caller owns whatever *room holds.
    if (room && *room && CMemPool::capacityOf(*room) >= bytes) {
        auto* taken = static_cast<double*>(*room);
        // Only the live elements are carried over, not the unused capacity behind them.
        const int64_t held = block ? int64_t(elementCounts[group]) * elementSize : 0;
        if (held > 0) std::memcpy(taken, block, sizeof(double) * size_t(held));
        *room = block;
        groupValues[group] = taken;
        return true;
    }
    double* grown = static_cast<double*>(CMemPool::realloc(block, bytes));
    // On failure groupValues keeps its pointer, and the caller learns of it only from the result.
    if (!grown) return false;
    groupValues[group] = grown;
    return true;
}

void CAudioParamStorage::deleteItems(int32_t group, int32_t from, int32_t to)
{
    const double* block = groupValues[group];
    // Removes the items of elements from to to-1 but leaves their stale indices in the block. The
    // caller must overwrite those slots, lower the count or free the block. Plain doubles own no
    // items, so nothing happens for them.
    if (!block || !holdsItems()) return;
    for (int64_t i = int64_t(from) * elementSize; i < int64_t(to) * elementSize; ++i)
        data.remove(CAudioParamData::roundIndex(block[i]));
}

void CAudioParamStorage::setGroupCount(int32_t n)
{
    if (n < 0) n = 0;
    // Groups go from the end, each losing its items while its block can still be read. groupCount
    // follows in every round, so it matches both arrays throughout.
    while (groupCount > n) {
        const int32_t g = groupCount - 1;
        deleteItems(g, 0, elementCounts[g]);
        if (groupValues[g]) CMemPool::free(groupValues[g]);
        groupValues.resize(g);
        elementCounts.resize(g);
        groupCount = g;
    }
    if (groupCount < n) {
        groupValues.resize(n);  // new groups: null block, no elements
        elementCounts.resize(n);
        // Out of memory: keep the groups both arrays could take.
        const int got = groupValues.count() < elementCounts.count() ? groupValues.count() : elementCounts.count();
        groupValues.resize(got);
        elementCounts.resize(got);
        // The count may be lower than asked for. Callers find out by comparing groupCount, as
        // apply and parseDefValues do.
        groupCount = got;
    }
}

int32_t CAudioParamStorage::copyOrEmpty(int32_t index, const CAudioParamData* source, CAudioParamData* movable)
{
    int32_t copied = 0;
    // Items are taken out of a table the caller gives up and copied from any other. If neither
    // yields an item, an empty one of the right type stands in, so the slot does not keep a
    // foreign index.
    if (source && source == movable)
        copied = data.takeItem(index, *movable);
    else if (source)
        copied = data.copyItem(index, *source);
    return copied ? copied : data.addEmpty(CAudioParamDataItem::typeForData(dataType));
}

void CAudioParamStorage::dropTemplate()
{
    // A shared template names the same items as group 0. Removing them here would pull them from
    // under that group, so only a template with items of its own removes them.
    if (holdsItems() && !m_templateShared)
        for (double v : groupTemplate) data.remove(CAudioParamData::roundIndex(v));
    groupTemplate.clear();
    m_templateShared = false;
}

void CAudioParamStorage::setGroupTemplate(const double* values, int32_t count, const CAudioParamData* source)
{
    // The old template goes first, so values must not point into it; apply makes a copy when they
    // do.
    dropTemplate();
    if (elementSize < 1 || !values || count <= 0) return;
    // With element size 3, a count of 7 becomes 6.
    count -= count % elementSize;  // whole elements only
    groupTemplate.resize(count);
    // A resize that ran out of memory shows only in the count. The template is then left empty
    // rather than partly filled.
    if (groupTemplate.count() != count) {
        groupTemplate.clear();
        return;
    }
    // Items are copied, so this template owns what it names and is not marked as shared.
    for (int32_t i = 0; i < count; ++i)
        groupTemplate[i] = holdsItems() ? double(copyOrEmpty(CAudioParamData::roundIndex(values[i]), source)) : values[i];
}

void CAudioParamStorage::setTemplateFromFirstGroup()
{
    // Removes the items of a template that owned its own before the new one is built; the group's
    // blocks are not touched.
    dropTemplate();
    if (groupCount == 0 || elementSize < 1) return;
    const int32_t count = elementCounts[0] * elementSize;
    groupTemplate.resize(count);
    if (groupTemplate.count() != count) {
        groupTemplate.clear();
        return;
    }
    if (count) std::memcpy(groupTemplate.data(), groupValues[0], sizeof(double) * size_t(count));
    // Only the doubles were copied, so for item types template and group 0 now name the same
    // items. The flag tells dropTemplate to leave those to the group.
    m_templateShared = holdsItems();
}

// Elements from..to-1 of a group whose block has room for them. Without a template the
// gap gets zeros (double) or fresh empty items (string, raw): every index a store holds
// names an item of its own table.
void CAudioParamStorage::fillGap(int32_t group, int32_t from, int32_t to)
{
    double* block = groupValues[group];
    const int32_t templateElements = elementSize > 0 ? groupTemplate.count() / elementSize : 0;
    for (int32_t i = from; i < to; ++i) {
        // Past the template's end its first element repeats. With a template of 2 elements and a
        // gap from 1 to 4, elements 1, 2 and 3 take template elements 1, 0 and 0.
        const int32_t t = i < templateElements ? i : 0;
        for (int32_t k = 0; k < elementSize; ++k) {
            double& slot = block[int64_t(i) * elementSize + k];
            // Template items are copied within the same table, so each filled slot owns an item
            // and removing one later does not affect its neighbours.
            if (templateElements == 0)
                slot = holdsItems() ? double(data.addEmpty(CAudioParamDataItem::typeForData(dataType))) : 0.0;
            else if (holdsItems())
                slot = double(copyOrEmpty(CAudioParamData::roundIndex(groupTemplate[t * elementSize + k]), &data));
            else
                slot = groupTemplate[t * elementSize + k];
        }
    }
}

// ---- Changes --------------------------------------------------------------------------

void CAudioParamStorage::apply(const CAudioParamChange& change, CAudioParamData* movable, void** room)
{
    // A whole-parameter change brings its own layout and rebuilds the store. Any other change must
    // match the present layout or is dropped without a report, and the checks that follow all come
    // before the first write.
    const bool whole = change.group == CAudioParamChange::kWholeParameter;
    if (!whole && (!hasLayout || change.layout() != layout())) return;
    // What a stream could not carry either; an internal record never comes near it.
    const int64_t es = change.elementSize;
    if (es < 1 || change.dataType < 0 || change.dataType > CAudioParamLayout::kRaw) return;
    if (!whole && (change.group < 0 || change.group >= kMaxGroupCount)) return;
    if (change.elementOffset < 0 || change.elementCount < 0) return;
    // The sum is taken in 64 bits, because two valid 32-bit numbers can add up to more than 32
    // bits hold.
    if (!fitsGroup(change.elementSize, change.dataType, int64_t(change.elementOffset) + change.elementCount)) return;
    const int64_t valueCount = int64_t(change.elementCount) * es;
    // Null values are accepted when there is nothing to write, as in a replacing change that only
    // shortens a group.
    if (valueCount > 0 && !change.values) return;

    // The record may point into this store (its table, or the block about to move): work
    // from copies then. A whole-parameter change clears the store first, so always copies,
    // unless the record is the caller's own (never a view of this store).
    const double* values = change.values;
    const CAudioParamData* source = change.data;
    CDoubleArray valueCopy;
    CAudioParamData dataCopy;
    const int32_t g = whole ? 0 : change.group;
    // Only the block of the target group can move during this call, so it is the only block
    // tested; the blocks of other groups stay in place.
    const double* target = g < groupCount ? groupValues[g] : nullptr;
    // The test spans the block's full capacity, not just its live elements, since the whole block
    // may be moved or handed back through room.
    const bool valuesAlias =
        values && ((target && values >= target && values < target + CMemPool::capacityOf(target) / sizeof(double)) ||
                   (values >= groupTemplate.data() && values < groupTemplate.data() + groupTemplate.count()));
    const bool owned = movable && source == movable;
    if (valueCount > 0 && ((whole && !owned) || valuesAlias)) {
        valueCopy.resize(int(valueCount));
        // Running out of memory here ends the call while the store is still unchanged.
        if (valueCopy.count() != valueCount) return;
        std::memcpy(valueCopy.data(), values, sizeof(double) * size_t(valueCount));
        values = valueCopy.data();
    }
    // Old items are removed before the new ones are copied in. When a group is written back onto
    // itself, the items named by the record would be gone by then, so it reads from a copy of the
    // table. Doubles do not use the table.
    if (source == &data && change.dataType != CAudioParamLayout::kDouble) {
        dataCopy.assign(data);
        source = &dataCopy;
    }

    // The values serve twice, as the template and as the content of group 0. The template copies
    // its items, because the write further down still needs them in the source.
    if (whole) {
        resetLayout(change.layout());
        setGroupTemplate(values, int32_t(valueCount), source);
    }
    // Groups between the old count and g come into being without elements. If memory gives out
    // before g exists, the change ends here.
    if (g >= groupCount) setGroupCount(g + 1);
    if (g >= groupCount) return;

    const int32_t o = change.elementOffset;
    const int32_t end = o + change.elementCount;
    int32_t c = elementCounts[g];
    // All room first: nothing below can fail half-way.
    if (!reserveElements(g, end > c ? end : c, room)) return;
    // With 2 elements present and a write at offset 5, elements 2, 3 and 4 are filled and the
    // count becomes 5 before the new values go in.
    if (c < o) {
        fillGap(g, c, o);
        elementCounts[g] = c = o;
    }
    // Take 6 elements and a write of 2 at offset 1, so end is 3. Without isReplacing, the items of
    // elements 1 and 2 go and the count stays 6. With it, the items of 1 to 5 go and the count
    // becomes 3.
    if (holdsItems()) deleteItems(g, o, change.isReplacing || c < end ? c : end);
    if (c < end || change.isReplacing) elementCounts[g] = end;

    double* block = groupValues[g];
    if (!holdsItems()) {
        if (valueCount) std::memcpy(block + int64_t(o) * es, values, sizeof(double) * size_t(valueCount));
    } else {
        // The record's indices count in its own table. Each is exchanged for the index of the item
        // placed in this one, so 4 there may become 9 here.
        for (int64_t i = 0; i < valueCount; ++i)
            block[o * es + i] = double(copyOrEmpty(CAudioParamData::roundIndex(values[i]), source, movable));
    }
}

void CAudioParamStorage::describeGroup(int32_t group, CAudioParamChange& out) const
{
    out.group = group;
    out.elementOffset = 0;
    out.elementCount = elementCount(group);
    out.isReplacing = true;
    out.source = nullptr;
    out.setLayout(layout());
    // The record is a view: values and data point into this store and hold only until the store
    // changes. Applying it back to the same store is the case for which apply makes its copies.
    out.values = out.elementCount ? groupData(group) : nullptr;
    out.data = &data;
}

void CAudioParamStorage::assign(const CAudioParamStorage& source)
{
    // Without this test the reset below would clear the source before it is read.
    if (this == &source) return;
    resetLayout(source.layout());
    // resetLayout has just set the flag to true; copying it afterwards lets a source without a
    // layout pass that state on.
    hasLayout = source.hasLayout;
    setGroupCount(source.groupCount);
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t n = source.elementCounts[g];
        // A group that gets no room keeps zero elements, and the remaining groups are still
        // copied.
        if (!reserveElements(g, n)) continue;
        const int64_t components = int64_t(n) * elementSize;
        for (int64_t i = 0; i < components; ++i)
            groupValues[g][i] = holdsItems()
                                    ? double(copyOrEmpty(CAudioParamData::roundIndex(source.groupValues[g][i]), &source.data))
                                    : source.groupValues[g][i];
        // Raised only after every component is written, so the count does not cover unset slots.
        elementCounts[g] = n;
    }
    // The copied template owns its items even where the source shares them with its first group.
    setGroupTemplate(source.groupTemplate.data(), source.groupTemplate.count(), &source.data);
}

// ---- Access ---------------------------------------------------------------------------

double CAudioParamStorage::value(int32_t group, int32_t element, int32_t component) const
{
    // Out of range reads as 0.0, which for item types is also the index for "no item", so
    // getString and getRaw can pass the result straight on. With element size 3, element 2 and
    // component 1 sit at position 7.
    if (element < 0 || element >= elementCount(group) || component < 0 || component >= elementSize) return 0.0;
    return groupValues[group][int64_t(element) * elementSize + component];
}

const CString& CAudioParamStorage::getString(int32_t group, int32_t element) const
{
    if (!holdsItems()) return CString::empty();
    return data.getString(CAudioParamData::roundIndex(value(group, element)));
}

const CByteBuffer& CAudioParamStorage::getRaw(int32_t group, int32_t element) const
{
    // A reference must be returned in every case, so a store of doubles asks the table for item 0.
    return data.getRaw(holdsItems() ? CAudioParamData::roundIndex(value(group, element)) : 0);
}

bool CAudioParamStorage::clampToRanges(const double* minima, const double* maxima, int32_t count)
{
    // String and raw components are item indices: a range would only break them.
    if (holdsItems()) return true;
    bool finite = true;
    // If either array is missing no component has a range, and the loop only looks for non-finite
    // values. Components beyond count are treated the same way.
    const int32_t ranged = !minima || !maxima ? 0 : (count < elementSize ? count : elementSize);
    for (int32_t g = 0; g < groupCount; ++g) {
        double* block = groupValues[g];
        for (int32_t e = 0; e < elementCounts[g]; ++e) {
            for (int32_t k = 0; k < elementSize; ++k) {
                double& v = block[int64_t(e) * elementSize + k];
                // Tested before clamping, because an infinity would otherwise turn into a bound
                // and go unnoticed. The value stays as it is and the result becomes false.
                if (!std::isfinite(v)) {
                    finite = false;
                    continue;
                }
                if (k >= ranged) continue;
                // The bounds may come in either order: a minimum of 10 and a maximum of 0 still
                // mean 0 to 10, so 12 becomes 10.
                const double lo = minima[k] < maxima[k] ? minima[k] : maxima[k];
                const double hi = minima[k] < maxima[k] ? maxima[k] : minima[k];
                if (v < lo)
                    v = lo;
                else if (v > hi)
                    v = hi;
            }
        }
    }
    return finite;
}

bool CAudioParamStorage::findNonFinite(int32_t* group, int64_t* position) const
{
    // Indices are not measured values, so item types have nothing to find. Otherwise the first hit
    // ends the search, and the outputs are written only then. The position counts components: 7
    // with element size 3 is element 2, component 1.
    if (holdsItems()) return false;
    for (int32_t g = 0; g < groupCount; ++g) {
        const int64_t n = int64_t(elementCounts[g]) * elementSize;
        for (int64_t i = 0; i < n; ++i)
            if (!std::isfinite(groupValues[g][i])) {
                *group = g;
                *position = i;
                return true;
            }
    }
    return false;
}

// ---- Storage set ----------------------------------------------------------------------

CError* CAudioParamStorage::save(COutputStream& stream, int32_t group) const
{
    if (group < -1 || group >= groupCount)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioParamStorage_save_BadGroup Group %1 does not exist.",
                         dec(group));
    // With 4 groups, -1 covers 0 to 3, while 2 covers just that group. A single group is written
    // as a set of one, so load reads it back as group 0.
    const int32_t first = group < 0 ? 0 : group;
    const int32_t last = group < 0 ? groupCount : group + 1;
    const int32_t head[4] = {kVersion, elementSize, dataType, last - first};
    for (int32_t v : head)
        if (CError* e = CAudioStreamIO::writeInt32(stream, v)) return QEL_PASS(e, CString::empty());

    // Each group is its element count followed by its doubles, so the reader knows a group's size
    // before its values.
    if (!holdsItems()) {
        for (int32_t g = first; g < last; ++g) {
            if (CError* e = CAudioStreamIO::writeInt32(stream, elementCounts[g])) return QEL_PASS(e, CString::empty());
            if (CError* e = CAudioStreamIO::writeDoubles(stream, groupValues[g], int64_t(elementCounts[g]) * elementSize))
                return QEL_PASS(e, CString::empty());
        }
        return nullptr;
    }

    // The table goes first, so the indices are collected aside while it fills.
    CAudioParamData scratch;
    CWriteSeqBuffer indices;
    CError* memoryError = nullptr;
    for (int32_t g = first; g < last; ++g) {
        // After the first error nothing more is written to indices, but the loop goes on filling
        // the scratch table, which is still saved.
        if (!memoryError) memoryError = CAudioStreamIO::writeInt32(indices, elementCounts[g]);
        const int64_t components = int64_t(elementCounts[g]) * elementSize;
        for (int64_t i = 0; i < components; ++i) {
            // The index written is the scratch table's, not the store's, so the stream holds only
            // items that the saved groups use.
            const int32_t index = copyForStream(scratch, &data, groupValues[g][i], dataType);
            if (!memoryError) memoryError = CAudioStreamIO::writeInt32(indices, index);
        }
    }
    // Only running out of memory fails a memory stream; the output then lacks indices
    // and the reader reports the stream as cut short.
    if (memoryError) CError::report(QEL_PASS(memoryError, CString::empty()));
    // load reads the table before the counts and indices and checks each index against it, so this
    // order must stay.
    if (CError* e = scratch.save(stream)) return QEL_PASS(e, CString::empty());
    if (CError* e = indices.writeTo(stream)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioParamStorage::load(CInputStream& stream)
{
    int32_t version = 0, esize = 0, dtype = 0, count = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, version)) return QEL_PASS(e, CString::empty());
    // Checked before anything else is read, since another version may arrange the rest
    // differently.
    if (version != kVersion)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.", dec(version));
    if (CError* e = CAudioStreamIO::readInt32(stream, esize)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::readInt32(stream, dtype)) return QEL_PASS(e, CString::empty());
    // The stream does not set the layout; it must match the one this store already has. The two
    // single flags are not part of the stream.
    if (esize != elementSize || dtype != dataType)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, dtype=%2; should be: esize=%3, dtype=%4).",
                         dec(esize), dec(dtype), dec(elementSize), dec(dataType));
    if (CError* e = CAudioStreamIO::readInt32(stream, count)) return QEL_PASS(e, CString::empty());
    // Each group takes at least 4 bytes for its element count, so 1000 groups need 4000. A count
    // the stream cannot back is refused before memory is spent on it.
    if (count < 0 || count > kMaxGroupCount || !CAudioStreamIO::mayHold(stream, count, 4))
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioParamStorage_load_BadGroupCount Invalid group count %1.",
                         dec(count));

    // Everything is read and checked aside; the store changes only once all of it is good.
    CAudioParamData scratch;
    if (holdsItems())
        if (CError* e = scratch.load(stream)) return QEL_PASS(e, CString::empty());
    CPendingBlocks pending;
    CDoubleArray values;
    for (int32_t g = 0; g < count; ++g) {
        int32_t n = 0;
        if (CError* e = CAudioStreamIO::readInt32(stream, n)) return QEL_PASS(e, CString::empty());
        // Computed in 64 bits so the product cannot overflow before it is tested. For doubles, 3
        // elements of size 2 must find 48 bytes in the stream; indices take 4 bytes each.
        const int64_t components = int64_t(n) * elementSize;
        if (n < 0 || !fitsGroup(elementSize, dataType, n) ||
            !CAudioStreamIO::mayHold(stream, components, holdsItems() ? 4 : 8))
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioParamStorage_load_BadElementCount Invalid element count %1 in group %2.",
                             dec(n), dec(g));
        values.clear();
        if (!holdsItems()) {
            if (CError* e = CAudioStreamIO::readDoubles(stream, values, components)) return QEL_PASS(e, CString::empty());
        } else {
            for (int64_t i = 0; i < components; ++i) {
                int32_t index = 0;
                if (CError* e = CAudioStreamIO::readInt32(stream, index)) return QEL_PASS(e, CString::empty());
                // Every index must exist in the table just read, or the copy into the store later
                // would find nothing under it.
                if (!scratch.contains(index))
                    return QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CAudioParamStorage_load_MissingItem Item %1 is missing from the data table.",
                                     dec(index));
                values.append(double(index));
            }
            // append reports no failure, so lost values show up only as a short count.
            if (values.count() != components)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CAudioParamStorage_load_NoMemory Out of memory reading a storage set.");
        }
        // An empty group keeps a null block, the form setGroupCount gives to new groups.
        double* block = nullptr;
        if (components > 0) {
            block = static_cast<double*>(CMemPool::alloc(uint64_t(components) * sizeof(double)));
            if (!block)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CAudioParamStorage_load_NoMemory Out of memory reading a storage set.");
            std::memcpy(block, values.data(), sizeof(double) * size_t(components));
        }
        pending.blocks.append(block);
        pending.counts.append(n);
        // The block is freed by hand only if it did not get into pending.blocks. If just the count
        // failed to append, the destructor frees it, and doing so here as well would free it
        // twice.
        if (pending.blocks.count() != g + 1 || pending.counts.count() != g + 1) {
            if (pending.blocks.count() != g + 1 && block) CMemPool::free(block);
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioParamStorage_load_NoMemory Out of memory reading a storage set.");
        }
    }

    // Room for the new groups is made while failure can still leave the old contents standing.
    groupValues.grow(count);
    elementCounts.grow(count);
    if (groupValues.capacity() < count || elementCounts.capacity() < count)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioParamStorage_load_NoMemory Out of memory reading a storage set.");

    // The new items join the table under fresh indices before anything old goes: out of
    // memory, those that joined leave again and the store is as it was.
    if (holdsItems()) {
        for (int32_t g = 0; g < count; ++g) {
            const int64_t components = int64_t(pending.counts[g]) * elementSize;
            for (int64_t i = 0; i < components; ++i) {
                // The new items get numbers beside the old ones, which are still in place. The
                // pending block is rewritten as it goes, so it holds store indices up to i and
                // scratch indices from there on.
                const int32_t index = data.copyItem(CAudioParamData::roundIndex(pending.blocks[g][i]), scratch);
                if (index) {
                    pending.blocks[g][i] = double(index);
                    continue;
                }
                // Undoes exactly what was copied. After a failure at group 1, component 2, that is
                // all of group 0 and components 0 and 1 of group 1. The later entries are still
                // scratch indices, and removing those could hit unrelated items of the store.
                for (int32_t h = 0; h <= g; ++h)
                    for (int64_t j = 0; j < (h < g ? int64_t(pending.counts[h]) * elementSize : i); ++j)
                        data.remove(CAudioParamData::roundIndex(pending.blocks[h][j]));
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CAudioParamStorage_load_NoMemory Out of memory reading a storage set.");
            }
        }
    }

    // Commit: the old groups' items go.
    for (int32_t g = 0; g < groupCount; ++g) deleteItems(g, 0, elementCounts[g]);
    // Must follow the removal above, which reads the indices from these blocks.
    freeGroups();
    groupValues.assign(pending.blocks);
    elementCounts.assign(pending.counts);
    pending.blocks.clear();  // the store owns them now
    groupCount = count;
    return nullptr;
}

// ---- Default values -------------------------------------------------------------------

CError* CAudioParamStorage::parseDefValues(const CString& text, const CAudioParamLayout& l,
                                           const CAudioParamValueParser* parser)
{
    // Groups end at ';', elements at ',' and, for sizes above 1, components at a blank. With size
    // 2, "1 2,3 4;5 6" gives group 0 the elements (1, 2) and (3, 4) and group 1 the element (5,
    // 6).
    resetLayout(l);
    const int32_t length = text.length();
    int32_t g = 0, e = 0, c = 0, start = 0;
    for (int32_t i = 0; i <= length; ++i) {
        // The end of the text acts as a ';', so the last element closes like the others. An empty
        // text is therefore one empty token, not zero groups.
        const uint32_t ch = i < length ? text.charAt(i) : uint32_t(';');
        const bool endsElement = ch == ',' || ch == ';';
        // With element size 1 a blank belongs to the token, so a default string can contain
        // blanks.
        if (!endsElement && !(ch == ' ' && elementSize > 1)) continue;

        // Catches surplus components: with size 2, "1 2 3" fails on the third token.
        if (c >= elementSize)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
        const CString token = CString::substring(text, start, i - start);
        double v = 0.0;
        if (dataType == CAudioParamLayout::kDouble) {
            // Numbers cannot be read without a parser, so a null one is a parsing error, but only
            // for the double type.
            bool ok = parser != nullptr;
            if (parser) v = parser->parseComponent(c, token, &ok);
            if (!ok)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
        } else {
            // Raw defaults ignore the token's text: each token just adds an empty raw item.
            v = double(dataType == CAudioParamLayout::kString ? data.addString(token) : data.addRaw());
        }
        // A group is created when its first token arrives, so groups appear strictly in order.
        if (g == groupCount) setGroupCount(g + 1);
        if (g >= groupCount || (e == elementCounts[g] && !reserveElements(g, e + 1)))
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioParamStorage_parseDefValues_NoMemory Out of memory parsing default values.");
        if (e == elementCounts[g]) {
            // A new element starts zeroed, so a later failure leaves no stale components.
            std::memset(groupValues[g] + int64_t(e) * elementSize, 0, sizeof(double) * size_t(elementSize));
            elementCounts[g] = e + 1;
        }
        groupValues[g][int64_t(e) * elementSize + c] = v;

        // Catches missing components: with size 2, "1,2 3" fails at position 1, where the first
        // element ends after one component.
        if (endsElement && c + 1 != elementSize)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioParamStorage_parseDefValues_NoElements Not enough default elements at pos %1.",
                             dec(i));
        // A blank gets this far only when elements have several components; it moves on within the
        // same element.
        if (ch == ' ') {
            ++c;
        } else if (ch == ',') {
            ++e;
            c = 0;
        } else {
            ++g;
            e = 0;
            c = 0;
        }
        start = i + 1;
    }
    // Reached only if the whole text was parsed, so a failed parse leaves no template.
    setTemplateFromFirstGroup();
    return nullptr;
}

// ---- Change record stream ----------------------------------------------------------
// The record's stream lives beside the storage set's: both report this file's location.

CError* CAudioParamChange::save(COutputStream& stream) const
{
    // load picks these eight numbers by position, so their order is part of the format.
    const int32_t head[8] = {group,    elementOffset, elementCount,         isReplacing ? 1 : 0,
                             elementSize, dataType,   isSingleGroup ? 1 : 0, isSingleElement ? 1 : 0};
    for (int32_t v : head)
        if (CError* e = CAudioStreamIO::writeInt32(stream, v)) return QEL_PASS(e, CString::empty());
    // Negative sizes count as zero, which leaves a record without components.
    const int64_t components = int64_t(elementCount > 0 ? elementCount : 0) * (elementSize > 0 ? elementSize : 0);
    if (dataType == CAudioParamLayout::kDouble) {
        if (components && !values)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioParamChange_save_NoValues Change has no values.");
        if (CError* e = CAudioStreamIO::writeDoubles(stream, values, components)) return QEL_PASS(e, CString::empty());
        return nullptr;
    }
    // Indices are renumbered 1, 2, 3 ... into a table of exactly the items they name.
    CAudioParamData scratch;
    // Here the indices precede the table, the reverse of the storage set's order, so no side
    // buffer is needed.
    for (int64_t i = 0; i < components; ++i) {
        const int32_t index = copyForStream(scratch, data, values ? values[i] : 0.0, dataType);
        if (CError* e = CAudioStreamIO::writeInt32(stream, index)) return QEL_PASS(e, CString::empty());
    }
    if (CError* e = scratch.save(stream)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CAudioParamChange::load(CAudioParamChangeBuffer& buffer, CInputStream& stream, void* sourceObject)
{
    int32_t head[8];
    for (int32_t& v : head)
        if (CError* e = CAudioStreamIO::readInt32(stream, v)) return QEL_PASS(e, CString::empty());
    const int32_t g = head[0], offset = head[1], count = head[2], esize = head[4], dtype = head[5];
    const bool items = dtype != CAudioParamLayout::kDouble;
    const int64_t components = int64_t(count) * esize;
    const bool groupOk = g == kWholeParameter || (g >= 0 && g < CAudioParamStorage::kMaxGroupCount);
    // String and raw records must have exactly one component per element; doubles may have more.
    const bool layoutOk = esize >= 0 && dtype >= CAudioParamLayout::kDouble && dtype <= CAudioParamLayout::kRaw &&
                          (!items || esize == 1);
    // The sizes are checked against the group limit and against what the stream can hold before
    // any value is read.
    if (!groupOk || offset < 0 || count < 0 || !layoutOk ||
        !CAudioParamStorage::fitsGroup(esize, dtype, int64_t(offset) + count) ||
        !CAudioStreamIO::mayHold(stream, components, items ? 4 : 8))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioParamChange_load_Invalid Invalid change record (group %1, offset %2, count %3, esize %4, dtype %5).",
                         dec(g), dec(offset), dec(count), dec(esize), dec(dtype));

    CDoubleArray read;
    CAudioParamData table;
    if (!items) {
        if (CError* e = CAudioStreamIO::readDoubles(stream, read, components)) return QEL_PASS(e, CString::empty());
    } else {
        for (int64_t i = 0; i < components; ++i) {
            int32_t index = 0;
            if (CError* e = CAudioStreamIO::readInt32(stream, index)) return QEL_PASS(e, CString::empty());
            // The table follows the indices in this stream, so they are kept as doubles and
            // checked once it has been read.
            read.append(double(index));
        }
        if (CError* e = table.load(stream)) return QEL_PASS(e, CString::empty());
        for (double v : read)
            if (!table.contains(int32_t(v)))
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CAudioParamChange_load_MissingItem Item %1 is missing from the data table.",
                                 dec(int64_t(v)));
    }
    // Covers both branches: values lost for lack of memory leave the count short.
    if (read.count() != components)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioParamChange_load_NoMemory Out of memory reading a change.");

    // Record and buffer change only from here on, so a load that returns an error leaves both as
    // they were.
    buffer.values.assign(read);
    buffer.data.swap(table);
    group = g;
    elementOffset = offset;
    elementCount = count;
    isReplacing = head[3] != 0;
    source = sourceObject;
    elementSize = esize;
    dataType = dtype;
    isSingleGroup = head[6] != 0;
    isSingleElement = head[7] != 0;
    // Taken after the assignment, which may have moved the array. The record owns neither values
    // nor table, so the buffer must outlive it and stay unchanged while it is in use.
    values = buffer.values.count() ? buffer.values.data() : nullptr;
    data = &buffer.data;
    return nullptr;
}

}  // namespace qel
