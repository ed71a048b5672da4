#include "Audio/Processes/CLoudnessProgramme.h"

#include <algorithm>

namespace qel {

CLoudnessProgramme::CLoudnessProgramme()
{
    for (CMember& m : m_members) {
        m.measures = false;
        m.start = -1.0;
        m.rate = 0.0;
        m.weight = 1.0;
        m.steps = 0;
    }
    m_figures.gate.attach(m_gateMemory);
    m_figures.clear();
}

void CLoudnessProgramme::join(int32_t channel, bool measures, double start, double rate, double weight, double now)
{
    if (channel < 0 || channel >= kChannels) return;
    if (now < m_start) m_start = -1.0;
    CMember& m = m_members[channel];
    m.measures = measures;
    if (!measures) return;
    if (m.start != start || m.rate != rate) {
        m.start = start;
        m.rate = rate;
        m.steps = 0;
    }
    m.weight = weight;
    if (start > m_start || rate != m_rate) {
        m_start = start;
        m_rate = rate;
        m_summed = 0;
        m_figures.clear();
    }
}

void CLoudnessProgramme::addStep(int32_t channel, int64_t index, double sum)
{
    if (channel < 0 || channel >= kChannels) return;
    CMember& m = m_members[channel];
    m.sums[index % kStepRing] = sum;
    m.steps = index + 1;
}

bool CLoudnessProgramme::restartDue(double start) const { return start < m_start; }

int32_t CLoudnessProgramme::sum(double rate)
{
    if (rate != m_rate) return 0;
    const CMember* members[kChannels];
    int32_t count = 0;
    for (const CMember& m : m_members)
        if (m.measures && m.start == m_start && m.rate == m_rate) members[count++] = &m;
    if (count == 0) return 0;
    int64_t complete = members[0]->steps, latest = complete;
    for (int32_t i = 1; i < count; ++i) {
        complete = std::min(complete, members[i]->steps);
        latest = std::max(latest, members[i]->steps);
    }
    // A channel far ahead would have overwritten the steps not yet summed: those are lost.
    if (latest - m_summed > kStepRing - CLoudnessFigures::kShortTermSteps) m_summed = complete;
    for (int64_t k = m_summed; k < complete; ++k) {
        double total = 0.0;
        for (int32_t i = 0; i < count; ++i) total += members[i]->sums[k % kStepRing] * members[i]->weight;
        m_figures.steps[k % kStepRing] = total;
        m_figures.addStep(k, m_rate);
    }
    m_summed = std::max(m_summed, complete);
    return count;
}

double CLoudnessProgramme::reach() const
{
    if (!(m_rate > 0.0)) return m_start;
    return m_start + double(CLoudnessFigures::samplesUntil(m_summed, m_rate, CLoudnessFigures::kStepsPerSecond)) / m_rate;
}

}  // namespace qel
