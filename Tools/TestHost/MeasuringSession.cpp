#include "MeasuringSession.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/Processes/CLoudnessWeights.h"
#include "Audio/Processes/CModRouter.h"
#include "Audio/Processes/CModStatsRMSModule.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CByteBuffer.h"
#include "Core/CSpinLock.h"
#include "HostCalls.h"
#include "HostObjects.h"
#include "PublishedReadings.h"
#include "UI/CLevelMeterBase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace host {

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

const char* const kMeterTypeParam = "plugin.modMain.modVIRN.outmeter-type";
const char* const kInRoutingParam = "plugin.modMain.io-params.in-routing";
const char* const kChannelLabelsParam = "plugin.modMain.io-params.in-channel-names";
const char* const kGroupingParam = "plugin.modMain.io-params.grouping";
const char* const kMidSideParam = "plugin.modMain.io-params.ms-pairs";
const char* const kTruePeakParam = "plugin.modMain.modVIRN.true-peak";
const char* const kStatsReset = "plugin.modMain.modVIRN.stats-reset";
const char* const kSpectrumReset = "plugin.modMain.modVIRN.spectrum-reset";
const char* const kAlignParam = "plugin.modMain.modVIRN.align0db";
const char* const kSlopeParam = "plugin.modMain.modVIRN.spectrum-params.slope";
const char* const kSmoothingParam = "plugin.modMain.modVIRN.spectrum-params.smoothing";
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

// Every value of the parameter (each channel group's), as the editor sets them one by one;
// also of the groups that hold none yet and would take the defaults once a routing makes them.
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
    const int32_t groups = values.isSingleGroup ? 1 : std::max(values.groupCount, qel::CModRouter::kGroupCount);
    const int32_t size = std::max(values.elementSize, 1);
    const int32_t defaults = values.groupTemplate.count() / size;
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t n = std::max({values.elementCount(g), defaults, 1});
        const std::vector<double> all(size_t(n) * size_t(size), value);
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

std::vector<std::string> speakerNames(uint64_t arrangement);

// The elements of a parameter's one group, replaced as the editor replaces a list: the values,
// or for text the indices of its strings in `table`.
void setElements(qel::CAudioParamEntry* entry, qel::CAudioParamLock& lock, const std::vector<double>& items,
                 const qel::CAudioParamData* table)
{
    qel::CAudioParamChange c;
    c.group = 0;
    c.elementCount = int32_t(items.size());
    c.isReplacing = true;
    c.setLayout(entry->values().layout());
    c.values = items.data();
    c.data = table ? table : &entry->values().data;
    entry->setValue(c, &lock, qel::CAudioParamChangeContext{});
}

// Input i to the analysis channel i, every input there is; the routing's other elements none.
// Inputs beyond the labels the settings give (a program made for stereo gives two) are labelled
// by their speakers, as the bus names them for a new instance: they weigh as their speakers.
void routeOneToOne(IComponent* component, const std::vector<std::string>& speakers)
{
    const int inputs = int(speakers.size());
    if (qel::CAudioParamEntry* names = entryOf(component, kChannelLabelsParam)) {
        qel::CAudioParamLock lock(names, nullptr);
        const qel::CAudioParamStorage& values = names->values();
        const int labelled = values.groupCount > 0 ? values.elementCount(0) : 0;
        if (labelled < inputs && values.dataType == qel::CAudioParamLayout::kString) {
            qel::CAudioParamData table;
            std::vector<double> items;
            for (int i = 0; i < inputs; ++i) {
                qel::CString name;
                if (i < labelled)
                    name = values.getString(0, i);
                else
                    name.fromUTF8(speakers[size_t(i)].c_str());
                items.push_back(double(table.addString(name)));
            }
            setElements(names, lock, items, &table);
        }
    }
    if (qel::CAudioParamEntry* routing = entryOf(component, kInRoutingParam)) {
        qel::CAudioParamLock lock(routing, nullptr);
        const qel::CAudioParamStorage& values = routing->values();
        std::vector<double> items(size_t(std::max(inputs, values.groupCount > 0 ? values.elementCount(0) : 0)), 0.0);
        for (int i = 0; i < inputs; ++i) items[size_t(i)] = double(i + 1);
        setElements(routing, lock, items, nullptr);
    }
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
    // Its statistics restart so that a record of theirs ends with the programme's last sample.
    bool isEndAligned = false;
    // It routes each input to its own channel and codes no mid/side pair: it measures every
    // channel of the programme as itself, whatever the routing asked for does.
    bool whole = false;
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

// The host inputs the state's routing names that the session's bus does not have (a state
// saved with more inputs): the analysers would measure nothing of the programme there.
bool routesToPresentInputs(IComponent* component, int inputs, std::string& error)
{
    qel::CAudioParamEntry* entry = entryOf(component, kInRoutingParam);
    if (!entry) return true;
    std::vector<long> absent;
    {
        qel::CAudioParamLock lock(entry, nullptr);
        const qel::CAudioParamStorage& values = entry->values();
        for (int32_t i = 0; values.groupCount > 0 && i < values.elementCount(0); ++i) {
            const long input = std::lround(values.value(0, i));
            if (input > inputs && std::find(absent.begin(), absent.end(), input) == absent.end())
                absent.push_back(input);
        }
    }
    if (absent.empty()) return true;
    std::string names;
    for (size_t i = 0; i < absent.size(); ++i)
        names += (i == 0 ? "" : (i + 1 == absent.size() ? " and " : ", ")) + std::to_string(absent[i]);
    error = std::string("the state routes input channel") + (absent.size() > 1 ? "s " : " ") + names +
            " to the analysers; the host feeds " + std::to_string(inputs);
    return false;
}

// Offers the instance a bus of the programme's width in and out, as a host does, and reads back
// what it settled on: a plug-in that corrects the offer does not take the programme.
bool takesBus(Measured& m, const ProgrammeSource& programme, std::string& error)
{
    SpeakerArrangement bus = MeasuringSession::arrangementOf(programme.channels, programme.speakerMask);
    SpeakerArrangement in = bus, out = bus;
    m.processor->setBusArrangements(&in, 1, &out, 1);
    m.processor->getBusArrangement(kInput, 0, in);
    m.processor->getBusArrangement(kOutput, 0, out);
    if (in == bus && out == bus) return true;
    const int offered = std::popcount(bus), taken = SpeakerArr::getChannelCount(in);
    error = taken < offered ? "the programme has " + std::to_string(programme.channels) +
                                  " channels; the plug-in takes at most " + std::to_string(taken)
                            : "the plug-in does not take the programme's " + std::to_string(programme.channels) +
                                  " channels as they are placed";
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

bool makeInstance(Measured& m, const MeasuringSettings& settings, const ProgrammeSource& programme,
                  FUnknown* hostContext, std::string& error)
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
    if (!takesBus(m, programme, error)) return false;
    // Every instance as the user set it up: figures of one channel from several instances
    // must be of one signal.
    if (!settings.stateFile.empty() && !loadState(m, settings.stateFile, error)) return false;
    const int inputs = std::popcount(MeasuringSession::arrangementOf(programme.channels, programme.speakerMask));
    if (!routesToPresentInputs(m.component, inputs, error)) return false;
    if (!settings.program.empty() && !MeasuringSession::chooseProgram(m.component, m.controller, settings.program, error))
        return false;
    if (m.whole) {
        routeOneToOne(m.component, speakerNames(MeasuringSession::arrangementOf(programme.channels, programme.speakerMask)));
        setEveryValue(m.component, kMidSideParam, 0.0);
        setEveryValue(m.component, kGroupingParam, 0.0);
    }
    if (!chooseTypes(m, settings, error)) return false;
    PublishedReadings::listen(m.component);
    return true;
}

// Every analyser of the instance has published twice on each channel it analyses: they run.
// A routing may leave it one channel.
bool publishes(const Published& p)
{
    for (const char* name : {kLevelMeter, kPeakStats, kLoudnessStats}) {
        const auto it = p.series.find(name);
        if (it == p.series.end() || it->second.empty()) return false;
        for (const auto& [channel, records] : it->second)
            if (records.size() < 2) return false;
    }
    return !p.curves.empty();
}

class Feeder {
public:
    Feeder(double rate, int channels)
        : m_in(size_t(channels), std::vector<float>(MeasuringSession::kBlock)), m_out(m_in), m_inPtr(pointers(m_in)),
          m_outPtr(pointers(m_out)), m_call(m_inPtr.data(), m_outPtr.data(), channels)
    {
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
    static std::vector<float*> pointers(std::vector<std::vector<float>>& buffers)
    {
        std::vector<float*> out;
        for (auto& b : buffers) out.push_back(b.data());
        return out;
    }

    std::vector<std::vector<float>> m_in, m_out;
    std::vector<float*> m_inPtr, m_outPtr;
    ParameterChanges m_changes;
    EventList m_events;
    ProcessCall m_call;
    long m_done = 0;
};

// The names of the bus's channels, as the plug-in names a host's speakers.
std::vector<std::string> speakerNames(uint64_t arrangement)
{
    std::vector<std::string> names;
    for (int bit = 0; bit < 64; ++bit)
        if (arrangement & (uint64_t(1) << bit)) names.push_back(qel::CAudioWrapperVST3::speakerName(bit));
    return names;
}

// The inputs each analysis channel takes, read as the instance's input router reads its
// routing: input i goes to the channel its value names (from 1; several into one are
// averaged), 0 sends it nowhere.
std::vector<std::vector<int>> routedInputs(IComponent* component, int inputs)
{
    std::vector<std::vector<int>> routed(static_cast<size_t>(inputs));
    qel::CAudioParamEntry* entry = entryOf(component, kInRoutingParam);
    if (!entry) {
        for (int i = 0; i < inputs; ++i) routed[size_t(i)].push_back(i);
        return routed;
    }
    qel::CAudioParamLock lock(entry, nullptr);
    for (int i = 0; i < inputs; ++i) {
        double value = 0.0;
        if (!qel::CAudioModule::readValue(&entry->values(), 0, i, &value)) continue;
        const int channel = qel::CAudioParamData::roundIndex(value) - 1;
        if (channel >= 0 && channel < inputs) routed[size_t(channel)].push_back(i);
    }
    return routed;
}

// What each analysis channel's speaker counts in the programme's loudness, as the instance's
// statistics weigh it: by the speaker its channel labels give the first input routed to it (a
// channel of a mid/side pair counts as the pair's two together; see CLoudnessWeights).
std::vector<double> channelWeights(IComponent* component, int channels)
{
    double weights[qel::CLoudnessWeights::kMaxChannels];
    qel::CAudioParamEntry* names = entryOf(component, kChannelLabelsParam);
    qel::CAudioParamEntry* routing = entryOf(component, kInRoutingParam);
    {
        std::optional<qel::CAudioParamLock> namesLock, routingLock;
        if (names) namesLock.emplace(names, nullptr);
        if (routing) routingLock.emplace(routing, nullptr);
        qel::CLoudnessWeights::ofChannels(names ? &names->values() : nullptr, routing ? &routing->values() : nullptr,
                                          weights, qel::CLoudnessWeights::kMaxChannels);
    }
    std::vector<double> out;
    for (int c = 0; c < channels; ++c) out.push_back(c < qel::CLoudnessWeights::kMaxChannels ? weights[c] : 1.0);
    return out;
}

// The partner of each analysis channel in a mid/side pair, -1 for none, read as the instance's
// coder pairs them: in channel order, the first two fed channels with one pair number; a third
// with that number, or one left alone, is not coded. The first of a pair carries the mid.
std::vector<int> midSidePartners(IComponent* component, const std::vector<std::vector<int>>& routed)
{
    std::vector<int> partner(routed.size(), -1);
    qel::CAudioParamEntry* entry = entryOf(component, kMidSideParam);
    if (!entry) return partner;
    qel::CAudioParamLock lock(entry, nullptr);
    std::map<int, int> first;  // by pair number: its first channel, -1 once complete
    for (size_t c = 0; c < routed.size(); ++c) {
        double value = 0.0;
        if (routed[c].empty() || !qel::CAudioModule::readValue(&entry->values(), 0, int32_t(c), &value)) continue;
        const int k = qel::CAudioParamData::roundIndex(value);
        if (k < 1) continue;
        const auto it = first.find(k);
        if (it == first.end()) {
            first[k] = int(c);
        } else if (it->second >= 0) {
            partner[c] = it->second;
            partner[size_t(it->second)] = int(c);
            it->second = -1;
        }
    }
    return partner;
}

// The statistics and the spectrum restart, and what was taken of them before is dropped.
void restart(Measured& m, double curvesUntil)
{
    m.published = Published{};
    m.published.curvesUntil = curvesUntil;
    trigger(m.component, kStatsReset);
    trigger(m.component, kSpectrumReset);
}

// The module entered for the session's time.
struct ModuleScope {
    bool entered = PublishedReadings::enterModule();
    ~ModuleScope()
    {
        if (entered) PublishedReadings::exitModule();
    }
};

}  // namespace

namespace {

// The positions a WAVE mask names (bits 0 to 17) are the same speakers on a VST3 bus.
constexpr uint64_t kWavePositions = (uint64_t(1) << 18) - 1;

}  // namespace

uint64_t MeasuringSession::arrangementOf(int channels, uint64_t speakerMask)
{
    // The usual order of a count's channels: L R; L R C; L R Ls Rs; 5.0; 5.1; 5.1 with a centre
    // surround; 7.1 (L R C LFE Ls Rs and the side pair).
    static constexpr uint64_t kUsual[] = {0x3, 0x3, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    // A mono file goes as it is, through a bus of its one channel, as a host gives a mono track.
    if (channels <= 1) return SpeakerArr::kMono;
    const uint64_t named = speakerMask & kWavePositions;
    if (named == 0) {
        if (channels < int(std::size(kUsual))) return kUsual[channels];
        // Wider than any usual order: offered as it comes, for the plug-in to say what it takes.
        return channels >= 64 ? ~uint64_t(0) : (uint64_t(1) << channels) - 1;
    }
    // Each channel keeps its speaker, as libsndfile reads the mask: the file's channels take its
    // speakers in order (both order the channels by position, so the file's and the bus's line
    // up), as many as there are channels. Channels it leaves unplaced take the free positions
    // after its last whose speakers count once in the loudness, as a channel of no known place
    // does (not an LFE, left out, nor a surround speaker).
    uint64_t bus = 0;
    int placed = 0;
    for (int bit = 0; bit < 64 && placed < channels; ++bit) {
        const uint64_t speaker = uint64_t(1) << bit;
        if ((named & speaker) || (speaker > named && weightOf(qel::CAudioWrapperVST3::speakerName(bit)) == 1.0)) {
            bus |= speaker;
            ++placed;
        }
    }
    return bus;
}

std::string MeasuringSession::arrangementNote(int channels, uint64_t speakerMask)
{
    const uint64_t bus = arrangementOf(channels, speakerMask);
    if (channels <= 1 || speakerMask == 0 || bus == speakerMask) return {};
    const std::vector<std::string> names = speakerNames(bus);
    const uint64_t named = speakerMask & kWavePositions;
    const int speakers = std::popcount(named);
    const auto listed = MeasurementReport::listed;
    char mask[32];
    std::snprintf(mask, sizeof mask, "0x%llX", static_cast<unsigned long long>(speakerMask));
    std::string note = std::string("The speaker mask ") + mask + " names ";
    if (speakers == 0)
        return note + "no speaker: the " + std::to_string(channels) + " channels are taken in the usual order, " +
               listed(names) + ".";
    note += std::to_string(speakers) + " speaker" + (speakers == 1 ? "" : "s");
    if (named != speakerMask) note += " and bits no speaker has";
    note += " for " + std::to_string(channels) + " channels: the channels are taken as ";
    if (speakers > channels) return note + "its first " + std::to_string(channels) + ", " + listed(names) + ".";
    if (speakers == channels) return note + listed(names) + ".";
    const std::vector<std::string> own(names.begin(), names.begin() + speakers), rest(names.begin() + speakers, names.end());
    return note + listed(own) + ", as it places them, then as " + listed(rest) + ", which it does not name.";
}

double MeasuringSession::weightOf(const std::string& channelName)
{
    qel::CString name;
    name.fromUTF8(channelName.c_str());
    return qel::CLevelMeterBase::loudnessWeight(name);
}

bool MeasuringSession::chooseProgram(IComponent* component, IEditController* controller, const std::string& program,
                                     std::string& error)
{
    IUnitInfo* units = nullptr;
    component->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units));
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
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo p{};
        controller->getParameterInfo(i, p);
        if (p.flags & ParameterInfo::kIsProgramChange) {
            controller->setParamNormalized(p.id, names.size() > 1 ? double(index) / double(names.size() - 1) : 0.0);
            return true;
        }
    }
    error = "the plug-in shows no program parameter";
    return false;
}

bool MeasuringSession::check(const MeasuringSettings& settings, const ProgrammeSource& programme,
                             FUnknown* hostContext, std::string& error)
{
    ModuleScope module;
    if (!module.entered) {
        error = "the plug-in's code did not start in this process";
        return false;
    }
    Measured m;
    return makeInstance(m, settings, programme, hostContext, error);
}

bool MeasuringSession::stateOf(const MeasuringSettings& settings, const ProgrammeSource& programme,
                               FUnknown* hostContext, std::vector<char>& state, std::string& error)
{
    ModuleScope module;
    if (!module.entered) {
        error = "the plug-in's code did not start in this process";
        return false;
    }
    Measured m;
    if (!makeInstance(m, settings, programme, hostContext, error)) return false;
    MemoryStream stream;
    if (m.component->getState(&stream) != kResultOk) {
        error = "the instance did not save its state";
        return false;
    }
    state.assign(stream.getData(), stream.getData() + stream.getSize());
    return true;
}

bool MeasuringSession::run(const MeasuringSettings& settings, const ProgrammeSource& programme, FUnknown* hostContext,
                           MeasurementReport& report, std::string& error)
{
    ModuleScope module;
    if (!module.entered) {
        error = "the plug-in's code did not start in this process";
        return false;
    }
    const int inputs = std::popcount(arrangementOf(programme.channels, programme.speakerMask));
    std::vector<std::unique_ptr<Measured>> all;
    const auto add = [&all](const char* meterType) -> Measured& {
        all.push_back(std::make_unique<Measured>());
        Measured& m = *all.back();
        m.meterType = meterType;
        return m;
    };
    Measured& main = add(nullptr);
    Measured& plain = add("RMS");
    plain.truePeakOff = true;
    Measured& momentary = add("LUFS Momentary");
    Measured& momentaryEnd = add("LUFS Momentary");
    momentaryEnd.isEndAligned = true;
    for (const auto& m : all)
        if (!makeInstance(*m, settings, programme, hostContext, error)) return false;

    // The channels as the plug-in names the bus's inputs (a mono bus's one "Mono"), and
    // BS.1770's weights by those names; a programme whose routing codes mid and side is measured
    // by two more, coding nothing.
    MeasurementReport::Programme facts;
    facts.names = speakerNames(arrangementOf(programme.channels, programme.speakerMask));
    facts.names.resize(size_t(programme.channels));
    // What the settings analyse of it: each column the analysis channel of its place and the
    // channels that feed it.
    const std::vector<std::vector<int>> routed = routedInputs(main.component, inputs);
    const std::vector<int> partner = midSidePartners(main.component, routed);
    const auto feedsOf = [&](int channel) {
        std::vector<std::string> feeds;
        for (int input : routed[size_t(channel)]) feeds.push_back(facts.names[size_t(input)]);
        return feeds;
    };
    // A channel, or the mean of several as the router averages them.
    const auto signalOf = [](const std::vector<std::string>& feeds) {
        std::string sum;
        for (const std::string& f : feeds) sum += (sum.empty() ? "" : "+") + f;
        return feeds.size() == 1 ? sum : "(" + sum + ")/" + std::to_string(feeds.size());
    };
    bool coded = false;
    // Each column is the analysis channel of its place.
    for (int channel = 0; channel < programme.channels; ++channel) {
        std::vector<std::string> feeds = feedsOf(channel);
        facts.channelOf.push_back(feeds.empty() ? -1 : channel);
        std::string role;
        std::array<std::string, 2> pair;
        if (!feeds.empty() && partner[size_t(channel)] >= 0) {
            // The coder's mid is the pair's first channel, its side the second: the figures are of
            // those, made of what the two channels carry.
            const int mid = std::min(channel, partner[size_t(channel)]);
            const int side = std::max(channel, partner[size_t(channel)]);
            role = channel == mid ? "mid" : "side";
            const std::vector<std::string> a = feedsOf(mid), b = feedsOf(side);
            pair = {signalOf(a), signalOf(b)};
            feeds = a;
            for (const std::string& name : b)
                if (std::find(feeds.begin(), feeds.end(), name) == feeds.end()) feeds.push_back(name);
            coded = true;
        }
        facts.analyses.push_back(feeds);
        facts.midSide.push_back(role);
        facts.codedFrom.push_back(pair);
    }
    facts.analysisChannels = int(std::count_if(routed.begin(), routed.end(), [](const auto& r) { return !r.empty(); }));
    bool averages = false;
    for (int i = 0; i < programme.channels; ++i) {
        const auto feeds = [i](const std::vector<int>& r) { return std::find(r.begin(), r.end(), i) != r.end(); };
        if (std::none_of(routed.begin(), routed.end(), feeds)) facts.leftOut.push_back(facts.names[size_t(i)]);
    }
    for (const std::vector<int>& r : routed) averages = averages || r.size() > 1;
    Measured* whole = nullptr;
    Measured* wholeEnd = nullptr;
    // Channels left out or averaged are not the programme, nor mid and side coded from two
    // speakers of unlike weights: its loudness comes from two that measure every channel as
    // itself. A pair of like speakers the plug-in sums as the two it is coded from.
    bool codedUnlike = false;
    if (coded) {
        const std::vector<double> own = channelWeights(main.component, inputs);
        for (size_t c = 0; c < partner.size(); ++c)
            codedUnlike = codedUnlike || (partner[c] >= 0 && own[c] != own[size_t(partner[c])]);
    }
    if (facts.analysisChannels > 0 && (codedUnlike || averages || !facts.leftOut.empty())) {
        whole = &add("LUFS Momentary");
        wholeEnd = &add("LUFS Momentary");
        wholeEnd->isEndAligned = true;
        for (Measured* m : {whole, wholeEnd}) {
            m->whole = true;
            if (!makeInstance(*m, settings, programme, hostContext, error)) return false;
        }
    }
    // As the statistics that sum the programme weigh each of its channels: by the labels of the
    // inputs routed to them, which are the bus's speakers unless a state brought others; a
    // channel without one by its speaker.
    const std::vector<double> weights = channelWeights((whole ? whole : &main)->component, inputs);
    facts.measuredApart = whole != nullptr;
    for (int c = 0; c < programme.channels; ++c) {
        const int k = whole ? c : facts.channelOf[size_t(c)];
        facts.weights.push_back(k >= 0 ? weights[size_t(k)] : weightOf(facts.names[size_t(c)]));
    }

    for (const auto& m : all) {
        ProcessSetup setup{kRealtime, kSample32, kBlock, programme.rate};
        m->processor->setupProcessing(setup);
        m->component->setActive(true);
        m->processor->setProcessing(true);
    }
    Feeder feeder(programme.rate, inputs);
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
    // The period of the first channel the statistics published (publishes() saw two records).
    double statsPeriod = 0.0;
    for (const auto& [channel, records] : momentary.published.series[kLoudnessStats])
        if (records.size() >= 2) {
            statsPeriod = records[1].time - records[0].time;
            break;
        }
    if (!(statsPeriod > 0.0)) {
        error = "the statistics published no period";
        return false;
    }
    // The end-aligned statistics restart as many samples before the programme as put a record
    // on its last sample; until it starts they take silence, where BS.1770's filters start from.
    // Their records end on the sample nearest each period since the restart.
    const double perSecond = std::max(1.0, std::round(1.0 / statsPeriod));
    int64_t records = int64_t(double(programme.frames) * perSecond / programme.rate);
    while (qel::CModStatsRMSModule::samplesUntil(records, programme.rate, perSecond) < programme.frames) ++records;
    const long early = long(qel::CModStatsRMSModule::samplesUntil(records, programme.rate, perSecond) - programme.frames);
    for (const auto& m : all)
        if (m->isEndAligned) restart(*m, 1e300);
    for (long t = 0; t < early; t += kBlock) {
        const int n = int(std::min<long>(kBlock, early - t));
        feeder.silence(n);
        // The last takes what the others published before they restart.
        feeder.process(all, n, t + n == early);
    }
    // The others restart with the programme's first sample; what came before is dropped.
    const double start = streamTime(main.component);
    const double end = start + double(programme.frames) / programme.rate;
    for (const auto& m : all)
        if (!m->isEndAligned) restart(*m, end);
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

    facts.name = programme.name;
    facts.rate = programme.rate;
    facts.frames = programme.frames;
    facts.channels = programme.channels;
    facts.start = start;
    const std::vector<std::string> types = valueNames(main.component, kMeterTypeParam);
    const int type = int(std::lround(valueOf(main.component, kMeterTypeParam)));
    facts.meterType = type >= 0 && type < int(types.size()) ? types[size_t(type)] : "?";
    facts.truePeak = valueOf(main.component, kTruePeakParam) >= 0.5;
    // How the display would draw the spectrum's peaks; of its shaping the first group's.
    facts.spectrumAligned = valueOf(main.component, kAlignParam) >= 0.5;
    if (const double slope = valueOf(main.component, kSlopeParam); slope != 0.0) {
        char text[64];
        std::snprintf(text, sizeof text, "slope of %g dB/oct", slope);
        facts.spectrumNotApplied = text;
    }
    const std::vector<std::string> smoothings = valueNames(main.component, kSmoothingParam);
    const int smoothing = int(std::lround(valueOf(main.component, kSmoothingParam)));
    if (smoothing > 0 && smoothing < int(smoothings.size()))
        facts.spectrumNotApplied += (facts.spectrumNotApplied.empty() ? "" : " and ") + smoothings[size_t(smoothing)] + " smoothing";
    // Silence led in: what the analysers counted is the programme's.
    facts.nonFiniteSamples = long(wrapperOf(main.component)->nonFiniteSamples());
    MeasurementReport::Sources sources;
    sources.main = &main.published;
    sources.momentary = &momentary.published;
    sources.plain = &plain.published;
    sources.momentaryEnd = &momentaryEnd.published;
    sources.whole = whole ? &whole->published : nullptr;
    sources.wholeEnd = wholeEnd ? &wholeEnd->published : nullptr;
    report.compute(facts, sources);
    return true;
}

}  // namespace host
