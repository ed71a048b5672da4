#include "PublishedReadings.h"

#include <algorithm>

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizDataLoudness.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace host {

using namespace Steinberg;
using namespace Steinberg::Vst;

const char* const kLevelMeter = "plugin.modMain.modMeterOut";
const char* const kPeakStats = "plugin.modMain.modVIRN.modStatsPeak";
const char* const kLoudnessStats = "plugin.modMain.modVIRN.modStatsRMS";
const char* const kCorrelation = "plugin.modMain.modCorrelation.modMeterCorr";
const char* const kBalance = "plugin.modMain.modCorrelation.modMeterRLDiff";
const char* const kSpectrum = "plugin.modMain.modSpectrum";

namespace {

qel::CAudioWrapperVST3* wrapperOf(IComponent* component)
{
    return static_cast<qel::CAudioWrapperVST3*>(component);
}

}  // namespace

bool PublishedReadings::enterModule() { return qel::CPluginModule::enter(); }

void PublishedReadings::exitModule() { qel::CPluginModule::exit(); }

void PublishedReadings::listen(IComponent* component)
{
    qel::CAudioVizCollector* viz = wrapperOf(component)->vizCollector();
    for (const char* name : {kLevelMeter, kPeakStats, kLoudnessStats, kCorrelation, kBalance, kSpectrum})
        viz->addOwnListener(viz->getVizEntry(name));
}

void PublishedReadings::idle(IComponent* component) { wrapperOf(component)->idle(); }

bool PublishedReadings::readRecords(qel::CAudioVizCollector* viz, const RecordVisitor& visit)
{
    qel::CWriteSeqBuffer buffer;
    qel::CError* e = viz->writeVizData(buffer, 30.0);
    std::vector<char> bytes(size_t(buffer.getSize()));
    if (!e) buffer.copyTo(bytes.data());
    qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    double blockTime = 0.0;
    if (!e) e = qel::CAudioStreamIO::readDouble(reader, blockTime);
    // Groups of records under their visualisation's name, ended by a zero count.
    while (!e) {
        int32_t count = 0;
        e = qel::CAudioStreamIO::readInt32(reader, count);
        if (e || count == 0) break;
        qel::CString name;
        e = reader.readString(name);
        for (int32_t i = 0; i < count && !e; ++i) {
            qel::CAudioVizData* record = nullptr;
            e = qel::CAudioVizData::readRecord(reader, record);
            if (e || !record) continue;
            visit(name, *record);
            delete record;
        }
    }
    if (e) {
        qel::CError::printToStdout(e);
        qel::CError::release(e);
        return false;
    }
    return true;
}

bool PublishedReadings::take(IComponent* component, Published& out)
{
    return readRecords(wrapperOf(component)->vizCollector(), [&out](const qel::CString& name, const qel::CAudioVizData& record) {
        ++out.records;
        if (const auto* meter = dynamic_cast<const qel::CAudioVizDataMeter*>(&record)) {
            Reading reading{meter->value1, meter->value2, record.channel, record.group, record.time};
            if (const auto* loudness = dynamic_cast<const qel::CAudioVizDataLoudness*>(meter)) {
                reading.hasLoudness = true;
                reading.maxMomentary = loudness->maxMomentary;
                reading.maxShortTerm = loudness->maxShortTerm;
                reading.channelIntegrated = loudness->channelIntegrated;
                reading.channelMaxMomentary = loudness->channelMaxMomentary;
                reading.channelMaxShortTerm = loudness->channelMaxShortTerm;
                reading.programmeUntil = loudness->programmeUntil;
                reading.programmeLevel = loudness->programmeLevel;
                reading.coversProgramme = loudness->coversProgramme;
            }
            out.meters[name.cstr()][record.channel] = reading;
            out.series[name.cstr()][record.channel].push_back(reading);
            auto [slot, first] = out.highest[name.cstr()].try_emplace(record.channel, out.meters[name.cstr()][record.channel]);
            if (!first) {
                slot->second.value1 = std::max(slot->second.value1, meter->value1);
                slot->second.value2 = std::max(slot->second.value2, meter->value2);
            }
        } else if (const auto* spectrum = dynamic_cast<const qel::CAudioVizDataSpectrum*>(&record)) {
            // A curve whose last frame reached past `curvesUntil` took silence after it in (a
            // record's time is its frame's middle; half a sample for the rounding).
            const double rate = spectrum->sampleRate;
            if (record.time + (spectrum->blockSize - 1) / (2.0 * rate) <= out.curvesUntil) {
                Curve& curve = out.curves[record.channel];
                curve.bins.assign(spectrum->bins(), spectrum->bins() + spectrum->binCount());
                curve.sampleRate = spectrum->sampleRate;
                curve.blockSize = spectrum->blockSize;
                curve.time = record.time;
            }
            if (record.channel == 0) {
                out.spectrum.assign(spectrum->bins(), spectrum->bins() + spectrum->binCount());
                out.spectrumRate = spectrum->sampleRate;
                out.spectrumBlock = spectrum->blockSize;
            }
        }
    });
}

}  // namespace host
