#include "Audio/CAudioExtParam.h"

#include <cmath>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Converters/CAudioParamConverterRound.h"

namespace qel {

namespace {

double clampUnit(double x)
{
    // A negative zero too: the host would read it back, and save it with the project.
    if (x <= 0.0) return 0.0;
    if (x > 1.0) return 1.0;
    return x;  // NaN stays NaN
}

}  // namespace

CAudioExtParam::~CAudioExtParam()
{
    listen(nullptr);
}

CError* CAudioExtParam::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_hostBridge = nullptr;
    m_normalized.store(0.0);
    if (CError* e = findObjectByAttr(&m_collector, "param-collector", true)) return QEL_PASS(e, getFullName());
    m_extName = getAttrString("ext-name");
    // An empty title lies outside the host's 1 to 7 characters too, and gets the same message.
    if (m_extName.isEmpty() || m_extName.length() > kMaxNameLength)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioExtParam_init_NameTooLong Externalized parameter name '%1' is too long", m_extName);
    m_element = getAttrInt("element-index");
    m_group = getAttrInt("group");
    // Every operation addresses one existing-or-growable position: negative ones name none.
    if (m_group < 0 || m_element < 0)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioExtParam_init_InvalidIndex Invalid group %1 or element index %2 of externalized "
                         "parameter '%3'.",
                         CString::fromInt(m_group), CString::fromInt(m_element), m_extName);
    m_entry = m_collector->getParam(getAttrString("param-name"));
    if (!m_entry) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioExtParam_init_NoMemory Out of memory.");
    listen(m_collector, m_entry);
    CAudioParamLock lock(m_entry, nullptr);
    refresh();
    return nullptr;
}

int32_t CAudioExtParam::stepCount()
{
    if (!m_entry) return 0;
    CAudioParamLock lock(m_entry, nullptr);
    updateSteps();
    return m_steps.load(std::memory_order_relaxed);
}

void CAudioExtParam::updateSteps()
{
    int32_t count = 0;
    const CAudioParamInfo* info = m_entry->info();
    // Whole steps over a range a host can list: a list parameter.
    if (info && dynamic_cast<const CAudioParamConverterRound*>(info->converter(0))) {
        double lo = 0.0, hi = 0.0;
        CAudioParamConverter::getRange(*info, 0, &lo, &hi);
        const double steps = hi - lo;
        if (steps >= 1.0 && steps <= kMaxListSteps && steps == std::floor(steps)) count = int32_t(steps);
    }
    m_steps.store(count, std::memory_order_relaxed);
}

double CAudioExtParam::snap(double x) const
{
    const double c = clampUnit(x);
    const int32_t steps = m_steps.load(std::memory_order_relaxed);
    if (steps <= 0) return c;
    // The converter rounds halves away from zero; so does this, on the same whole steps.
    return std::round(c * steps) / steps;
}

void CAudioExtParam::uninit()
{
    listen(nullptr);
    CObject::uninit();
}

double CAudioExtParam::templateDefault() const
{
    const CAudioParamStorage& v = m_entry->values();
    const int n = v.groupTemplate.count();
    if (n <= 0) return 0.0;
    const int32_t size = v.elementSize > 0 ? v.elementSize : 1;
    return m_element < n / size ? v.groupTemplate[m_element * size] : v.groupTemplate[0];
}

double CAudioExtParam::boundValue() const
{
    const CAudioParamStorage& v = m_entry->values();
    if (!v.hasLayout) return 0.0;
    if (m_group < v.groupCount && m_element < v.elementCount(m_group)) return v.value(m_group, m_element, 0);
    return templateDefault();
}

void CAudioExtParam::refresh()
{
    const CAudioParamInfo* info = m_entry->info();
    CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    if (!converter) return;
    updateSteps();
    const double n = converter->valueToNormalized(*info, 0, boundValue());
    m_normalized.store(n, std::memory_order_relaxed);
    if (m_hostBridge) m_collector->queueHostNotification(m_hostBridge, m_hostIndex, n);
}

void CAudioExtParam::onParamUpdate(const CUpdateInfo* info)
{
    const auto* update = static_cast<const CAudioParamUpdate*>(info);
    const CAudioParamChange* c = update->change;
    if (!c || !m_entry) return;
    if (c->group != CAudioParamChange::kWholeParameter) {
        if (update->sender == this || c->group != m_group || m_element < c->elementOffset ||
            int64_t(m_element) >= int64_t(c->elementOffset) + c->elementCount)
            return;
    }
    refresh();
}

void CAudioExtParam::setNormalized(double x, bool realtime)
{
    // A host's NaN or infinity has no place between 0 and 1: the value stays as it was.
    if (!std::isfinite(x)) return;
    const double c = snap(x);
    m_normalized.store(c, std::memory_order_relaxed);
    if (!m_entry) return;
    if (realtime) {
        // Latest value wins: a busy entry keeps it for the next try.
        m_pendingValue.store(c, std::memory_order_relaxed);
        m_pending.store(true, std::memory_order_release);
        applyPending();
        return;
    }
    CAudioParamLock lock(m_entry, nullptr);
    applyLocked(c, &lock);
}

void CAudioExtParam::applyPending()
{
    if (!m_entry || !m_pending.load(std::memory_order_acquire)) return;
    CAudioParamLock lock(m_entry, CAudioParamLock::kTry);
    if (!lock.isLocked() || !m_pending.exchange(false, std::memory_order_acq_rel)) return;
    applyLocked(m_pendingValue.load(std::memory_order_relaxed), &lock);
}

void CAudioExtParam::applyLocked(double clamped, CAudioParamLock* lock)
{
    const CAudioParamInfo* info = m_entry->info();
    CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    if (!converter) return;
    const double v = converter->normalizedToValue(*info, 0, clamped);
    const CAudioParamStorage& values = m_entry->values();
    int32_t existing = values.hasLayout && m_group < values.groupCount ? values.elementCount(m_group) : 0;
    if (existing < 0) existing = 0;
    CAudioParamChange c;
    c.group = m_group;
    c.isReplacing = false;
    c.source = this;
    c.setLayout(values.layout());
    c.data = &values.data;
    if (m_element > existing) {
        const int32_t count = m_element - existing + 1;
        if (!CAudioParamStorage::fitsGroup(1, CAudioParamLayout::kDouble, m_element + int64_t(1))) return;
        CDoubleArray buffer;
        buffer.resize(count);
        if (buffer.count() != count) return;
        const int n = values.groupTemplate.count();
        const int32_t size = values.elementSize > 0 ? values.elementSize : 1;
        for (int32_t j = existing; j < m_element; ++j)
            buffer[j - existing] = n <= 0 ? 0.0 : (j < n / size ? values.groupTemplate[j * size] : values.groupTemplate[0]);
        buffer[count - 1] = v;
        c.elementOffset = existing;
        c.elementCount = count;
        c.values = buffer.data();
        m_entry->setValue(c, lock, CAudioParamChangeContext{});
        return;
    }
    c.elementOffset = m_element;
    c.elementCount = 1;
    c.values = &v;
    m_entry->setValue(c, lock, CAudioParamChangeContext{});
}

double CAudioExtParam::getDefaultNormalized()
{
    if (!m_entry) return 0.5;
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamInfo* info = m_entry->info();
    CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    return converter ? converter->valueToNormalized(*info, 0, templateDefault()) : 0.5;
}

CString CAudioExtParam::getUnits()
{
    if (!m_entry) return CString();
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamInfo* info = m_entry->info();
    CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    return converter ? converter->label() : CString();
}

CString CAudioExtParam::normalizedToText(double x)
{
    if (!m_entry) return CString();
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamInfo* info = m_entry->info();
    CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    if (!converter) return CString();
    const double v = converter->normalizedToValue(*info, 0, clampUnit(x));
    return converter->valueToText(*info, 0, &m_entry->values().data, CAudioParamConverter::kTextHost, v);
}

double CAudioExtParam::textToNormalized(const CString& text)
{
    if (!m_entry) return 0.5;
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamInfo* info = m_entry->info();
    CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    if (!converter) return 0.5;
    bool valid = false;
    double v = converter->textToValue(*info, 0, text, &valid);
    if (!valid) v = templateDefault();
    return converter->valueToNormalized(*info, 0, v);
}

}  // namespace qel
