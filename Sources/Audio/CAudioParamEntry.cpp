/*
 * Holds the current value of one parameter and passes its changes on. Setters, resets, defaults
 * and blocks for a single group build a CAudioParamChange and send it through setValue, which
 * applies it to m_values; a block for all groups replaces m_values at once and then reports group
 * by group. Both ways end in afterApply, which numbers the change, queues it, tells registry and
 * listeners and runs the filters. What the audio thread must not do is put off by deferWork.
 * Methods that change values take the entry lock and hand it on to the methods they call.
 */
#include "Audio/CAudioParamEntry.h"

#include <cmath>
#include <cstdio>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/CAudioParamWatcher.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutex.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

// Element j of the store's template, element 0 when the template is shorter; null when it
// has none.
const double* templateElement(const CAudioParamStorage& s, int64_t j, int32_t elementSize)
{
    // The result points into the template itself and is good only until that changes; j must not
    // be negative. With size 2 and six numbers, j = 2 starts at number 4, while j = 3 goes back to
    // number 0.
    if (elementSize <= 0) return nullptr;
    const int64_t n = s.groupTemplate.count() / elementSize;
    if (n <= 0) return nullptr;
    return s.groupTemplate.data() + (j < n ? j : 0) * elementSize;
}

int32_t templateElementCount(const CAudioParamStorage& s)
{
    return s.elementSize > 0 ? s.groupTemplate.count() / s.elementSize : 0;
}

// The template's first component of element position p (its first component when shorter).
double templateComponent(const CAudioParamStorage& s, int32_t p)
{
    const int n = s.groupTemplate.count();
    if (n <= 0) return 0.0;
    // Computed in 64 bits so that a large position cannot overflow before the range test. Position
    // 1 with size 2 reads number 2.
    const int64_t k = int64_t(p) * (s.elementSize > 0 ? s.elementSize : 1);
    return p >= 0 && k < n ? s.groupTemplate[int(k)] : s.groupTemplate[0];
}

// Copies no values: the change keeps the pointers, so the numbers and the table must outlive its
// use. Callers that pass a template element test c.values afterwards to learn whether there was
// one.
void makeChange(CAudioParamChange& c, int32_t group, int32_t offset, int32_t count, bool replacing, void* source,
                const CAudioParamLayout& layout, const double* values, const CAudioParamData* data)
{
    c.group = group;
    c.elementOffset = offset;
    c.elementCount = count;
    c.isReplacing = replacing;
    c.source = source;
    c.setLayout(layout);
    c.values = count > 0 ? values : nullptr;
    c.data = data;
}

void logLine(const char* text, const CString& name)
{
    // The precisions keep the longest line inside the buffer: 1023 + 4 + 250 characters and the
    // terminator make 1278 of 1280 bytes.
    char line[1280];
    if (name.isEmpty())
        std::snprintf(line, sizeof line, "%.1023s", text);
    else
        std::snprintf(line, sizeof line, "%.1023s // %.250s", text, name.cstr());
    CConsole::print(line);
}

}  // namespace

CAudioParamEntry::CAudioParamEntry()
{
    // Methods here build a new lock while their caller still holds one on the same entry; a
    // recursive mutex lets one thread do that.
    initRecursiveMutex(&m_mutex);
    initRecursiveMutex(&m_registryListMutex);
}

CAudioParamEntry::~CAudioParamEntry()
{
    pthread_mutex_destroy(&m_registryListMutex);
    pthread_mutex_destroy(&m_mutex);
}

bool CAudioParamEntry::isUndoable()
{
    // The description settles most cases without the list mutex, which is needed just for a global
    // parameter that is neither storable nor persistent.
    if (!m_info) return false;
    if (m_info->isStorable || m_info->isPersistent) return true;
    // A global parameter that a registry keeps in its presets (the colour scheme) is a user's edit too, and so is
    // that registry's preset name: an edit sets it to "User" in the same step, and undo must give the name back.
    if (!m_info->isGlobal) return false;
    CMutexLock guard(m_registryListMutex);
    if (m_namedRegistry && m_namedRegistry->getIsGlobalParamStorable()) return true;
    for (int i = 0; i < m_registries.count(); ++i)
        if (m_registries[i]->getIsGlobalParamStorable()) return true;
    return false;
}

// ---- setValue -------------------------------------------------------------------------------

void CAudioParamEntry::setValue(const CAudioParamChange& change, CAudioParamLock* caller,
                                const CAudioParamChangeContext& context)
{
    // Nothing is returned, so a change that does not get the lock is dropped without the caller
    // hearing of it.
    CAudioParamLock lock(this, caller);
    if (!lock.isLocked()) return;

    // A whole-parameter change has no single group whose length could be compared, so it skips the
    // gap filling.
    if (change.group != CAudioParamChange::kWholeParameter) {
        const int32_t cur = m_values.elementCount(change.group);
        if (change.elementOffset > cur) {
            // A change past the end would leave a gap: fill it with template elements.
            const int32_t size = change.elementSize;
            // With 2 elements present and one new element at offset 5, gap is 3 and total is 4:
            // template elements 2, 3 and 4 go first, then the new one, all sent at offset 2. The
            // sum is taken in 64 bits and checked before memory is asked for.
            const int64_t gap = int64_t(change.elementOffset) - cur;
            const int64_t total = gap + (change.elementCount > 0 ? change.elementCount : 0);
            if (size <= 0 || total > INT32_MAX || !CAudioParamStorage::fitsGroup(size, change.dataType, total)) return;
            CDoubleArray buffer;
            buffer.resize(int(total * size));
            if (buffer.count() != int(total * size)) return;  // out of memory
            CAudioParamData table;
            const bool items = change.dataType != CAudioParamLayout::kDouble;
            // The change's items are cloned under their old indices before gap items are added
            // behind them. So the numbers in change.values stay valid in this table and can be
            // copied unchanged below.
            if (items && change.data) table.assign(*change.data);
            double* out = buffer.data();
            for (int64_t j = cur; j < change.elementOffset; ++j) {
                const double* t = templateElement(m_values, j, size);
                for (int32_t k = 0; k < size; ++k) {
                    const double v = t ? t[k] : 0.0;
                    *out++ = items ? double(table.copyItem(CAudioParamData::roundIndex(v), m_values.data)) : v;
                }
            }
            if (change.elementCount > 0 && change.values)
                std::memcpy(out, change.values, sizeof(double) * size_t(change.elementCount) * size_t(size));
            // The copy keeps group, source and the replacing flag; only the range, the numbers and
            // the table differ.
            CAudioParamChange widened = change;
            widened.elementOffset = cur;
            widened.elementCount = int32_t(total);
            widened.values = buffer.data();
            if (items) widened.data = &table;
            // The widened change starts exactly at the current end, so this second pass finds no
            // gap and does not widen again. The buffer and table are locals that live until it
            // returns.
            setValue(widened, &lock, context);
            return;
        }
    }

    if (context.undo && isUndoable()) {
        // The two captures must enclose applyChange: the first reads the old values from m_values,
        // the second the new ones.
        context.undo->captureBefore(name(), change.group, m_values, false);
        m_values.applyChange(change);
        context.undo->captureAfter(name(), change.group, m_values, false);
    } else {
        m_values.applyChange(change);
    }
    afterApply(change, &lock, context, true);
}

void CAudioParamEntry::afterApply(const CAudioParamChange& change, CAudioParamLock* lock,
                                  const CAudioParamChangeContext& context, bool tellRegistry)
{
    // Numbered under the entry lock, so the number orders the writes of this entry as the
    // main side saw them, whichever path carries them to the audio side.
    const uint64_t sequence = ++m_changeSequence;
    // A change goes to the list or to the collector's queue, not to both. The number is used up
    // even when neither takes it, so the sequence can have gaps.
    if (context.list) {
        if (CAudioParamChangeItem* item = context.list->appendChange(this, change)) item->sequence = sequence;
    } else if (m_collector) {
        m_collector->queueChange(this, change, context.applyDirect, sequence);
    }

    const bool realtime = lock->isRealtime();
    // loadValueBlock passes false for groups that a load has removed, as they hold no value that
    // could select a preset.
    if (tellRegistry && m_registry) {
        // Selecting a preset loads values and takes registry locks: never on the audio thread.
        if (realtime)
            deferWork(kDeferRegistry, change.group, change.source);
        else
            m_registry->selectEnumeratedPreset(change, context);
    }

    if (m_collector) {
        if (realtime) {
            // Listeners run under the notifier's mutex, which other threads hold while they
            // notify: the audio thread leaves them to the deferred work.
            deferWork(kDeferNotify, change.group, change.source);
        } else {
            // The update holds plain pointers to the change, lock and context of this call, so a
            // listener must not keep them after notifyUpdate returns.
            CAudioParamUpdate update;
            update.sender = change.source;
            update.key = int64_t(reinterpret_cast<intptr_t>(this));
            update.entry = this;
            update.change = &change;
            update.lock = lock;
            update.context = &context;
            m_collector->notifyUpdate(&update);
        }
    }
    runFilters(change, lock, context);
}

void CAudioParamEntry::runFilters(const CAudioParamChange& change, CAudioParamLock* lock,
                                  const CAudioParamChangeContext& context)
{
    // One request covers every filter that returned false, since the deferred flag does not say
    // which filter it was. The remaining filters still run.
    bool deferred = false;
    for (int i = 0; i < m_filters.count(); ++i) {
        if (!m_filters[i]->run(this, lock, change, context) && !deferred) {
            deferWork(kDeferFilters, change.group, change.source);
            deferred = true;
        }
    }
}

// Notes work for later in atomics, without taking a lock in this method. Several calls before the
// work is done merge: flags and group bits add up, while the source is that of the latest call.
void CAudioParamEntry::deferWork(uint32_t what, int32_t group, void* source)
{
    // Source and group bits are stored before the release on the flags, so a thread that reads
    // those flags with acquire also sees the source and groups that belong to them.
    m_deferredSource.store(source, std::memory_order_relaxed);
    // Groups share 32 bits by their number modulo 32: group 33 sets bit 1, the same as group 1, so
    // a set bit means that one of several groups may have changed. A whole-parameter change sets
    // all bits.
    const uint32_t bits = group == CAudioParamChange::kWholeParameter ? ~0u : (1u << (uint32_t(group) & 31u));
    m_deferredGroups.fetch_or(bits, std::memory_order_relaxed);
    m_deferredFlags.fetch_or(what, std::memory_order_release);
    // The exchange lets just the first caller queue the entry; later ones find the mark already
    // set. The collector is tested first, so that without one the mark is not left set with
    // nothing queued.
    if (m_collector && !m_deferredQueued.exchange(true, std::memory_order_acq_rel)) m_collector->deferEntry(this);
}

// ---- Typed setters --------------------------------------------------------------------------

void CAudioParamEntry::setDouble(int32_t group, void* source, CAudioParamLock* caller, double value)
{
    CAudioParamLock lock(this, caller);
    // The change takes its layout from m_values, so this needs a layout there and one that holds
    // numbers.
    if (!lock.isLocked() || !m_values.hasLayout || m_values.dataType != CAudioParamLayout::kDouble) return;
    CAudioParamChange c;
    // Without a source the entry names itself as the sender. The value is this method's own
    // parameter, which lives until setValue has returned.
    makeChange(c, group, 0, 1, true, source ? source : this, m_values.layout(), &value, &m_values.data);
    setValue(c, &lock, CAudioParamChangeContext{});
}

// Shared last step of setString and setRaw. The item travels as its table index in a double, which
// holds an int32 exactly, so roundIndex gets the same index back. A parameter of another data type
// is left unchanged.
void CAudioParamEntry::setItem(int32_t group, int32_t element, CAudioParamData& table, int32_t index,
                               int32_t dataType, void* source, CAudioParamLock* caller,
                               const CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, caller);
    if (!lock.isLocked() || !m_info || m_info->dataType != dataType) return;
    const double value = index;
    CAudioParamChange c;
    makeChange(c, group, element, 1, false, source ? source : this, m_info->layout(), &value, &table);
    setValue(c, &lock, context);
}

void CAudioParamEntry::setString(int32_t group, int32_t element, const CString& text, void* source,
                                 CAudioParamLock* lock, const CAudioParamChangeContext& context)
{
    // This table lives just for the call; the store makes its own copy of the item, so nothing
    // refers to the local one afterwards.
    CAudioParamData table;
    const int32_t index = table.addString(text);
    setItem(group, element, table, index, CAudioParamLayout::kString, source, lock, context);
}

void CAudioParamEntry::setRaw(int32_t group, int32_t element, const CByteBuffer& bytes, void* source,
                              CAudioParamLock* lock, const CAudioParamChangeContext& context)
{
    CAudioParamData table;
    // addRaw takes over the storage of the buffer it is given and empties it, so it gets a copy
    // and the caller's bytes stay whole.
    CByteBuffer copy(bytes);
    const int32_t index = table.addRaw(copy);
    setItem(group, element, table, index, CAudioParamLayout::kRaw, source, lock, context);
}

const CString& CAudioParamEntry::getString(int32_t group, int32_t element) const
{
    // No lock is taken here and the result refers to the entry's own table, so the caller should
    // hold the lock while using it. setPresetNamesToUser does so.
    if (!m_info || m_info->dataType != CAudioParamLayout::kString || !m_values.hasLayout) return CString::empty();
    double component;
    // A group or element that is not stored reads as the template's text, so an emptied group
    // still gives its default.
    if (group >= 0 && group < m_values.groupCount && element >= 0 && element < m_values.elementCount(group))
        component = m_values.value(group, element, 0);
    else
        component = templateComponent(m_values, element);
    return m_values.data.getString(CAudioParamData::roundIndex(component));
}

// ---- Reset and defaults ---------------------------------------------------------------------

void CAudioParamEntry::resetValue(int32_t group, int32_t element, CAudioParamLock* caller,
                                  const CAudioParamChangeContext& context, bool useFirst)
{
    CAudioParamLock lock(this, caller);
    if (!lock.isLocked() || !m_info || group >= m_values.groupCount) return;
    CAudioParamChange c;
    // A negative group resets all groups, and a negative element resets the whole of one group;
    // the rest of the method deals with a single element.
    if (group < 0 || element < 0) {
        const int32_t first = group < 0 ? 0 : group;
        // The larger count is used so that both sides are covered: with 3 current and 5 reset
        // groups, groups 0 to 4 are set, which brings the two missing ones back. The end is fixed
        // before setValue can change the count.
        int32_t end = group < 0 ? (m_values.groupCount > m_resetValues.groupCount ? m_values.groupCount
                                                                                    : m_resetValues.groupCount)
                                : group + 1;
        for (int32_t g = first; g < end; ++g) {
            const int32_t n = m_resetValues.hasLayout ? m_resetValues.elementCount(g) : 0;
            makeChange(c, g, 0, n, true, this, m_resetValues.hasLayout ? m_resetValues.layout() : m_values.layout(),
                       m_resetValues.groupData(g), &m_resetValues.data);
            setValue(c, &lock, context);
        }
        return;
    }
    const int32_t size = m_values.elementSize;
    // Fills the group up to the wanted element first: with 2 elements present, a reset of element
    // 4 sets 2 and 3 from the template. The walk ends early when the template has nothing to give.
    for (int32_t j = m_values.elementCount(group); j < element; ++j) {
        makeChange(c, group, j, 1, false, this, m_values.layout(), templateElement(m_values, j, size), &m_values.data);
        if (!c.values) break;
        setValue(c, &lock, context);
    }
    // useFirst changes only where the value is read from; it is still written to the given group
    // and element.
    const int32_t g = useFirst ? 0 : group;
    const int32_t e = useFirst ? 0 : element;
    if (m_resetValues.hasLayout && e < m_resetValues.elementCount(g) && m_resetValues.elementSize > 0) {
        makeChange(c, group, element, 1, false, this, m_resetValues.layout(),
                   m_resetValues.groupData(g) + int64_t(e) * m_resetValues.elementSize, &m_resetValues.data);
    } else {
        // The reset values do not reach this element, so the current template stands in; without a
        // template nothing is set.
        makeChange(c, group, element, 1, false, this, m_values.layout(), templateElement(m_values, e, size),
                   &m_values.data);
        if (!c.values) return;
    }
    setValue(c, &lock, context);
}

// Puts defaults back at one of several scopes. Single groups go back to the current template,
// while kWholeParameter takes its values from the description's defaults. A negative group means
// all groups, a negative element a whole group.
void CAudioParamEntry::loadDefaultValue(int32_t group, int32_t element, bool isReplacing, CAudioParamLock* caller,
                                        const CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, caller);
    if (!lock.isLocked() || !m_info) return;
    const CAudioParamStorage& defaults = m_info->defaultValues;
    const int32_t size = m_values.elementSize;
    CAudioParamChange c;
    // Group 0 receives the template's elements as values of its own; the other groups are instead
    // emptied by a replacing change of no elements.
    auto setTemplateGroup0 = [&] {
        makeChange(c, 0, 0, templateElementCount(m_values), true, this, m_values.layout(),
                   m_values.groupTemplate.data(), &m_values.data);
        setValue(c, &lock, context);
    };
    if (group < 0) {
        // Runs at least once, so group 0 is filled even when no group exists yet.
        const int32_t end = m_values.groupCount > 1 ? m_values.groupCount : 1;
        for (int32_t g = 0; g < end; ++g) {
            if (g == 0) {
                setTemplateGroup0();
            } else {
                makeChange(c, g, 0, 0, true, this, m_values.layout(), nullptr, &m_values.data);
                setValue(c, &lock, context);
            }
        }
        return;
    }
    if (element < 0) {
        if (group == 0) {
            setTemplateGroup0();
        } else if (group == CAudioParamChange::kWholeParameter) {
            makeChange(c, group, 0, defaults.elementCount(0), true, this, m_values.layout(), defaults.groupData(0),
                       &defaults.data);
            setValue(c, &lock, context);
        } else {
            makeChange(c, group, 0, 0, true, this, m_values.layout(), nullptr, &m_values.data);
            setValue(c, &lock, context);
        }
        return;
    }
    if (group != CAudioParamChange::kWholeParameter) {
        makeChange(c, group, element, 1, isReplacing, this, m_values.layout(), templateElement(m_values, 0, size),
                   &m_values.data);
        if (c.values) setValue(c, &lock, context);
        return;
    }
    const int32_t defSize = defaults.elementSize;
    // With kWholeParameter the element list is built up from the front: element 0 starts it
    // afresh, and each later call adds the next element.
    if (element == 0) {
        if (defaults.elementCount(0) < 1) return;
        makeChange(c, group, 0, 1, true, this, m_values.layout(), defaults.groupData(0), &defaults.data);
        setValue(c, &lock, context);
        return;
    }
    const int32_t have = templateElementCount(m_values);
    // Only the next free position is accepted: with 2 template elements, element 2 is added, while
    // 1 or 3 is logged and ignored. This also keeps the copy loop below inside the template.
    if (element != have) {
        char text[1024];
        std::snprintf(text, sizeof text, "Unexpected Element %i (expected %i), param '%.900s'.", element, have,
                      name().cstr());
        logLine(text, name());
        return;
    }
    // One size steps through both the template and the defaults, so the two must agree.
    if (size <= 0 || defSize != size) return;
    CDoubleArray buffer;
    buffer.resize((element + 1) * size);
    if (buffer.count() != (element + 1) * size) return;
    CAudioParamData table;
    const bool items = m_values.dataType != CAudioParamLayout::kDouble;
    // Defaults shorter than the list repeat their first element: with 2 default elements, element
    // 3 takes element 0.
    const int32_t defIndex = defaults.elementCount(0) > element ? element : 0;
    const double* def = defaults.groupData(0) ? defaults.groupData(0) + int64_t(defIndex) * size : nullptr;
    // The change replaces everything, so the existing elements must be sent again with the new
    // one: element 2 of size 1 sends t0, t1 and the new default. A change can name one table only,
    // so items from the value store and from the defaults are gathered in a local one.
    for (int i = 0; i < element * size; ++i) {
        const double v = m_values.groupTemplate[i];
        buffer[i] = items ? double(table.copyItem(CAudioParamData::roundIndex(v), m_values.data)) : v;
    }
    for (int k = 0; k < size; ++k) {
        const double v = def ? def[k] : 0.0;
        buffer[element * size + k] = items ? double(table.copyItem(CAudioParamData::roundIndex(v), defaults.data)) : v;
    }
    makeChange(c, group, 0, element + 1, true, this, m_values.layout(), buffer.data(),
               items ? &table : &m_values.data);
    setValue(c, &lock, context);
}

// ---- Value blocks ---------------------------------------------------------------------------

void CAudioParamEntry::saveValueBlock(CByteBuffer& out, CAudioParamLock* caller, int32_t group)
{
    CAudioParamLock lock(this, caller);
    // Name and values are first written to a separate buffer, so out is not touched when either
    // fails. The method returns nothing, so an error is printed and released here.
    CWriteSeqBuffer buffer;
    CError* e = buffer.writeString(m_info ? m_info->fullName : CString::empty());
    if (!e) e = m_values.save(buffer, group);
    if (!e) e = buffer.moveTo(out);
    if (e) {
        CError::print(e);
        CError::release(e);
    }
}

// Returns null when the values are finite, otherwise an error naming one offending number. The
// position counts numbers from the start of the group, not elements.
CError* CAudioParamEntry::checkFinite(const CAudioParamStorage& values, const CString& name)
{
    int32_t group = 0;
    int64_t position = 0;
    if (!values.findNonFinite(&group, &position)) return nullptr;
    const double v = values.groupData(group)[position];
    return QEL_ERROR(nullptr, name,
                     "@qelstr_CAudioParamEntry_checkFinite_NotFinite Parameter '%1': value %2 of group %3 is %4, not a finite number.",
                     name, CString::fromInt(position), CString::fromInt(group),
                     CString(std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf")));
}

// Reads a block as saveValueBlock writes it: a name, which is read past, then the values. These go
// to the reset values, to all groups when group is -1, or from the block's group 0 into one
// target. Numbers are checked before loading, and clamped and snapped to steps after it.
CError* CAudioParamEntry::loadValueBlock(const CByteBuffer& bytes, CAudioParamLock* caller, bool toResetValues,
                                         const CAudioParamChangeContext& context, int32_t group, int32_t element,
                                         bool isReplacing)
{
    CAudioParamLock lock(this, caller);
    if (!lock.isLocked()) return nullptr;
    CMemoryReader reader(bytes.data(), bytes.length());
    CString declaration;
    if (CError* e = reader.readString(declaration)) return QEL_PASS(e, name());
    // The shorter list decides, so neither is read past its end: 3 minimums and 2 maximums clamp 2
    // components.
    const int clampCount = m_info ? (m_info->minValues.count() < m_info->maxValues.count() ? m_info->minValues.count()
                                                                                           : m_info->maxValues.count())
                                  : 0;
    auto clamp = [&](CAudioParamStorage& s) {
        if (!m_info) return;
        // Clamping comes first, so snapping works on numbers already in range.
        s.clampToRanges(m_info->minValues.data(), m_info->maxValues.data(), clampCount);
        if (!m_info->isNumeric()) return;
        for (int32_t g = 0; g < s.groupCount; ++g)
            m_info->snapToSteps(s.groupValues[g], int64_t(s.elementCount(g)) * s.elementSize);
    };
    // A number that is not finite has no place in any range: such a block is refused before
    // any of it is loaded.
    if (m_info && m_info->dataType == CAudioParamLayout::kDouble) {
        // A second reader starts again from the name, which leaves the main reader standing at the
        // values for the real load.
        CMemoryReader probeReader(bytes.data(), bytes.length());
        CAudioParamStorage probe;
        probe.resetLayout(m_info->layout());
        CString skipped;
        CError* unread = probeReader.readString(skipped);
        if (!unread) unread = probe.load(probeReader);
        // A block that does not read is the load's below to report.
        CError::release(unread);
        if (!unread)
            if (CError* e = checkFinite(probe, name())) return e;
    }

    if (toResetValues) {
        // This changes only what a later resetValue goes back to; the current value stays and no
        // change is sent.
        if (CError* e = m_resetValues.load(reader)) return QEL_PASS(e, name());
        clamp(m_resetValues);
        return nullptr;
    }

    if (group == -1) {
        const bool undo = context.undo && isUndoable();
        const int32_t oldCount = m_values.groupCount;
        if (undo) {
            // Every group the block brings is noted before anything changes: a record that
            // could not put one back must not let the load go on.
            CMemoryReader peek(bytes.data(), bytes.length());
            CString skipped;
            int32_t head[4] = {};  // version, element size, data type, group count
            CError* unread = peek.readString(skipped);
            for (int32_t& v : head)
                if (!unread) unread = CAudioStreamIO::readInt32(peek, v);
            const bool read = !unread;
            CError::release(unread);  // the load below says what is wrong with the block
            // A count outside the permitted range is taken as 0, so a damaged block cannot make
            // the loop below run long. With 2 groups present and 4 arriving, groups 0 to 3 are
            // noted, the last two as not yet existing.
            const int32_t incoming = read && head[3] > 0 && head[3] <= CAudioParamStorage::kMaxGroupCount ? head[3] : 0;
            for (int32_t g = 0; g < oldCount || g < incoming; ++g)
                if (!context.undo->captureBefore(name(), g, m_values, g >= oldCount))
                    return QEL_ERROR(nullptr, name(), "@qelstr_CAudioParamEntry_loadValueBlock_NoMemory Out of memory keeping the values to undo.");
        }
        if (CError* e = m_values.load(reader)) return QEL_PASS(e, name());
        clamp(m_values);
        const int32_t newCount = m_values.groupCount;
        if (undo) {
            for (int32_t g = oldCount; g < newCount; ++g) context.undo->captureBefore(name(), g, m_values, true);
            for (int32_t g = 0; g < newCount; ++g) context.undo->captureAfter(name(), g, m_values, false);
            // Groups that the load took away are recorded as absent: going from 4 groups to 2,
            // groups 2 and 3 are marked so.
            for (int32_t g = newCount; g < oldCount; ++g) context.undo->captureAfter(name(), g, m_values, true);
        }
        CAudioParamChange c;
        // The load has already put the values into m_values, so setValue is passed by and each
        // group is just announced through afterApply.
        for (int32_t g = 0; g < newCount; ++g) {
            m_values.describeGroup(g, c);
            c.source = this;
            afterApply(c, &lock, context, true);
        }
        // Removed groups are announced as replaced by nothing, so that receivers drop their values
        // too.
        for (int32_t g = newCount; g < oldCount; ++g) {
            makeChange(c, g, 0, 0, true, this, m_values.layout(), nullptr, &m_values.data);
            afterApply(c, &lock, context, false);
        }
        return nullptr;
    }

    CAudioParamStorage temp;
    // The block is read into a separate store with the parameter's layout, so a failed load leaves
    // m_values as it was.
    if (m_info) temp.resetLayout(m_info->layout());
    if (CError* e = temp.load(reader)) return QEL_PASS(e, name());
    clamp(temp);
    // A block without a first element carries no value; the target gets its default instead.
    if (!temp.hasLayout || temp.groupCount < 1 || temp.elementCount(0) < 1) {
        loadDefaultValue(group, element, isReplacing, &lock, context);
        return nullptr;
    }
    CAudioParamChange c;
    const CAudioParamLayout layout = temp.layout();
    const double* first = temp.groupData(0);
    // Element -1 takes every element of the block's first group; the other cases use just its
    // first element.
    if (element == -1) {
        makeChange(c, group, 0, temp.elementCount(0), true, this, layout, first, &temp.data);
    } else if (group != CAudioParamChange::kWholeParameter) {
        makeChange(c, group, element, 1, isReplacing, this, layout, first, &temp.data);
    } else if (element == 0) {
        makeChange(c, group, 0, 1, true, this, layout, first, &temp.data);
    } else {
        // Same rule as in loadDefaultValue: the list grows by its next element or not at all.
        const int32_t have = templateElementCount(m_values);
        if (element != have) {
            char text[1024];
            std::snprintf(text, sizeof text, "Unexpected LoadElement %i (expected %i).", element, have);
            logLine(text, name());
            return nullptr;
        }
        const int32_t size = temp.elementSize;
        if (size <= 0 || size != m_values.elementSize) return nullptr;
        CDoubleArray buffer;
        buffer.resize((element + 1) * size);
        if (buffer.count() != (element + 1) * size) return nullptr;
        const bool items = layout.holdsItems();
        // The existing items are copied into the block's own table, where they get new indices
        // behind the loaded ones. The new element's indices therefore stay valid, and one table
        // serves the whole change.
        for (int i = 0; i < element * size; ++i) {
            const double v = m_values.groupTemplate[i];
            buffer[i] = items ? double(temp.data.copyItem(CAudioParamData::roundIndex(v), m_values.data)) : v;
        }
        for (int k = 0; k < size; ++k) buffer[element * size + k] = first[k];
        makeChange(c, group, 0, element + 1, true, this, layout, buffer.data(), &temp.data);
        setValue(c, &lock, context);
        return nullptr;
    }
    setValue(c, &lock, context);
    return nullptr;
}

// ---- Description ----------------------------------------------------------------------------

void CAudioParamEntry::setInfo(const CAudioParamInfo* description, CAudioParamLock* caller,
                               const CAudioParamChangeContext& context)
{
    if (!description) return;
    CAudioParamLock lock(this, caller);
    if (!lock.isLocked()) return;
    // The same name and layout count as the same description, so current values are not
    // overwritten by defaults a second time.
    if (m_info && m_info->fullName == description->fullName && m_info->layout() == description->layout()) return;
    // Must be set before the defaults are sent, because isUndoable, called from setValue, reads
    // it.
    m_info = description;
    m_registry = nullptr;
    // Only a parameter with one number per element can select a preset here. The cast gives null
    // for an object of another class, and the entry then works without a registry.
    if (!description->registryPath.isEmpty() && description->elementSize == 1 &&
        description->dataType == CAudioParamLayout::kDouble && m_collector)
        m_registry = dynamic_cast<CAudioParamRegistry*>(m_collector->findObject(description->registryPath));

    const CAudioParamStorage& defaults = description->defaultValues;
    const CAudioParamChangeContext derived = context.derived();
    CAudioParamChange c;
    for (int32_t g = 0; g < defaults.groupCount; ++g) {
        // Group 0 of the defaults goes out as the whole-parameter change and comes first, the
        // others under their own numbers: three groups send whole, 1 and 2. The same change also
        // fills the reset values, so that resetValue can return to it.
        makeChange(c, g == 0 ? CAudioParamChange::kWholeParameter : g, 0, defaults.elementCount(g), true, this,
                   description->layout(), defaults.groupData(g), &defaults.data);
        m_resetValues.applyChange(c);
        setValue(c, &lock, derived);
    }
}

// Finds a description under a shared path when the entry has none: prefix "a::", target "b::" and
// name "a::gain" look up "shared::b::gain". Returns true when a description is already there or
// was found, and false when the prefix does not fit or the object is not a parameter definition.
bool CAudioParamEntry::setInfoByRemap(const CString& prefix, const CString& target, CAudioParamLock* caller,
                                      const CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, caller);
    if (m_info) return true;
    const CString& full = name();
    if (!m_collector || prefix.isEmpty() || full.length() < prefix.length() ||
        CString::compare(CString::substring(full, 0, prefix.length()), prefix) != 0)
        return false;
    CString path = CString::concatCStrFirst("shared::", target);
    path.appendRange(full, prefix.length(), -1);
    CAudioParamDef* def = dynamic_cast<CAudioParamDef*>(m_collector->findObject(path));
    if (!def) return false;
    setInfo(&def->info(), &lock, context);
    return true;
}

// ---- Filters, registries, watchers ----------------------------------------------------------

void CAudioParamEntry::addFilter(CAudioParamFilter* filter, CAudioParamLock* lock, bool applyDirect)
{
    // Kept even before a description exists; the values then reach the filter through setValue
    // once setInfo sends the defaults.
    m_filters.append(filter);
    if (!m_info) return;
    const CAudioParamChangeContext direct{nullptr, nullptr, applyDirect};
    CAudioParamChange c;
    // Brings just the new filter up to date, as the others have seen these values already: first
    // the template as a whole-parameter change, then every stored group.
    makeChange(c, CAudioParamChange::kWholeParameter, 0, templateElementCount(m_values), true, this, m_info->layout(),
               m_values.groupTemplate.data(), &m_values.data);
    filter->run(this, lock, c, direct);
    for (int32_t g = 0; g < m_values.groupCount; ++g) {
        m_values.describeGroup(g, c);
        c.source = this;
        filter->run(this, lock, c, direct);
    }
}

void CAudioParamEntry::removeFilter(CAudioParamFilter* filter)
{
    m_filters.removeAt(m_filters.indexOf(filter));
}

void CAudioParamEntry::addNamingRegistry(CAudioParamRegistry* registry)
{
    CMutexLock guard(m_registryListMutex);
    // A registry is listed once however often it is added, so a single removal takes it out.
    if (!m_registries.contains(registry)) m_registries.append(registry);
}

void CAudioParamEntry::removeNamingRegistry(CAudioParamRegistry* registry)
{
    CMutexLock guard(m_registryListMutex);
    m_registries.removeAt(m_registries.indexOf(registry));
}

void CAudioParamEntry::setNamedRegistry(CAudioParamRegistry* registry)
{
    CMutexLock guard(m_registryListMutex);
    m_namedRegistry = registry;
}

void CAudioParamEntry::setPresetNamesToUser(CAudioParamLock* /*lock*/, int32_t group, CAudioParamUndoData* undo)
{
    // Held for the whole walk, so that no registry can leave the list while its preset name is
    // being set.
    CMutexLock guard(m_registryListMutex);
    for (int i = 0; i < m_registries.count(); ++i) {
        CAudioParamRegistry* registry = m_registries[i];
        CAudioParamEntry* target = registry->getPresetNameParam();
        if (!target || !m_info) continue;
        // A storable parameter affects each registry in the list; one that is merely global
        // affects only a registry that keeps global parameters.
        if (!m_info->isStorable && !(registry->getIsGlobalParamStorable() && m_info->isGlobal)) continue;
        CAudioParamLock targetLock(target, nullptr);
        const CAudioParamInfo* info = target->m_info;
        if (!info || info->dataType != CAudioParamLayout::kString) continue;
        // Read under the target's lock. A name that is already "User" is left alone, which avoids
        // a needless change and undo record on every further edit.
        if (target->getString(group, 0) == CString("User")) continue;
        CAudioParamData table;
        const double index = table.addString("User");
        CAudioParamChange c;
        makeChange(c, group, 0, 1, false, this, info->layout(), &index, &table);
        // The undo record is handed on, so the old preset name is kept together with the edit that
        // replaced it.
        target->setValue(c, &targetLock, CAudioParamChangeContext{undo, nullptr, false});
    }
}

// Takes a watcher from the collector and links it at the end of this entry's list, under the spin
// lock that removeWatcher also takes. Returns null without a collector or when no watcher is to be
// had; mask and out are then left untouched.
CAudioParamWatcher* CAudioParamEntry::addWatcher(const CAudioParamStorage** out, uint8_t* dirty, int32_t* mask,
                                                 int32_t group, int32_t element)
{
    if (!m_collector) return nullptr;
    CSpinLock::CGuard guard(m_collector->watcherLock());
    CAudioParamWatcher* w = m_collector->takeWatcher();
    if (!w) return nullptr;
    w->entry = this;
    w->dirty = dirty;
    w->groupMask = mask;
    w->group = group;
    w->element = element;
    w->previous = m_lastWatcher;
    w->next = nullptr;
    if (m_lastWatcher)
        m_lastWatcher->next = w;
    else
        m_firstWatcher = w;
    m_lastWatcher = w;
    int32_t bits = 0;
    if (m_audioValues.hasLayout) {
        const int32_t n = m_audioValues.groupCount;
        // Three groups give (1 << 3) - 1 = 7, one bit per group. From 32 groups on all bits are
        // set directly, because shifting a 32-bit number by 32 is undefined.
        if (group == -1)
            bits = n >= 32 ? int32_t(~0u) : int32_t((1u << n) - 1u);
        else if (group >= 0 && group < n && group < 32)
            bits = int32_t(1u << group);
    }
    if (mask) *mask = bits;
    // Points at the entry's own audio-side store, not at a copy, so it is good only as long as the
    // entry lives.
    if (out) *out = &m_audioValues;
    return w;
}

void CAudioParamEntry::removeWatcher(CAudioParamWatcher* watcher)
{
    if (!watcher || !m_collector) return;
    CSpinLock::CGuard guard(m_collector->watcherLock());
    // A watcher without a neighbour on one side is at that end of the list, so the list's first or
    // last pointer moves instead.
    if (watcher->previous)
        watcher->previous->next = watcher->next;
    else
        m_firstWatcher = watcher->next;
    if (watcher->next)
        watcher->next->previous = watcher->previous;
    else
        m_lastWatcher = watcher->previous;
    // Given back last and still under the lock, when nothing in the list points to it any more.
    m_collector->releaseWatcher(watcher);
}

}  // namespace qel
