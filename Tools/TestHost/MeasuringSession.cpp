#include "MeasuringSession.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CByteBuffer.h"
#include "Core/CSpinLock.h"
#include "HostCalls.h"
#include "HostObjects.h"
#include "PublishedReadings.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace host {

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

const char* const kMeterTypeParam = "plugin.modMain.modVIRN.outmeter-type";
const char* const kInRoutingParam = "plugin.modMain.io-params.in-routing";
const char* const kTruePeakParam = "plugin.modMain.modVIRN.true-peak";
const char* const kStatsReset = "plugin.modMain.modVIRN.stats-reset";
const char* const kSpectrumReset = "plugin.modMain.modVIRN.spectrum-reset";
// The main thread's turn comes every few blocks while the programme plays, as in a host.
constexpr int kBlocksPerTick = 8;

qel::CAudioWrapperVST3* wrapperOf(IComponent* component) { return static_cast<qel::CAudioWrapperVST3*>(component); }

std::string narrow(const qel::CString& text)
{
    qel::CByteBuffer utf8;
    text.toUTF8(utf8);
    return reinterpret_cast<const char*>(utf8.data());
}

std::string narrow(const char16* text)
{
    std::string out;
    for (int i = 0; text[i] && i < 128; ++i) out += text[i] < 128 ? char(text[i]) : '?';
    return out;
}

std::string lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The position of `wanted` among the names, ignoring case; a number is taken as the position.
int find(const std::vector<std::string>& names, const std::string& wanted)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (lower(names[i]) == lower(wanted)) return int(i);
    if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        const long index = std::strtol(wanted.c_str(), nullptr, 10);
        if (index < long(names.size())) return int(index);
    }
    return -1;
}

qel::CAudioParamEntry* entryOf(IComponent* component, const char* name)
{
    qel::CAudioParamCollector* collector = wrapperOf(component)->collector();
    return collector ? collector->getParam(qel::CString(name)) : nullptr;
}

// The names of an enumerated parameter's values (without their short forms).
std::vector<std::string> valueNames(IComponent* component, const char* name)
{
    std::vector<std::string> names;
    qel::CAudioParamEntry* entry = entryOf(component, name);
    if (!entry) return names;
    qel::CAudioParamLock lock(entry, nullptr);
    if (!entry->info()) return names;
    const qel::CStringArray& states = entry->info()->stateNames;
    for (int i = 0; i < states.count(); ++i) {
        const std::string full = narrow(states[i]);
        names.push_back(full.substr(0, full.find(';')));
    }
    return names;
}

double valueOf(IComponent* component, const char* name)
{
    qel::CAudioParamEntry* entry = entryOf(component, name);
    if (!entry) return 0.0;
    qel::CAudioParamLock lock(entry, nullptr);
    const qel::CAudioParamStorage& values = entry->values();
    return values.groupCount > 0 && values.elementCount(0) > 0 ? values.value(0, 0) : 0.0;
}

// Every value of the parameter (each channel group's), as the editor sets them one by one.
bool setEveryValue(IComponent* component, const char* name, double value)
{
    qel::CAudioParamEntry* entry = entryOf(component, name);
    if (!entry) return false;
    qel::CAudioParamLock lock(entry, nullptr);
    const qel::CAudioParamStorage& values = entry->values();
    if (!values.hasLayout || values.groupCount == 0) {
        entry->setDouble(0, nullptr, &lock, value);
        return true;
    }
    for (int32_t g = 0; g < values.groupCount; ++g) {
        const int32_t n = std::max(values.elementCount(g), 1);
        const std::vector<double> all(size_t(n) * size_t(std::max(values.elementSize, 1)), value);
        qel::CAudioParamChange c;
        c.group = g;
        c.elementCount = n;
        c.setLayout(values.layout());
        c.values = all.data();
        c.data = &values.data;
        entry->setValue(c, &lock, qel::CAudioParamChangeContext{});
    }
    return true;
}

// A restart trigger: any new value restarts.
void trigger(IComponent* component, const char* name)
{
    setEveryValue(component, name, valueOf(component, name) >= 0.5 ? 0.0 : 1.0);
}

double streamTime(IComponent* component)
{
    qel::CAudioEnv* env = wrapperOf(component)->env();
    qel::CSpinLock::CGuard guard(env->lock);
    return env->time;
}

// One instance being measured with, as a host holds it.
struct Measured {
    const char* meterType = nullptr;  // forced over the settings; null: as they leave it
    bool truePeakOff = false;
    // Measures the programme itself: the built-in settings, neither state nor program.
    bool isCompanion = false;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    ComponentHandler handler;
    Published published;

    ~Measured()
    {
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->release();
        }
        if (processor) processor->release();
        if (component) {
            component->terminate();
            component->release();
        }
    }
};

bool loadState(Measured& m, const std::string& path, std::string& error)
{
    IPluginFactory* factory = qel::CPluginModule::getFactory();
    PClassInfo info{};
    const bool known = factory && factory->getClassInfo(0, &info) == kResultOk;
    if (factory) factory->release();
    IBStream* file = known ? FileStream::open(path.c_str(), "rb") : nullptr;
    if (!file) {
        error = "cannot open the state file '" + path + "'";
        return false;
    }
    const bool loaded = PresetFile::loadPreset(file, FUID::fromTUID(info.cid), m.component, nullptr);
    file->release();
    if (loaded) return true;
    // The instance read the state and refused it, or it never got one of its own.
    const qel::CString& refusal = wrapperOf(m.component)->stateRefusal();
    error = refusal.isEmpty() ? "the file '" + path + "' holds no state of this plug-in"
                              : "the state is damaged: " + narrow(refusal);
    return false;
}

bool chooseProgram(Measured& m, const std::string& program, std::string& error)
{
    IUnitInfo* units = nullptr;
    m.component->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units));
    ProgramListInfo list{};
    std::vector<std::string> names;
    if (units && units->getProgramListInfo(0, list) == kResultOk) {
        for (int32 i = 0; i < list.programCount; ++i) {
            String128 name{};
            units->getProgramName(list.id, i, name);
            names.push_back(narrow(name));
        }
    }
    if (units) units->release();
    const int index = find(names, program);
    if (index < 0) {
        error = "no program '" + program + "' (0 to " + std::to_string(int(names.size()) - 1) + " or one of: " +
                joined(names) + ")";
        return false;
    }
    for (int32 i = 0; i < m.controller->getParameterCount(); ++i) {
        ParameterInfo p{};
        m.controller->getParameterInfo(i, p);
        if (p.flags & ParameterInfo::kIsProgramChange) {
            m.controller->setParamNormalized(p.id, names.size() > 1 ? double(index) / double(names.size() - 1) : 0.0);
            return true;
        }
    }
    error = "the plug-in shows no program parameter";
    return false;
}

bool chooseMeterType(Measured& m, const std::string& type, std::string& error)
{
    const std::vector<std::string> names = valueNames(m.component, kMeterTypeParam);
    const int index = find(names, type);
    if (index < 0) {
        error = "no output meter type '" + type + "' (one of: " + joined(names) + ")";
        return false;
    }
    return setEveryValue(m.component, kMeterTypeParam, double(index));
}

// The host inputs the state's routing names that the session's stereo input does not have
// (a state saved with more inputs): the analysers would measure nothing of the programme there.
bool routesToPresentInputs(IComponent* component, std::string& error)
{
    qel::CAudioParamEntry* entry = entryOf(component, kInRoutingParam);
    if (!entry) return true;
    std::vector<long> absent;
    {
        qel::CAudioParamLock lock(entry, nullptr);
        const qel::CAudioParamStorage& values = entry->values();
        for (int32_t i = 0; values.groupCount > 0 && i < values.elementCount(0); ++i) {
            const long input = std::lround(values.value(0, i));
            if (input > MeasuringSession::kInputs && std::find(absent.begin(), absent.end(), input) == absent.end())
                absent.push_back(input);
        }
    }
    if (absent.empty()) return true;
    std::string names;
    for (size_t i = 0; i < absent.size(); ++i)
        names += (i == 0 ? "" : (i + 1 == absent.size() ? " and " : ", ")) + std::to_string(absent[i]);
    error = std::string("the state routes input channel") + (absent.size() > 1 ? "s " : " ") + names +
            " to the analysers; the host feeds " + std::to_string(MeasuringSession::kInputs);
    return false;
}

// The meter type and true peak forced or asked for, in every channel group there is.
bool chooseTypes(Measured& m, const MeasuringSettings& settings, std::string& error)
{
    const std::string type = m.meterType ? m.meterType : settings.meterType;
    if (!type.empty() && !chooseMeterType(m, type, error)) return false;
    if (m.truePeakOff) setEveryValue(m.component, kTruePeakParam, 0.0);
    return true;
}

bool makeInstance(Measured& m, const MeasuringSettings& settings, FUnknown* hostContext, std::string& error)
{
    if (createComponent(hostContext, &m.component)) {
        error = "an instance of the plug-in could not be made in this process";
        return false;
    }
    m.component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&m.processor));
    m.component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&m.controller));
    if (!m.processor || !m.controller) {
        error = "the instance has no processor or controller";
        return false;
    }
    m.controller->setComponentHandler(&m.handler);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    m.processor->setBusArrangements(&stereo, 1, &stereo, 1);
    if (!m.isCompanion && !settings.stateFile.empty() && !loadState(m, settings.stateFile, error)) return false;
    if (!routesToPresentInputs(m.component, error)) return false;
    if (!m.isCompanion && !settings.program.empty() && !chooseProgram(m, settings.program, error)) return false;
    if (!chooseTypes(m, settings, error)) return false;
    PublishedReadings::listen(m.component);
    return true;
}

// Every analyser of the instance has published: they run.
bool publishes(const Published& p)
{
    for (const char* name : {kLevelMeter, kPeakStats, kLoudnessStats}) {
        const auto it = p.series.find(name);
        if (it == p.series.end() || it->second.size() < 2) return false;
        for (const auto& [channel, records] : it->second)
            if (records.size() < 2) return false;
    }
    return !p.curves.empty();
}

class Feeder {
public:
    explicit Feeder(double rate)
        : m_in(2, std::vector<float>(MeasuringSession::kBlock)), m_out(m_in), m_call(m_inPtr, m_outPtr, 2)
    {
        for (int c = 0; c < 2; ++c) {
            m_inPtr[c] = m_in[size_t(c)].data();
            m_outPtr[c] = m_out[size_t(c)].data();
        }
        m_call.setTransport(rate);
        m_call.setInputs(&m_changes, &m_events);
    }
    std::vector<std::vector<float>>& input() { return m_in; }
    void silence(int n)
    {
        for (auto& channel : m_in) std::fill(channel.begin(), channel.begin() + n, 0.0f);
    }
    // The block in the input to every instance; the main thread's turn when `tick`.
    void process(const std::vector<std::unique_ptr<Measured>>& all, int n, bool tick)
    {
        for (const auto& m : all) {
            m_changes.clear();
            m_call.process(m->processor, n, m_done);
            if (tick) {
                PublishedReadings::idle(m->component);
                PublishedReadings::take(m->component, m->published);
            }
        }
        m_done += n;
    }

private:
    std::vector<std::vector<float>> m_in, m_out;
    float* m_inPtr[2] = {};
    float* m_outPtr[2] = {};
    ParameterChanges m_changes;
    EventList m_events;
    ProcessCall m_call;
    long m_done = 0;
};

// The module entered for the session's time.
struct ModuleScope {
    bool entered = PublishedReadings::enterModule();
    ~ModuleScope()
    {
        if (entered) PublishedReadings::exitModule();
    }
};

}  // namespace

bool MeasuringSession::check(const MeasuringSettings& settings, FUnknown* hostContext, std::string& error)
{
    ModuleScope module;
    if (!module.entered) {
        error = "the plug-in's code did not start in this process";
        return false;
    }
    Measured m;
    return makeInstance(m, settings, hostContext, error);
}

bool MeasuringSession::run(const MeasuringSettings& settings, const ProgrammeSource& programme, FUnknown* hostContext,
                           MeasurementReport& report, std::string& error)
{
    ModuleScope module;
    if (!module.entered) {
        error = "the plug-in's code did not start in this process";
        return false;
    }
    std::vector<std::unique_ptr<Measured>> all;
    for (int i = 0; i < 3; ++i) all.push_back(std::make_unique<Measured>());
    Measured& main = *all[0];
    Measured& momentary = *all[1];
    Measured& plain = *all[2];
    momentary.meterType = "LUFS Momentary";
    plain.meterType = "RMS";
    plain.truePeakOff = true;
    momentary.isCompanion = plain.isCompanion = true;
    for (const auto& m : all)
        if (!makeInstance(*m, settings, hostContext, error)) return false;

    for (const auto& m : all) {
        ProcessSetup setup{kRealtime, kSample32, kBlock, programme.rate};
        m->processor->setupProcessing(setup);
        m->component->setActive(true);
        m->processor->setProcessing(true);
    }
    Feeder feeder(programme.rate);
    int lead = 0;
    for (;; ++lead) {
        if (lead == kMaxLeadBlocks) {
            error = "the analysers did not start within " + std::to_string(kMaxLeadBlocks) + " blocks";
            return false;
        }
        feeder.silence(kBlock);
        feeder.process(all, kBlock, true);
        if (lead + 1 >= kMinLeadBlocks &&
            std::all_of(all.begin(), all.end(), [](const auto& m) { return publishes(m->published); }))
            break;
    }

    // A program or state may have made channel groups since the instances were set up: the
    // types reach those too before the programme starts.
    for (const auto& m : all)
        if (!chooseTypes(*m, settings, error)) return false;
    // The statistics restart with the programme's first sample; what came before is dropped.
    const double start = streamTime(main.component);
    const double end = start + double(programme.frames) / programme.rate;
    // The period of the first channel the statistics published (publishes() saw two records).
    double statsPeriod = 0.0;
    for (const auto& [channel, records] : main.published.series[kLoudnessStats])
        if (records.size() >= 2) {
            statsPeriod = records[1].time - records[0].time;
            break;
        }
    if (!(statsPeriod > 0.0)) {
        error = "the statistics published no period";
        return false;
    }
    for (const auto& m : all) {
        m->published = Published{};
        m->published.curvesUntil = end;
        trigger(m->component, kStatsReset);
        trigger(m->component, kSpectrumReset);
    }
    ProgrammeSource::Reader read = programme.start();
    long done = 0;
    for (int block = 0; done < programme.frames; ++block) {
        const int n = int(std::min<long>(kBlock, programme.frames - done));
        read(feeder.input(), n);
        feeder.process(all, n, block % kBlocksPerTick == 0);
        done += n;
    }
    // Long enough for a record of the statistics to end after the upsampler's delay has
    // passed the programme's last sample.
    const long tail = long(std::ceil(2.0 * statsPeriod * programme.rate)) + 2 * kBlock;
    for (long t = 0; t < tail; t += kBlock) {
        feeder.silence(kBlock);
        feeder.process(all, kBlock, true);
    }
    for (const auto& m : all) {
        PublishedReadings::take(m->component, m->published);
        m->processor->setProcessing(false);
        m->component->setActive(false);
    }

    MeasurementReport::Programme facts;
    facts.name = programme.name;
    facts.rate = programme.rate;
    facts.frames = programme.frames;
    facts.channels = programme.channels;
    facts.start = start;
    const std::vector<std::string> types = valueNames(main.component, kMeterTypeParam);
    const int type = int(std::lround(valueOf(main.component, kMeterTypeParam)));
    facts.meterType = type >= 0 && type < int(types.size()) ? types[size_t(type)] : "?";
    facts.truePeak = valueOf(main.component, kTruePeakParam) >= 0.5;
    // Silence led in: what the analysers counted is the programme's.
    facts.nonFiniteSamples = long(wrapperOf(main.component)->nonFiniteSamples());
    report.compute(facts, {&main.published, &momentary.published, &plain.published});
    return true;
}

}  // namespace host
