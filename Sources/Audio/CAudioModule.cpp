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
    CSpinLock::CGuard guard(c->env->lock);
    return c->env->vizRate;
}

void CAudioModule::registerParam(CAudioProcessBase* process, int32_t index, const CAudioParamStorage** values)
{
    const auto* host = dynamic_cast<const CAudioModuleHost*>(process);
    if (host && host->findModuleParam(index, values)) return;
    char line[1024];
    std::snprintf(line, sizeof line, "regModuleParam error %i", int(index));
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
    if (!values || !values->hasLayout) return builtIn;
    const int32_t g = values->isSingleGroup ? 0 : group;
    const int32_t e = values->isSingleElement ? 0 : position;
    if (g >= 0 && g < values->groupCount && e >= 0 && e < values->elementCount(g))
        return values->value(g, e, component);
    const int64_t t = int64_t(e) * values->elementSize + component;
    return e >= 0 && t < values->groupTemplate.count() ? values->groupTemplate[int(t)] : 0.0;
}

int32_t CAudioModule::roundHalfAway(double x)
{
    if (!(x == x)) return 0;
    const double r = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return int32_t(r);
}

bool CAudioModule::addInput(CAudioChannel** channelPointer)
{
    if (inputCount >= kMaxInputs) return false;
    inputs[inputCount++] = channelPointer;
    return true;
}

bool CAudioModule::addOutput(int32_t code, int32_t tag, int32_t latency)
{
    if (outputCount >= kMaxOutputs || code < 0 || code > CAudioChannelRecord::kMaxCode) return false;
    outputs[outputCount++] = COutput{code, tag, latency, nullptr};
    return true;
}

bool CAudioModule::setSlotCount(int32_t count)
{
    changedFlags.clear();
    changedFlags.resize(count);
    slotCount = changedFlags.count();
    return slotCount == count;
}

}  // namespace qel
