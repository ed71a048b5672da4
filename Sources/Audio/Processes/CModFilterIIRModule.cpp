#include "Audio/Processes/CModFilterIIRModule.h"

#include <cstdio>

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterParams.h"
#include "Audio/Filters/CDCDAWOpTable.h"
#include "Core/CError.h"

namespace qel {

namespace {

bool isReserved(const CString& name) { return name == "count" || name == "index" || name == "points"; }

bool paramsGiven(const CAudioParamStorage* s) { return s && s->hasLayout; }

}  // namespace

CModFilterIIRModule::~CModFilterIIRModule() { reset(); }

void CModFilterIIRModule::registerParams()
{
    registerSlot(0, indexSlot);
    CAudioProcessDefBase* definition = hostProcess ? hostProcess->def : nullptr;
    if (!definition) return;

    if (CError* e = definition->findObjectByAttr(&genArray, "gen-array", false)) CError::report(e);
    if (!genArray) {
        CString text;
        text.toNarrow(definition->getAttrString("gen-array"));
        char line[1024];
        std::snprintf(line, sizeof line, "The 'gen-array' '%s' not found.", text.cstr());
        logLine(hostProcess, line);
    }
    // Allocations come in ascending index order.
    for (const auto& node : definition->allocDefs) {
        const CString& name = node.value->paramName();
        if (isReserved(name)) continue;
        valueNames[name] = valueSlots.count();
        if (node.key >= 0 && node.key < changedFlags.count()) changedFlags[node.key] = &valuesChanged;
        const CAudioParamStorage** slot = valueSlots.addNew();
        if (!slot) return;
        *slot = nullptr;
        registerParam(hostProcess, node.key, slot);
    }
}

void CModFilterIIRModule::reset()
{
    sections.clear();
    for (int32_t i = states.count() - 1; i >= 0; --i) CBlockBufferPool::release(states[i].state);
    states.clear();
}

void CModFilterIIRModule::releasePoolBlocks()
{
    reset();
    reselect = true;
}

void CModFilterIIRModule::init()
{
    reset();
    reselect = true;
}

void CModFilterIIRModule::update()
{
    if (isConfigChanged) {
        reset();
        reselect = true;
    }
    for (const CAudioParamStorage* s : valueSlots)
        if (!paramsGiven(s)) return;  // nothing changes until every design value exists
    if (!genArray) return;
    const int32_t index = CAudioParamData::roundIndex(readParam(indexSlot.values, 0.0));
    bool changed = false;
    if (reselect) {
        reselect = false;
        genIndex = index;
        gen = genArray->getGen(index);
        values.resize(valueSlots.count());
        if (values.count() != valueSlots.count()) return;
        for (int32_t i = 0; i < valueSlots.count(); ++i) values[i] = readParam(valueSlots[i], 0.0);
        changed = true;
    } else {
        if (index != genIndex) {
            genIndex = index;
            gen = genArray->getGen(index);
            reset();
            changed = true;
        }
        for (int32_t i = 0; i < valueSlots.count(); ++i) {
            const double v = readParam(valueSlots[i], 0.0);
            // Exact comparison; a NaN on either side counts as no change.
            if (v < values[i] || v > values[i]) {
                values[i] = v;
                changed = true;
            }
        }
    }
    if (!gen)
        reset();
    else if (changed)
        redesign();
}

double* CModFilterIIRModule::coefficientsOf(const CAudioFilterSection* section, int32_t* count, bool* temporary) const
{
    if (section->prepared) {
        *count = section->preparedCount;
        *temporary = false;
        return section->prepared;
    }
    const int32_t nb = section->numerator.count();
    const int32_t na = section->denominator.count();
    *count = nb + na;
    *temporary = true;
    double* c = CBlockBufferPool::acquire(pool, (nb + na) * int32_t(sizeof(double)));
    if (!c) return nullptr;
    for (int32_t k = 0; k < nb; ++k) c[k] = section->numerator[k];
    for (int32_t k = 0; k < na; ++k) c[nb + k] = section->denominator[k];
    return c;
}

void CModFilterIIRModule::redesign()
{
    sections.clear();
    CAudioFilterValues record{values.count(), values.data()};
    CAudioFilterParams params;
    params.names = &valueNames;
    params.values = &record;
    gen->design(&sections, &params, poolSet, sampleRate);
    // No section (a frequency above half the rate, say): the last valid filter stays.
    if (sections.count() == 0) return;
    for (int32_t j = 0; j < sections.count(); ++j) {
        if (!sections[j]->ops) {
            reset();
            return;
        }
    }
    for (int32_t j = 0; j < sections.count(); ++j) {
        const CAudioFilterSection* section = sections[j];
        int32_t count = 0;
        bool temporary = false;
        double* c = coefficientsOf(section, &count, &temporary);
        if (!c) continue;
        if (j == states.count()) {
            double* state = CBlockBufferPool::acquire(pool, section->ops->stateSize);
            CAudioFilterSectionState* entry = state ? states.addNew() : nullptr;
            if (entry) {
                entry->state = state;
                entry->ops = *section->ops;
                runOp(poolSet, entry->ops.init, count, sampleRate, state, c);
            } else {
                CBlockBufferPool::release(state);
            }
        } else if (j < states.count()) {
            runOp(poolSet, section->ops->update, count, sampleRate, states[j].state, c);
        }
        if (temporary) CBlockBufferPool::release(c);
    }
}

void CModFilterIIRModule::prepare()
{
    for (int32_t i = 0; i < sections.count() && i < states.count(); ++i) {
        const CAudioFilterSection* section = sections[i];
        CAudioFilterSectionState& entry = states[i];
        int32_t count = 0;
        bool temporary = false;
        double* c = coefficientsOf(section, &count, &temporary);
        if (!c) continue;
        if (!entry.state || CBlockBufferPool::capacity(entry.state) < entry.ops.stateSize) {
            CBlockBufferPool::release(entry.state);
            entry.state = CBlockBufferPool::acquire(pool, entry.ops.stateSize);
        }
        if (entry.state) runOp(poolSet, entry.ops.init, count, sampleRate, entry.state, c);
        if (temporary) CBlockBufferPool::release(c);
    }
}

void CModFilterIIRModule::process()
{
    if (outputCount < 1 || inputCount < 1) return;
    double* in = inputBuffer(0);
    if (states.isEmpty() || !in) {
        CBlockBufferPool::addRef(in);
        outputs[0].buffer = in;
        return;
    }
    const int32_t bytes = blockLength * int32_t(sizeof(double));
    double* current = in;
    bool owned = false;
    for (const CAudioFilterSectionState& entry : states) {
        double* next = entry.state ? CBlockBufferPool::acquire(pool, bytes) : nullptr;
        if (!next) continue;  // a section without memory is skipped, not broken
        runOp(poolSet, entry.ops.process, blockLength, 0.0, next, entry.state, current);
        if (owned) CBlockBufferPool::release(current);
        current = next;
        owned = true;
    }
    if (!owned) CBlockBufferPool::addRef(current);
    outputs[0].buffer = current;
}

}  // namespace qel
