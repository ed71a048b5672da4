// A command-line VST3 host for the plug-in bundle: loads it with dlopen as a host does
// (ModuleEntry, GetPluginFactory, class enumeration, interfaces through queryInterface),
// negotiates buses, processes a generated signal or a recording (--input) with parameter
// automation, saves and restores state through memory streams, lists parameters and programs,
// and can load and unload the library many times to show nothing is left behind, or restore a
// state a host saved as a preset file. Then it measures the signal or the recording with the
// plug-in's own analysers (MeasuringSession) and prints the figures (MeasurementReport), as
// text or JSON. Exit status 0 when every check held, 1 when one failed, 2 for a wrong option
// or file.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../PngWriter.h"
#include "EditorDefinition.h"
#include "EditorPlayback.h"
#include "EditorWindowWalk.h"
#include "EngineThreadHost.h"
#include "HostCalls.h"
#include "HostFrame.h"
#include "HostObjects.h"
#include "InputRecording.h"
#include "MeasuringSession.h"
#include "RealtimeFeed.h"
#include "SignalGenerator.h"
#include "ThreadCount.h"
#include "base/source/fobject.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/vstpresetfile.h"

// Last: Xlib's macros must not meet the other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

struct Options {
    std::string bundle;
    std::string signal = "sine";
    double frequency = 1000.0;
    double levelDb = -20.0;
    double seconds = 10.0;
    std::vector<double> rates{44100.0, 48000.0};
    int cycles = 0;
    bool list = true;
    bool published = true;
    double editorSeconds = 0.0;
    std::string screenshot = "virn-editor.png";
    // The size the host gives the editor's window once it is open (0: the editor's own).
    int editorWidth = 0, editorHeight = 0;
    // A frame the host's window draws around the editor, as hosts do: a bar this many pixels
    // high above it and borders this wide around it (0, 0: the editor is the whole window).
    int frameAbove = 0, frameAround = 0;
    // As some hosts do: the view attached late to a window mapped after it, then removed and
    // attached again this many times, the loop served from an idle callback (0: one attach to
    // a mapped window, the loop served as a main loop does); and never offering arrangements.
    int reattach = 0;
    // As hosts that make a child window for the view in a top-level window of their own: the
    // view attached to the child while it is 1 x 1 (the top-level at the size it had, larger),
    // then both sized from getSize and checkSizeConstraint and the view told.
    bool lateView = false;
    bool offerBuses = true;
    // Where the walk through every window of the editor saves its screenshots; empty: no walk.
    std::string allWindows;
    // As hosts that serve the loop from their engine thread: attached this many times after the
    // first, from the main thread (0: not this mode).
    int engineThread = 0;
    // A recording fed instead of the generated signal; its rate is the one rate processed.
    std::string input;
    int inputChannels = 0;
    uint64_t inputMask = 0;  // its speaker mask, 0 for none
    // What the measuring instances are set to, and the figures as JSON on stdout.
    host::MeasuringSettings measuring;
    bool json = false;
};

// What a pass of the signal gave, channel by channel: the peaks fed and heard back, and how
// many samples came back different from what was fed.
struct SignalPeaks {
    explicit SignalPeaks(int channels)
        : outputDb(size_t(channels), -999.0), fedDb(outputDb), changed(size_t(channels), 0), firstChanged(size_t(channels), -1)
    {
    }
    std::vector<double> outputDb, fedDb;
    std::vector<long> changed, firstChanged;
};

double peakDb(double peak)
{
    return peak > 0.0 ? 20.0 * std::log10(peak) : -999.0;
}

int g_failures = 0;
// Where the steps and checks are told: stdout, or stderr while stdout carries the JSON.
std::FILE* g_out = stdout;

void check(bool ok, const char* what)
{
    std::fprintf(g_out, "  [%s] %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_failures;
}

std::string narrow(const char16* text)
{
    std::string out;
    for (int i = 0; text[i] && i < 128; ++i) out += text[i] < 128 ? char(text[i]) : '?';
    return out;
}

// The library under its bundle path: Contents/x86_64-linux/<name>.so
std::string libraryPath(const std::string& bundle)
{
    if (bundle.size() > 3 && bundle.compare(bundle.size() - 3, 3, ".so") == 0) return bundle;
    std::string name = bundle;
    while (!name.empty() && name.back() == '/') name.pop_back();
    std::string base = name.substr(name.find_last_of('/') + 1);
    base = base.substr(0, base.rfind('.'));
    return name + "/Contents/x86_64-linux/" + base + ".so";
}

struct Module {
    void* handle = nullptr;
    bool (*entry)(void*) = nullptr;
    bool (*exit)() = nullptr;
    IPluginFactory* (*getFactory)() = nullptr;

    bool load(const std::string& path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
            return false;
        }
        entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
        getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
        return entry && exit && getFactory && entry(handle);
    }
    bool unload()
    {
        if (!handle) return true;
        if (exit) exit();
        const bool closed = dlclose(handle) == 0;
        handle = nullptr;
        return closed;
    }
};

// The first class of category "Audio Module Class".
bool findClass(IPluginFactory* factory, PClassInfo2* found)
{
    FUnknownPtr<IPluginFactory2> factory2(factory);
    for (int32 i = 0; i < factory->countClasses(); ++i) {
        PClassInfo2 info;
        if (factory2 && factory2->getClassInfo2(i, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0) {
            *found = info;
            return true;
        }
    }
    return false;
}

// One instance through its interfaces, as a host holds it.
struct Instance {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IUnitInfo* units = nullptr;

    bool create(IPluginFactory* factory, const PClassInfo2& info, FUnknown* hostContext)
    {
        if (factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk ||
            !component)
            return false;
        if (component->initialize(hostContext) != kResultOk) return false;
        component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        // A single-component effect is its own controller.
        component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
        component->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units));
        return processor && controller;
    }
    void destroy()
    {
        if (units) units->release();
        if (controller) controller->release();
        if (processor) processor->release();
        if (component) {
            component->terminate();
            component->release();
        }
        *this = Instance{};
    }
};

const char* arrangementName(SpeakerArrangement a)
{
    switch (a) {
    case SpeakerArr::kMono: return "mono";
    case SpeakerArr::kStereo: return "stereo";
    case SpeakerArr::k51: return "5.1";
    case SpeakerArr::k71Music: return "7.1";
    default: {
        const char* name = SpeakerArr::getSpeakerArrangementString(a, false);
        return *name ? name : "other";
    }
    }
}

// Offers in/out arrangements and reads back what the plug-in settled on.
bool negotiate(Instance& inst, SpeakerArrangement in, SpeakerArrangement out, tresult expect,
               SpeakerArrangement expectIn, SpeakerArrangement expectOut)
{
    SpeakerArrangement ins[2] = {in, SpeakerArr::kStereo};
    SpeakerArrangement outs[1] = {out};
    const tresult result = inst.processor->setBusArrangements(ins, 1, outs, 1);
    SpeakerArrangement gotIn = 0, gotOut = 0;
    inst.processor->getBusArrangement(kInput, 0, gotIn);
    inst.processor->getBusArrangement(kOutput, 0, gotOut);
    std::fprintf(g_out, "  offer %s -> %s: %s, buses %s -> %s\n", arrangementName(in), arrangementName(out),
                result == kResultTrue ? "accepted" : "corrected", arrangementName(gotIn), arrangementName(gotOut));
    return result == expect && gotIn == expectIn && gotOut == expectOut;
}

void listParameters(Instance& inst)
{
    std::fprintf(g_out, "parameters:\n");
    for (int32 i = 0; i < inst.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        inst.controller->getParameterInfo(i, info);
        String128 value{};
        inst.controller->getParamStringByValue(info.id, inst.controller->getParamNormalized(info.id), value);
        std::fprintf(g_out, "  id %u \"%s\" steps %d flags 0x%x value %.4f \"%s\" %s\n", info.id, narrow(info.title).c_str(),
                    info.stepCount, info.flags, inst.controller->getParamNormalized(info.id),
                    narrow(value).c_str(), narrow(info.units).c_str());
    }
    if (!inst.units) return;
    ProgramListInfo list{};
    if (inst.units->getProgramListInfo(0, list) != kResultOk) return;
    std::fprintf(g_out, "programs of \"%s\" (%d):\n", narrow(list.name).c_str(), list.programCount);
    for (int32 i = 0; i < list.programCount; ++i) {
        String128 name{};
        inst.units->getProgramName(list.id, i, name);
        std::fprintf(g_out, "  %d \"%s\"\n", i, narrow(name).c_str());
    }
}

// Processes the signal in 512-sample blocks with every automatable parameter automated each
// block. Each pass opens the recording anew: the plug-in's code linked into this host is
// entered and left around some passes, and the reader's memory must not outlive that.
SignalPeaks processSignal(Instance& inst, const Options& opt, double rate, int channels, host::ComponentHandler& handler)
{
    ProcessSetup setup{kRealtime, kSample32, 512, rate};
    inst.processor->setupProcessing(setup);
    inst.component->setActive(true);
    inst.processor->setProcessing(true);

    const int32 block = 512;
    std::vector<std::vector<float>> in(channels, std::vector<float>(block)), out(channels, std::vector<float>(block));
    std::vector<float*> inPtr(channels), outPtr(channels);
    for (int c = 0; c < channels; ++c) {
        inPtr[c] = in[c].data();
        outPtr[c] = out[c].data();
    }
    host::ParameterChanges changes;
    host::EventList events;
    host::ProcessCall call(inPtr.data(), outPtr.data(), channels);
    call.setTransport(rate);
    call.setInputs(&changes, &events);

    // The meter type parameter is automated to the value it has: a host's automation track
    // that repeats the current value, written into every block.
    std::vector<ParamID> automated;
    for (int32 i = 0; i < inst.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        inst.controller->getParameterInfo(i, info);
        if ((info.flags & ParameterInfo::kCanAutomate) && !(info.flags & ParameterInfo::kIsBypass))
            automated.push_back(info.id);
    }

    host::SignalGenerator gen(opt.signal, opt.frequency, opt.levelDb, rate);
    std::unique_ptr<host::InputRecording> recording;
    std::string error;
    if (!opt.input.empty()) {
        recording = std::make_unique<host::InputRecording>();
        if (!recording->open(opt.input, error)) std::fprintf(g_out, "  %s\n", error.c_str());
    }
    const long signalFrames = long(opt.seconds * rate);
    const long total = signalFrames;
    long fromFile = 0;
    std::vector<double> peak(size_t(channels), 0.0), fed(size_t(channels), 0.0);
    const int editsBefore = handler.performs.load();
    SignalPeaks result(channels);
    for (long done = 0; done < total; done += block) {
        const int32 n = int32(std::min<long>(block, total - done));
        if (recording) {
            if (error.empty()) fromFile += recording->read(in, n, n);
            else for (int c = 0; c < channels; ++c) std::fill(in[c].begin(), in[c].begin() + n, 0.0f);
        } else {
            for (int32 s = 0; s < n; ++s) {
                const float v = float(gen.next());
                for (int c = 0; c < channels; ++c) in[c][s] = v;
            }
        }
        changes.clear();
        for (ParamID id : automated) {
            int32 index = 0;
            if (IParamValueQueue* q = changes.addParameterData(id, index)) {
                const double value = inst.controller->getParamNormalized(id);
                q->addPoint(0, value, index);
                q->addPoint(n - 1, value, index);
            }
        }
        call.process(inst.processor, n, done);
        for (int c = 0; c < channels; ++c)
            for (int32 s = 0; s < n; ++s) {
                peak[c] = std::max(peak[c], double(std::fabs(out[c][s])));
                fed[c] = std::max(fed[c], double(std::fabs(in[c][s])));
                if (std::memcmp(&out[c][s], &in[c][s], sizeof(float)) != 0) {
                    if (result.changed[c]++ == 0) result.firstChanged[c] = done + s;
                }
            }
    }
    // A flush call: parameter changes without audio buses.
    changes.clear();
    ProcessData flush{};
    flush.processMode = kRealtime;
    flush.symbolicSampleSize = kSample32;
    flush.inputParameterChanges = &changes;
    inst.processor->process(flush);

    check(handler.performs.load() == editsBefore, "host automation is not echoed back as plug-in edits");
    if (recording) {
        if (!recording->readError().empty()) std::fprintf(g_out, "  %s\n", recording->readError().c_str());
        check(error.empty() && recording->readError().empty() && fromFile == std::min(signalFrames, recording->frames()),
              "the recording was read without error");
    }
    inst.processor->setProcessing(false);
    inst.component->setActive(false);
    for (int c = 0; c < channels; ++c) {
        result.outputDb[c] = peakDb(peak[c]);
        result.fedDb[c] = peakDb(fed[c]);
    }
    return result;
}

// The programme the measurement feeds at one rate: the recording (every channel), or the
// generated signal in both channels.
host::ProgrammeSource programmeAt(const Options& opt, double rate, double* fedPeak)
{
    host::ProgrammeSource p;
    p.rate = rate;
    if (!opt.input.empty()) {
        p.name = opt.input;
        p.frames = long(opt.seconds * rate + 0.5);
        p.channels = opt.inputChannels;
        p.speakerMask = opt.inputMask;
        const std::string path = opt.input;
        p.start = [path, fedPeak] {
            auto recording = std::make_shared<host::InputRecording>();
            std::string error;
            recording->open(path, error);
            return host::ProgrammeSource::Reader([recording, fedPeak](std::vector<std::vector<float>>& out, int n) {
                recording->read(out, n, n);
                *fedPeak = recording->peakFed();
            });
        };
        return p;
    }
    char name[96];
    if (opt.signal == "sine")
        std::snprintf(name, sizeof name, "sine %.0f Hz %.1f dBFS", opt.frequency, opt.levelDb);
    else
        std::snprintf(name, sizeof name, "%s %.1f dBFS", opt.signal.c_str(), opt.levelDb);
    p.name = name;
    p.frames = long(opt.seconds * rate);
    p.start = [opt, rate, fedPeak] {
        auto gen = std::make_shared<host::SignalGenerator>(opt.signal, opt.frequency, opt.levelDb, rate);
        return host::ProgrammeSource::Reader([gen, fedPeak](std::vector<std::vector<float>>& out, int n) {
            for (int s = 0; s < n; ++s) {
                const float v = float(gen->next());
                out[0][size_t(s)] = out[1][size_t(s)] = v;
                *fedPeak = std::max(*fedPeak, double(std::fabs(v)));
            }
        });
    };
    return p;
}

// The signal or recording measured with the plug-in's own analysers, at each rate, with the
// settings asked for; the figures printed, and checked where a sine's closed forms are known.
void runMeasurement(const Options& opt, FUnknown* hostApp)
{
    std::fprintf(g_out, "measurement (instances of the plug-in's code in this process, read as the editor reads them):\n");
    // A program or state may route, split or weight the channels; a meter type only moves the
    // meter's own readings.
    const bool asFed = opt.measuring.program.empty() && opt.measuring.stateFile.empty();
    const bool defaults = asFed && opt.measuring.meterType.empty();
    std::vector<host::MeasurementReport> reports;
    for (double rate : opt.rates) {
        double fedPeak = 0.0;
        host::MeasurementReport report;
        std::string error;
        const bool measured = host::MeasuringSession::run(opt.measuring, programmeAt(opt, rate, &fedPeak), hostApp, report, error);
        if (!measured) std::fprintf(g_out, "  %s\n", error.c_str());
        check(measured && report.records() > 0, "the instance published records");
        if (!measured) continue;
        report.printText(g_out);
        // A routing may leave channels out; one that leaves them all out measured nothing.
        check(report.analysedChannels() > 0, "at least one channel of the programme is analysed");
        check(report.restartedWithProgramme(), "the statistics restarted at the programme's first sample");
        const host::ChannelFigures& whole = report.whole();
        if (!opt.input.empty() && asFed) {
            // Digital silence reads -inf on both sides: it is a recording like any other.
            const double fedDb = fedPeak > 0.0 ? 20.0 * std::log10(fedPeak) : -HUGE_VAL;
            const auto near = [](double a, double b, double tolerance) { return a == b || std::fabs(a - b) < tolerance; };
            check(near(whole.samplePeak, fedDb, 0.01), "the sample peak is the recording's");
            if (defaults) check(near(report.meterPeak(), fedDb, 0.5), "the level meter reads the recording's peak level");
        } else if (opt.signal == "sine" && asFed) {
            if (defaults) check(std::fabs(report.meterPeak() - opt.levelDb) < 0.5, "the level meter reads the sine's peak level");
            // A sine's RMS is 3.01 dB below its peak; the loudness weighting passes 1 kHz
            // unchanged; its true peak is its amplitude, in dBTP whatever the meter type.
            check(std::fabs(whole.rms - (opt.levelDb - 3.0103)) < 0.01, "the RMS statistics read the sine's RMS level");
            if (opt.frequency == 1000.0 && opt.seconds >= 1.0) {
                // What the analog weighting passes, within what the rate's digital one departs from it.
                const double expected = host::SignalGenerator::sineLoudness(opt.levelDb, opt.frequency);
                bool atLevel = true;
                for (const host::ChannelFigures& f : report.channels())
                    atLevel = atLevel && std::fabs(f.integrated - expected) < 0.05;
                check(atLevel, "the integrated loudness of each channel is the 1 kHz sine's RMS level");
            }
            if (opt.frequency <= 0.25 * rate)
                check(std::fabs(whole.truePeak - opt.levelDb) < 0.1, "the true peak is the sine's peak level in dBTP");
            const auto& peaks = report.channels()[0].peaks;
            check(!peaks.empty() && std::fabs(peaks[0].hz - opt.frequency) < 0.01 * opt.frequency + 5.0,
                  "the strongest spectrum peak is the sine's frequency");
        }
        reports.push_back(report);
    }
    if (opt.json) host::MeasurementReport::printJsonList(stdout, reports);
}

bool sameBytes(MemoryStream& a, MemoryStream& b)
{
    return a.getSize() == b.getSize() && a.getSize() > 0 && std::memcmp(a.getData(), b.getData(), size_t(a.getSize())) == 0;
}

int runSession(const Options& opt)
{
    Module module;
    const std::string path = libraryPath(opt.bundle);
    std::fprintf(g_out, "loading %s\n", path.c_str());
    if (!module.load(path)) return 2;
    IPluginFactory* factory = module.getFactory();
    check(factory != nullptr, "GetPluginFactory returns the factory");
    if (!factory) return 2;
    PFactoryInfo finfo{};
    factory->getFactoryInfo(&finfo);
    PClassInfo2 cinfo{};
    const bool found = findClass(factory, &cinfo);
    check(found, "an audio effect class is listed");
    if (!found) return 2;
    std::fprintf(g_out, "  vendor \"%s\" class \"%s\" [%s] version %s sdk %s\n", finfo.vendor, cinfo.name, cinfo.subCategories,
                cinfo.version, cinfo.sdkVersion);

    HostApplication hostApp;  // counts no references: lives on this stack
    host::ComponentHandler handler;
    Instance inst;
    check(inst.create(factory, cinfo, &hostApp), "instance created and initialised, processor and controller found");
    if (!inst.processor) return 2;
    inst.controller->setComponentHandler(&handler);

    std::fprintf(g_out, "bus negotiation:\n");
    check(negotiate(inst, SpeakerArr::kMono, SpeakerArr::kMono, kResultTrue, SpeakerArr::kMono, SpeakerArr::kMono),
          "mono accepted");
    check(negotiate(inst, SpeakerArr::k51, SpeakerArr::k51, kResultTrue, SpeakerArr::k51, SpeakerArr::k51),
          "5.1 accepted");
    check(negotiate(inst, SpeakerArr::kMono, SpeakerArr::kStereo, kResultFalse, SpeakerArr::kStereo, SpeakerArr::kStereo),
          "mono in, stereo out corrected to stereo on both sides");
    const SpeakerArrangement ten = (SpeakerArrangement(1) << 10) - 1;
    check(negotiate(inst, ten, SpeakerArr::k71Music, kResultFalse, SpeakerArr::k71Music, SpeakerArr::k71Music),
          "ten inputs corrected to eight");
    check(negotiate(inst, SpeakerArr::kStereo, SpeakerArr::kStereo, kResultTrue, SpeakerArr::kStereo, SpeakerArr::kStereo),
          "stereo accepted");

    if (opt.list) listParameters(inst);

    // A recording wider than stereo plays through a bus of its own width; a mono one on both
    // channels of the stereo bus settled above, each checked to pass through (the measurement and
    // the editor give it a bus of its one channel).
    int channels = 2;
    if (opt.inputChannels > 2) {
        const SpeakerArrangement bus = host::MeasuringSession::arrangementOf(opt.inputChannels, opt.inputMask);
        check(negotiate(inst, bus, bus, kResultTrue, bus, bus), "the recording's bus accepted");
        channels = opt.inputChannels;
    }

    for (double rate : opt.rates) {
        if (!opt.input.empty())
            std::fprintf(g_out, "processing %.2f s of the recording at %.0f Hz:\n",
                        opt.seconds, rate);
        else
            std::fprintf(g_out, "processing %.1f s of %s at %.0f Hz, %.1f dBFS:\n", opt.seconds, opt.signal.c_str(), rate,
                        opt.levelDb);
        const SignalPeaks peaks = processSignal(inst, opt, rate, channels, handler);
        for (int c = 0; c < channels; ++c) {
            std::fprintf(g_out, "  channel %d: fed peak %.2f dBFS, output peak %.2f dBFS", c + 1, peaks.fedDb[c],
                         peaks.outputDb[c]);
            if (peaks.changed[c] > 0)
                std::fprintf(g_out, ", %ld samples changed, the first at %ld", peaks.changed[c], peaks.firstChanged[c]);
            std::fprintf(g_out, "\n");
        }
        for (int c = 0; c < channels; ++c)
            check(peaks.changed[c] == 0, ("channel " + std::to_string(c + 1) + " passes through unchanged, bit for bit").c_str());
    }

    std::fprintf(g_out, "state:\n");
    MemoryStream saved, again;
    check(inst.component->getState(&saved) == kResultOk, "state saved");
    saved.seek(0, IBStream::kIBSeekSet, nullptr);
    check(inst.component->setState(&saved) == kResultOk, "state restored");
    check(inst.component->getState(&again) == kResultOk && sameBytes(saved, again), "restored state saves byte-identically");
    // A host stream cut short must be refused, not read as a state.
    MemoryStream cut(saved.getData(), saved.getSize() / 2);
    check(inst.component->setState(&cut) == kResultFalse, "a truncated state is refused");
    std::fprintf(g_out, "  %lld bytes\n", static_cast<long long>(saved.getSize()));

    inst.controller->setComponentHandler(nullptr);
    inst.destroy();
    factory->release();
    check(module.unload(), "library unloaded");
    if (opt.published) runMeasurement(opt, &hostApp);
    return g_failures == 0 ? 0 : 1;
}

// Loads and unloads the library `cycles` times, each time with one instance made and
// destroyed; no thread may stay behind and the library must really leave the process.
int runCycles(const Options& opt)
{
    const std::string path = libraryPath(opt.bundle);
    const int threadsBefore = host::threadCount();
    HostApplication hostApp;  // counts no references: lives on this stack
    for (int i = 0; i < opt.cycles; ++i) {
        Module module;
        if (!module.load(path)) return 2;
        IPluginFactory* factory = module.getFactory();
        PClassInfo2 cinfo{};
        if (!factory || !findClass(factory, &cinfo)) return 2;
        Instance inst;
        const bool created = inst.create(factory, cinfo, &hostApp);
        inst.destroy();
        factory->release();
        if (!created || !module.unload()) {
            std::fprintf(g_out, "cycle %d failed\n", i);
            return 1;
        }
        void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still) {
            dlclose(still);
            std::fprintf(g_out, "cycle %d: the library stayed loaded\n", i);
            return 1;
        }
    }
    const int threadsAfter = host::threadCountAfterJoins(threadsBefore);
    std::fprintf(g_out, "%d load/unload cycles, threads before %d after %d\n", opt.cycles, threadsBefore, threadsAfter);
    check(threadsAfter == threadsBefore, "no thread left behind");
    return g_failures == 0 ? 0 : 1;
}

// A state as hosts store it, a preset file (header, component state, chunk list), restored in
// a new instance: its parameters and programs as the instance then reports them; then the
// signal or recording measured with the state loaded.
int runState(const Options& opt)
{
    Module module;
    if (!module.load(libraryPath(opt.bundle))) return 2;
    IPluginFactory* factory = module.getFactory();
    PClassInfo2 cinfo{};
    if (!factory || !findClass(factory, &cinfo)) return 2;
    HostApplication hostApp;  // counts no references: lives on this stack
    Instance inst;
    if (!inst.create(factory, cinfo, &hostApp)) return 2;
    if (IBStream* file = FileStream::open(opt.measuring.stateFile.c_str(), "rb")) {
        // The component holds the whole state; the same object is the controller.
        check(PresetFile::loadPreset(file, FUID::fromTUID(cinfo.cid), inst.component, nullptr),
              "state restored from the preset file");
        file->release();
    } else {
        std::fprintf(stderr, "cannot open %s\n", opt.measuring.stateFile.c_str());
        ++g_failures;
    }
    if (g_failures == 0) listParameters(inst);
    inst.destroy();
    factory->release();
    module.unload();
    if (g_failures == 0 && opt.published) runMeasurement(opt, &hostApp);
    return g_failures == 0 ? 0 : 1;
}

// Opens the editor as a host does (a window of the host's own, the view attached to it with
// the host's run loop as its frame), runs the loop for the given time, saves what the window
// shows, and closes everything again; no thread may stay behind once the library is gone.
int runEditor(const Options& opt)
{
    Display* display = XOpenDisplay(nullptr);
    check(display != nullptr, "an X display is open ($DISPLAY)");
    if (!display) return 2;
    const bool declaresViews = host::editorDeclaresViews();
    const int threadsBefore = host::threadCount();
    Module module;
    const std::string path = libraryPath(opt.bundle);
    std::fprintf(g_out, "loading %s\n", path.c_str());
    if (!module.load(path)) {
        XCloseDisplay(display);
        return 2;
    }
    IPluginFactory* factory = module.getFactory();
    PClassInfo2 cinfo{};
    HostApplication hostApp;  // counts no references: lives on this stack
    Instance inst;
    const bool created = factory && findClass(factory, &cinfo) && inst.create(factory, cinfo, &hostApp);
    check(created, "instance created and initialised");
    // The program asked for, as a host chooses one before the user opens the editor.
    if (created && !opt.measuring.program.empty()) {
        std::string error;
        const bool chosen = host::MeasuringSession::chooseProgram(inst.component, inst.controller, opt.measuring.program, error);
        check(chosen, ("the editor's instance plays program " + opt.measuring.program + (chosen ? "" : ": " + error)).c_str());
    }
    // The meter type asked for in every channel group, as the batch run sets it: the host's
    // parameter reaches the first group alone, so the instance takes the state of one of this
    // process set up alike.
    if (created && !opt.measuring.meterType.empty()) {
        std::vector<char> state;
        std::string error;
        double unused = 0.0;
        bool set = host::MeasuringSession::stateOf(opt.measuring, programmeAt(opt, opt.rates.front(), &unused), &hostApp,
                                                   state, error);
        if (set) {
            MemoryStream stream(state.data(), TSize(state.size()));
            set = inst.component->setState(&stream) == kResultOk;
            if (!set) error = "the instance refused the state";
        }
        check(set, ("the editor's instance reads meter type " + opt.measuring.meterType + " in every group" +
                    (set ? "" : ": " + error)).c_str());
    }
    IPlugView* view = created ? inst.controller->createView(ViewType::kEditor) : nullptr;
    check(view != nullptr, "the controller makes an editor view");
    check(view && view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) == kResultTrue,
          "the view takes an X11 window");
    ViewRect size(0, 0, 400, 300);
    if (view) view->getSize(&size);
    std::fprintf(g_out, "editor: %d x %d\n", size.getWidth(), size.getHeight());

    // The host plays while the editor is open: its audio thread feeds the signal or the
    // recording (again from its start when it ends) at real-time pace.
    host::RealtimeFeed feed;
    if (created) {
        // A recording plays whole, through a bus of its own width, as the batch run feeds it.
        std::string note;
        const int width = host::EditorPlayback::arrangeBus(inst.processor, opt.input.empty() ? 2 : opt.inputChannels,
                                                           opt.inputMask, opt.offerBuses, note);
        if (!note.empty()) std::fprintf(g_out, "  %s\n", note.c_str());
        const double rate = opt.rates.front();
        host::RealtimeFeed::Fill fill;
        if (!opt.input.empty()) {
            std::string error;
            fill = host::EditorPlayback::recording(opt.input, error);
            if (!fill) std::fprintf(g_out, "  %s\n", error.c_str());
        } else {
            auto gen = std::make_shared<host::SignalGenerator>(opt.signal, opt.frequency, opt.levelDb, rate);
            fill = [gen](std::vector<std::vector<float>>& channels, int frames) {
                for (int i = 0; i < frames; ++i) {
                    const float v = float(gen->next());
                    for (auto& c : channels) c[size_t(i)] = v;
                }
            };
        }
        const bool playing =
            fill && width > 0 && feed.start(inst.component, inst.processor, rate, width, 512, std::move(fill));
        check(playing, "the host's audio thread plays while the editor is open");
        if (playing)
            std::fprintf(g_out, "  playing %s at %.0f Hz\n", opt.input.empty() ? opt.signal.c_str() : opt.input.c_str(),
                         rate);
    }

    // The host's top-level window, and the window the editor goes into: the same, or a child of
    // it inside the frame the host draws (its colours are the windows' own backgrounds).
    const int above = opt.frameAbove, around = opt.frameAround;
    const bool framed = above > 0 || around > 0;
    const bool child = framed || opt.lateView;
    auto outerWidth = [&](int width) { return unsigned(width + 2 * around); };
    auto outerHeight = [&](int height) { return unsigned(height + above + around); };
    const Window top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, outerWidth(size.getWidth()),
                                           outerHeight(size.getHeight()), 0, 0, framed ? 0x505860 : 0x000000);
    XStoreName(display, top, "VIRN editor (test host)");
    Window bar = 0, window = top;
    if (above > 0) {
        bar = XCreateSimpleWindow(display, top, 0, 0, outerWidth(size.getWidth()), unsigned(above), 0, 0, 0x30363C);
        XMapWindow(display, bar);
    }
    if (child) {
        // A host that sizes the view late holds it in a 1 x 1 child, in a top-level window of the
        // size it had last (here larger than the view), until the view is in.
        if (opt.lateView) XResizeWindow(display, top, outerWidth(944), outerHeight(567));
        window = XCreateSimpleWindow(display, top, around, above, opt.lateView ? 1u : unsigned(size.getWidth()),
                                     opt.lateView ? 1u : unsigned(size.getHeight()), 0, 0, 0x000000);
        XMapWindow(display, window);
    }
    auto resizeHost = [&](int width, int height) {
        if (child) XResizeWindow(display, top, outerWidth(width), outerHeight(height));
        if (bar) XResizeWindow(display, bar, outerWidth(width), unsigned(above));
        XResizeWindow(display, window, unsigned(width), unsigned(height));
    };
    if (opt.reattach == 0) XMapWindow(display, top);
    XSync(display, False);
    host::HostFrame frame;
    if (opt.reattach > 0) frame.idlePeriod = 1.0 / 30.0;
    frame.onResize = [&](int32 width, int32 height) {
        resizeHost(width, height);
        XSync(display, False);
        size = ViewRect(0, 0, width, height);
    };
    // The host's whole window as the server shows it, red in the low byte as the PNG writer
    // wants; empty when it cannot be read.
    auto readWindow = [&](int* width, int* height) {
        std::vector<uint32_t> pixels;
        *width = *height = 0;
        XImage* image = XGetImage(display, top, 0, 0, outerWidth(size.getWidth()), outerHeight(size.getHeight()),
                                  AllPlanes, ZPixmap);
        if (!image) return pixels;
        *width = image->width;
        *height = image->height;
        pixels.resize(size_t(image->width) * size_t(image->height));
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels[size_t(y) * size_t(image->width) + size_t(x)] =
                    uint32_t((p >> 16) & 0xFF) | uint32_t(p & 0xFF00) | uint32_t(p & 0xFF) << 16;
            }
        XDestroyImage(image);
        return pixels;
    };
    // The sizes a host that sizes the view late gave it, one per attach.
    std::vector<std::pair<int32, int32>> lateSizes;
    const std::pair<int32, int32> made{size.getWidth(), size.getHeight()};
    // Attached (late: the host maps its window only once the view is in, at the size the view
    // then gives), run for `seconds`.
    auto attachView = [&](double seconds) {
        if (opt.lateView) {
            XResizeWindow(display, window, 1, 1);
            XSync(display, False);
        }
        if (view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(window)), kPlatformTypeX11EmbedWindowID) !=
            kResultTrue)
            return false;
        if (opt.lateView) {
            view->getSize(&size);
            view->checkSizeConstraint(&size);
            resizeHost(size.getWidth(), size.getHeight());
            XSync(display, False);
            view->onSize(&size);
            lateSizes.push_back({size.getWidth(), size.getHeight()});
        }
        if (opt.reattach > 0) {
            view->getSize(&size);
            resizeHost(size.getWidth(), size.getHeight());
            XMapWindow(display, top);
            XSync(display, False);
        }
        frame.runFor(seconds);
        return true;
    };
    bool attached = false;
    if (view) {
        view->setFrame(&frame);
        attached = attachView(opt.reattach > 0 ? opt.editorSeconds / double(opt.reattach + 1) : 0.0);
    }
    check(attached, "the editor is attached to the host's window");
    if (attached && opt.lateView)
        check(lateSizes.size() == 1 && lateSizes[0] == made,
              "the host that sized the view late gave it the size it was made with");
    if (attached && opt.reattach > 0) {
        // The title bar shows nothing that moves with the signal: every attach shows it alike.
        int w0 = 0, h0 = 0;
        const std::vector<uint32_t> first = readWindow(&w0, &h0);
        const size_t titleRows = size_t(std::min(h0, 40)) * size_t(w0);
        bool same = !first.empty(), whole = same;
        for (int n = 1; n <= opt.reattach && attached; ++n) {
            view->removed();
            XUnmapWindow(display, top);
            XSync(display, False);
            frame.runFor(0.2);
            attached = attachView(opt.editorSeconds / double(opt.reattach + 1));
            int w = 0, h = 0;
            const std::vector<uint32_t> now = readWindow(&w, &h);
            whole = whole && w == w0 && h == h0 && !now.empty();
            same = same && whole && std::equal(first.begin(), first.begin() + long(titleRows), now.begin());
        }
        std::fprintf(g_out, "  the view was removed and attached again %d times\n", opt.reattach);
        check(attached, "the same view is attached again each time");
        check(whole && same, "every attach shows the title bar of the first");
        if (opt.lateView)
            check(std::count(lateSizes.begin(), lateSizes.end(), made) == long(lateSizes.size()),
                  "every attach takes the size the view was made with");
    }
    if (attached) {
        Window rootWindow = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, window, &rootWindow, &parent, &children, &count);
        if (children) XFree(children);
        check(count == 1, "the editor's window is embedded in the host's");
        check(frame.fds.size() == 1, "the editor runs on the host's run loop");
        if (opt.editorWidth > 0) {
            // As a host resizes its window: within the editor's limits.
            ViewRect wanted(0, 0, opt.editorWidth, opt.editorHeight);
            view->checkSizeConstraint(&wanted);
            resizeHost(wanted.getWidth(), wanted.getHeight());
            XSync(display, False);
            size = wanted;
            check(view->onSize(&wanted) == kResultTrue, "the editor takes the host's size");
            std::fprintf(g_out, "  editor resized to %d x %d\n", wanted.getWidth(), wanted.getHeight());
        }
        if (opt.reattach == 0) {
            std::fprintf(g_out, "running the editor for %.1f s\n", opt.editorSeconds);
            frame.runFor(opt.editorSeconds);
        } else if (opt.editorWidth > 0) {
            frame.runFor(0.5);
        }

        int width = 0, height = 0;
        std::vector<uint32_t> pixels = readWindow(&width, &height);
        check(!pixels.empty(), "the host's window read back");
        if (!pixels.empty()) {
            // Until the editor declares views it shows one colour by design; from then on a
            // window of one colour is a fault (a black window passed this check once).
            bool uniform = true;
            for (uint32_t p : pixels) uniform = uniform && p == pixels[0];
            if (declaresViews)
                check(!uniform, "the editor shows more than one colour");
            else
                std::printf("  the window was read back (editor has no views yet)\n");
            const bool saved = qeltools::writePngRgb(opt.screenshot, width, height, pixels.data(), size_t(width));
            check(saved, "the screenshot is saved");
            if (saved) std::fprintf(g_out, "  screenshot %s (%d x %d)\n", opt.screenshot.c_str(), width, height);
        }
        view->removed();
    }
    if (view) {
        view->setFrame(nullptr);
        view->release();
    }
    check(frame.fds.empty() && frame.timers.empty(), "nothing of the editor is left on the host's loop");
    if (feed.running()) {
        feed.stop();
        std::fprintf(g_out, "  the audio thread processed %ld blocks (%ld late)\n", feed.blocks(), feed.lateBlocks());
        check(feed.blocks() > 0, "the instance processed audio while the editor was open");
    }
    inst.destroy();
    if (factory) factory->release();
    XDestroyWindow(display, top);
    XCloseDisplay(display);
    check(module.unload(), "library unloaded");
    const int threadsAfter = host::threadCountAfterJoins(threadsBefore);
    std::fprintf(g_out, "  threads before %d after %d\n", threadsBefore, threadsAfter);
    check(threadsAfter == threadsBefore, "no thread left behind");
    return g_failures == 0 ? 0 : 1;
}

// The editor in a host that serves its loop from its engine thread, with an instance of the
// plug-in's code in this process (its windows and its log are read).
int runEngineThread(const Options& opt)
{
    HostApplication hostApp;  // counts no references: lives on this stack
    host::EngineThreadHost::run(
        opt.engineThread, opt.screenshot, &hostApp, [](bool ok, const std::string& what) { check(ok, what.c_str()); },
        [](const std::string& line) { std::fprintf(g_out, "%s\n", line.c_str()); });
    return g_failures == 0 ? 0 : 1;
}

// Every window of the editor once, opened from the main window of an instance of the
// plug-in's code in this process (the bundle's own objects are out of a host's reach).
int runAllWindows(const Options& opt)
{
    std::error_code made;
    std::filesystem::create_directories(opt.allWindows, made);
    check(!made, "the screenshot directory exists");
    HostApplication hostApp;  // counts no references: lives on this stack
    host::EditorWindowWalk::run(
        host::editorWindowTemplates, opt.allWindows, &hostApp,
        [](bool ok, const std::string& what) { check(ok, what.c_str()); },
        [](const std::string& line) { std::fprintf(g_out, "%s\n", line.c_str()); });
    return g_failures == 0 ? 0 : 1;
}

// Asked for with --help: on standard output, so that it pages and pipes.
void usage()
{
    std::fprintf(stdout,
                 "usage: virn_testhost <bundle.vst3 | library.so> [--signal sine|pink|sweep] [--freq Hz]\n"
                 "                     [--level dBFS] [--seconds s] [--rate Hz]... [--cycles n] [--quiet]\n"
                 "                     [--no-published] [--state preset-file] [--input audio-file]\n"
                 "                     [--meter-type name] [--program name|index] [--json]\n"
                 "                     [--editor seconds [--screenshot file.png] [--editor-size WxH]\n"
                 "                      [--host-frame ABOVE,AROUND] [--late-view] [--reattach n]\n"
                 "                      [--no-arrangements]]\n"
                 "                     [--all-windows directory] [--engine-thread n [--screenshot file.png]]\n"
                 "After the host's checks the signal or recording is measured with the plug-in's own\n"
                 "analysers, per channel and for the whole programme: integrated loudness (the programme's\n"
                 "as BS.1770 weighs, sums and gates it: LFE left out, the surround pairs x1.41), the\n"
                 "highest momentary and short-term loudness (every 10 ms up to the last sample), sample and\n"
                 "true peak, RMS, crest factor, correlation and the spectrum's peaks. A recording is measured\n"
                 "whole, each channel named from the file's speaker mask (its first speakers; a warning\n"
                 "when it names more or fewer than the channels) or in the usual order for its count,\n"
                 "through a bus of its width (a mono one, \"Mono\", in the measurement and the editor;\n"
                 "the pass-through check plays it on both channels of the stereo bus); one wider than\n"
                 "the plug-in takes (8 channels) is refused. --state, --program and --meter-type set every instance measured\n"
                 "with; a channel their routing feeds nothing is n/a; a mid/side pair is named M and S;\n"
                 "the programme's loudness is every channel's as it is, however routed. --json prints the\n"
                 "figures as JSON on stdout (the rest goes to stderr). --editor opens the editor for that\n"
                 "long while the host's audio thread plays the signal (or the recording, whole, from its\n"
                 "start again when it ends) at real-time pace, with --program's program and --meter-type's\n"
                 "type in every channel group, and saves what the\n"
                 "window shows (--screenshot);\n"
                 "--editor-size resizes the host's window first, as far as the editor allows.\n"
                 "--host-frame draws a frame of the host's own around the editor: a bar ABOVE pixels high\n"
                 "over it and borders AROUND pixels wide (the screenshot shows the whole window).\n"
                 "--late-view attaches the view to a 1 x 1 child of the host's larger top-level window, then\n"
                 "sizes both from getSize and checkSizeConstraint and tells the view, as hosts that size their\n"
                 "windows once the view is in do.\n"
                 "--reattach attaches the view (made with the instance) late, to a window the host maps\n"
                 "after, serves the loop from an idle callback, and removes and attaches the same view\n"
                 "again n times; --no-arrangements never offers the instance bus arrangements.\n"
                 "--all-windows opens the editor and then every window it declares, one at a time, saving\n"
                 "a screenshot of each into the directory; nothing may be left open or running after.\n"
                 "--engine-thread serves the editor's run loop from a thread of the host's own (as hosts\n"
                 "that run their plug-ins' idle work on an engine thread) while the main thread attaches\n"
                 "the view made with the instance, tells it sizes, resizes its window once without telling\n"
                 "it, and removes and attaches it again n times; each attach must show what a fresh view\n"
                 "shows (nothing left unpainted), open the meter type's list and the settings window on a\n"
                 "click, and log no error (the plug-in's code runs in this process, as for --all-windows).\n");
}

// The rates a session runs at, generated or recorded.
constexpr double kMinRate = 8000.0;
constexpr double kMaxRate = 384000.0;

// One line on stderr for a wrong option or file: exit status 2.
int refuse(const std::string& why)
{
    std::fprintf(stderr, "virn_testhost: %s\n", why.c_str());
    return 2;
}

// The whole text as a number, or false.
bool parseNumber(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(out);
}

// Each line of a message joined into one.
std::string oneLine(std::string text)
{
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    bool ratesGiven = false;
    bool secondsGiven = false;
    std::string inputPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool takesValue = a == "--signal" || a == "--freq" || a == "--level" || a == "--seconds" ||
                                a == "--input" || a == "--rate" || a == "--cycles" || a == "--state" ||
                                a == "--editor" || a == "--screenshot" || a == "--meter-type" || a == "--program" ||
                                a == "--all-windows" || a == "--editor-size" || a == "--reattach" ||
                                a == "--host-frame" || a == "--engine-thread";
        if (takesValue && i + 1 >= argc) return refuse(a + " needs a value");
        const char* text = takesValue ? argv[++i] : "";
        double number = 0.0;
        const bool numeric = a == "--freq" || a == "--level" || a == "--seconds" || a == "--rate" || a == "--cycles" ||
                             a == "--editor" || a == "--reattach" || a == "--engine-thread";
        if (numeric && !parseNumber(text, number)) return refuse(a + " wants a number, not '" + text + "'");
        if (a == "--signal") opt.signal = text;
        else if (a == "--freq") opt.frequency = number;
        else if (a == "--level") opt.levelDb = number;
        else if (a == "--seconds") {
            opt.seconds = number;
            secondsGiven = true;
        } else if (a == "--input") inputPath = text;
        else if (a == "--rate") {
            if (!ratesGiven) opt.rates.clear();
            ratesGiven = true;
            opt.rates.push_back(number);
        } else if (a == "--cycles") opt.cycles = int(number);
        else if (a == "--quiet") opt.list = false;
        else if (a == "--no-published") opt.published = false;
        else if (a == "--state") opt.measuring.stateFile = text;
        else if (a == "--editor") opt.editorSeconds = number;
        else if (a == "--screenshot") opt.screenshot = text;
        else if (a == "--editor-size") {
            char tail = 0;
            if (std::sscanf(text, "%dx%d%c", &opt.editorWidth, &opt.editorHeight, &tail) != 2 || opt.editorWidth < 1 ||
                opt.editorHeight < 1)
                return refuse(std::string("--editor-size wants WIDTHxHEIGHT in pixels, not '") + text + "'");
        }
        else if (a == "--host-frame") {
            char tail = 0;
            if (std::sscanf(text, "%d,%d%c", &opt.frameAbove, &opt.frameAround, &tail) != 2 || opt.frameAbove < 0 ||
                opt.frameAround < 0 || opt.frameAbove > 400 || opt.frameAround > 400)
                return refuse(std::string("--host-frame wants ABOVE,AROUND in pixels from 0 to 400, not '") + text + "'");
        }
        else if (a == "--reattach") {
            if (!(number >= 0.0 && number <= 100.0) || number != std::floor(number))
                return refuse(std::string("--reattach wants a whole number from 0 to 100, not '") + text + "'");
            opt.reattach = int(number);
        } else if (a == "--engine-thread") {
            if (!(number >= 1.0 && number <= 100.0) || number != std::floor(number))
                return refuse(std::string("--engine-thread wants a whole number from 1 to 100, not '") + text + "'");
            opt.engineThread = int(number);
        } else if (a == "--no-arrangements") opt.offerBuses = false;
        else if (a == "--late-view") opt.lateView = true;
        else if (a == "--all-windows") opt.allWindows = text;
        else if (a == "--meter-type") opt.measuring.meterType = text;
        else if (a == "--program") opt.measuring.program = text;
        else if (a == "--json") opt.json = true;
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] != '-' && opt.bundle.empty()) opt.bundle = a;
        else if (!a.empty() && a[0] == '-') return refuse("unknown option '" + a + "' (--help lists them)");
        else return refuse("unexpected argument '" + a + "' (--help shows the usage)");
    }
    if (opt.bundle.empty()) return refuse("no bundle given (--help shows the usage)");
    if (opt.signal != "sine" && opt.signal != "pink" && opt.signal != "sweep")
        return refuse("--signal is sine, pink or sweep, not '" + opt.signal + "'");
    for (double rate : opt.rates)
        if (!(rate >= kMinRate && rate <= kMaxRate)) return refuse("--rate wants 8000 to 384000 Hz");
    if (!(opt.seconds > 0.0)) return refuse("--seconds wants a positive length");
    if (opt.json) g_out = stderr;
    double recordingSeconds = 0.0;
    if (!inputPath.empty()) {
        // Read here only for its format; each pass opens it again.
        host::InputRecording recording;
        if (ratesGiven) return refuse("--rate does not apply to --input: the recording's own rate is used");
        std::string error;
        if (!recording.open(inputPath, error)) return refuse("cannot read the recording: " + oneLine(error));
        // Held to the rates --rate accepts: the analysers' buffers follow the rate (a 4 GHz
        // file runs out of memory, a 1 Hz one measures nothing).
        if (!(recording.rate() >= kMinRate && recording.rate() <= kMaxRate)) {
            char rate[64];
            std::snprintf(rate, sizeof rate, "%.17g", recording.rate());
            return refuse("cannot use the recording " + inputPath + ": its rate of " + rate +
                          " Hz is outside 8000 to 384000 Hz");
        }
        if (!recording.warning().empty()) std::fprintf(stderr, "warning: %s: %s\n", inputPath.c_str(), oneLine(recording.warning()).c_str());
        const std::string placed = host::MeasuringSession::arrangementNote(recording.channelCount(), recording.speakerMask());
        if (!placed.empty()) std::fprintf(stderr, "warning: %s: %s\n", inputPath.c_str(), placed.c_str());
        opt.input = inputPath;
        opt.inputChannels = recording.channelCount();
        opt.inputMask = recording.speakerMask();
        opt.rates = {recording.rate()};
        recordingSeconds = double(recording.frames()) / recording.rate();
        if (!secondsGiven || opt.seconds > recordingSeconds) opt.seconds = recordingSeconds;
    }
    // Asked of an instance as a host asks: a bus of the recording's width. Only once the file is
    // closed: its reader's memory comes from the plug-in's code, which the check enters and leaves.
    if (!opt.input.empty() && opt.inputChannels != 2) {
        HostApplication hostApp;  // counts no references: lives on this stack
        double unused = 0.0;
        std::string why;
        if (!host::MeasuringSession::check({}, programmeAt(opt, opt.rates.front(), &unused), &hostApp, why))
            return refuse("cannot use the recording " + inputPath + ": " + why);
    }
    if (!opt.input.empty()) {
        std::fprintf(g_out, "recording %s: %d channel%s at %.0f Hz, %.2f s%s\n", inputPath.c_str(), opt.inputChannels,
                    opt.inputChannels == 1 ? "" : "s", opt.rates.front(), recordingSeconds,
                    opt.inputChannels == 1 ? " (through a mono bus; the pass-through check plays it on both channels of a stereo one)"
                                           : "");
    }
    const host::MeasuringSettings& m = opt.measuring;
    if (!m.meterType.empty() || !m.program.empty() || !m.stateFile.empty()) {
        HostApplication hostApp;  // counts no references: lives on this stack
        double unused = 0.0;
        std::string error;
        if (!host::MeasuringSession::check(m, programmeAt(opt, opt.rates.front(), &unused), &hostApp, error))
            return refuse(error);
    }
    const int result = !opt.allWindows.empty()            ? runAllWindows(opt)
                       : opt.engineThread > 0             ? runEngineThread(opt)
                       : !opt.measuring.stateFile.empty() ? runState(opt)
                       : opt.editorSeconds > 0.0 ? runEditor(opt)
                       : opt.cycles > 0          ? runCycles(opt)
                                                 : runSession(opt);
    std::fprintf(g_out, "%s\n", result == 0 ? "all checks passed" : "FAILED");
    return result;
}
