/*
 * Supplies the defaults and helpers that processing kernels share: hooks that do nothing until
 * overridden, parameter lookup in the host, value reading with fallbacks, and bounded input and
 * output tables. A module calls setSlotCount before registerSlot, because a flag is stored only at
 * an index the table already has.
 */
#include "Audio/CAudioModule.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Audio/CAudioChannelRecord.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioModuleHost.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Core/CConsole.h"

namespace qel {

void CAudioModule::init() {}

void CAudioModule::prepare() {}

void CAudioModule::update() {}

void CAudioModule::registerParams() {}

void CAudioModule::releasePoolBlocks() {}

double CAudioModule::streamTime() const
{
    const CAudioProcessContext* c = context;
    if (!c || !c->env) return 0.0;
    CSpinLock::CGuard guard(c->env->lock);
    return c->env->time;
}

double CAudioModule::vizRate() const
{
    const CAudioProcessContext* c = context;
    if (!c || !c->env) return CAudioEnv::kDefaultVizRate;
    // An atomic read that takes no lock, unlike streamTime; relaxed order promises nothing about
    // the environment's other fields.
    return c->env->vizRate.load(std::memory_order_relaxed);
}

void CAudioModule::registerParam(CAudioProcessBase* process, int32_t index, const CAudioParamStorage** values)
{
    // A null process, or one that is no module host, casts to null and ends in the log line just
    // like an unknown index.
    const auto* host = dynamic_cast<const CAudioModuleHost*>(process);
    if (host && host->findModuleParam(index, values)) return;
    char line[1024];
    std::snprintf(line, sizeof line, "regModuleParam error %i", int(index));
    logLine(process, line);
}

void CAudioModule::registerSlot(int32_t index, CParamSlot& slot)
{
    // An index outside the table loses only its changed flag; the value store is still looked up
    // below.
    if (index >= 0 && index < changedFlags.count()) changedFlags[index] = &slot.changed;
    registerParam(hostProcess, index, &slot.values);
}

void CAudioModule::logLine(const CAudioProcessBase* process, const char* line)
{
    const CString& name = process ? process->fullName() : CString::empty();
    if (name.isEmpty()) {
        CConsole::print(line, true);
        return;
    }
    CString narrowName;
    narrowName.toNarrow(name);
    char withName[1280];
    std::snprintf(withName, sizeof withName, "%s // %s", line, narrowName.cstr());
    CConsole::print(withName, true);
}

double CAudioModule::readParam(const CAudioParamStorage* values, double builtIn, int32_t component) const
{
    double v = builtIn;
    return readValue(values, group, position, &v, component) ? v : builtIn;
}

bool CAudioModule::readValue(const CAudioParamStorage* values, int32_t group, int32_t element, double* out,
                             int32_t component)
{
    if (!values || !values->hasLayout) return false;
    const int32_t g = values->isSingleGroup ? 0 : group;
    const int32_t e = values->isSingleElement ? 0 : element;
    if (g >= 0 && g < values->groupCount && e >= 0 && e < values->elementCount(g)) {
        *out = values->value(g, e, component);
        return true;
    }
    // The template holds elements back to back: with elementSize 2, element 3 and component 1 give
    // entry 7, and a template of 6 entries then yields 0. The 64-bit product cannot overflow for
    // large element numbers.
    const int64_t t = int64_t(e) * values->elementSize + component;
    *out = e >= 0 && t < values->groupTemplate.count() ? values->groupTemplate[int(t)] : 0.0;
    return true;
}

bool CAudioModule::addInput(CAudioChannel** channelPointer)
{
    if (inputCount >= kMaxInputs) return false;
    inputs[inputCount++] = channelPointer;
    return true;
}

bool CAudioModule::addOutput(int32_t code, int32_t tag, int32_t latency, uint32_t origin)
{
    if (outputCount >= kMaxOutputs || code < 0 || code > CAudioChannelRecord::kMaxCode) return false;
    outputs[outputCount++] = COutput{code, tag, latency, nullptr, origin};
    return true;
}

bool CAudioModule::setSlotCount(int32_t count)
{
    changedFlags.clear();
    changedFlags.resize(count);
    // Takes the size actually reached, so slotCount matches the table even when resize falls
    // short.
    slotCount = changedFlags.count();
    return slotCount == count;
}

}  // namespace qel
