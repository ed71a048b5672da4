// Measures a programme with the plug-in's own analysers: instances of its code in this
// process, fed the programme as a host feeds them and listened to as the editor listens.
// Main thread; the instances' audio thread is this thread too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MeasurementReport.h"

namespace Steinberg {
class FUnknown;
namespace Vst {
class IComponent;
class IEditController;
}  // namespace Vst
}  // namespace Steinberg

namespace host {

struct ProgrammeSource {
    // The next n frames (at most the frames left) into the host's channels, one a channel of the
    // programme.
    using Reader = std::function<void(std::vector<std::vector<float>>& out, int n)>;

    std::string name;  // the file, or what the signal is
    double rate = 0.0;
    long frames = 0;
    // Its own channels, which take a bus of that width: a mono programme a bus of one channel,
    // as a host gives a mono track.
    int channels = 2;
    // Where the channels sit: an extensible WAVE file's speaker mask; 0 for none (the usual
    // order for the count).
    uint64_t speakerMask = 0;
    // Makes the reader once the plug-in's code is entered in this process; the reader is gone
    // before it is left, since a file reader's memory comes from that code.
    std::function<Reader()> start;
};

struct MeasuringSettings {
    std::string meterType;  // a name of the output meter types; empty: the instance's own
    std::string program;    // a program's name or index; empty: none chosen
    std::string stateFile;  // a state as hosts store it (a preset file); empty: none
};

// Every instance takes the state and program asked for, so that the figures of a channel are
// of one signal whichever instance gives them. One has the meter type asked for (true peak, level
// meter, spectrum, correlation); the others force the meter type they measure with: "RMS" with
// true peak off for the sample peak and RMS, and "LUFS Momentary" for the loudness statistics,
// whose programme figures sum every analysed channel of every group (mid and side as the left
// and right they are coded from). Of these, one restarts with the programme's first sample, for
// the gated blocks BS.1770 lays from there, and one as many samples earlier as put a record of
// its statistics on the last sample, for the maxima of every 10-ms step up to it; their
// statistics weigh the channels by their speakers (LFE, surround) as BS.1770 does. A programme
// whose routing averages channels, leaves some out (a program made for stereo on a surround
// file) or codes a pair of unlike speakers (whose mid and side do not give each its weight) gets
// both again, routed one to one and coding none, for the programme's loudness: every channel of
// it, as a routing of its own would measure it. A channel the routing feeds nothing has no
// figures. Silence runs before the programme until every analyser publishes and a little
// follows it for the last records; MeasurementReport places the records against the programme.
class MeasuringSession {
public:
    static constexpr int kBlock = 512;
    // Silence before the programme, at least and at most, in blocks.
    static constexpr int kMinLeadBlocks = 32;
    static constexpr int kMaxLeadBlocks = 1000;

    // The speaker arrangement of the bus the programme is fed through (bits as in a WAVE mask,
    // which VST3's speakers share): a mono programme's mono bus; the mask's speakers, the first
    // as many as there are channels, and for channels it does not place the free positions after
    // its last; without a speaker in the mask, the usual order for the count.
    static uint64_t arrangementOf(int channels, uint64_t speakerMask);
    // What arrangementOf made of a mask that does not place each channel once (more or fewer
    // speakers than channels, or bits no speaker has), in one line naming the speakers taken;
    // empty when it does.
    static std::string arrangementNote(int channels, uint64_t speakerMask);
    // How BS.1770 counts a channel of that name in the programme, as the level meter's summary
    // counts it: the LFEs left out (0), the surround and side pairs 1.41, any other 1.
    static double weightOf(const std::string& channelName);

    // Chooses a program (its name or index) as a host does, through the program-change
    // parameter: false with a one-line reason (the names there are).
    static bool chooseProgram(Steinberg::Vst::IComponent* component, Steinberg::Vst::IEditController* controller,
                              const std::string& program, std::string& error);

    // Whether the names and the file exist, the plug-in takes the programme's channels and the
    // state's routing names inputs the host has, asked of an instance of this process: false
    // with a one-line reason.
    static bool check(const MeasuringSettings& settings, const ProgrammeSource& programme,
                      Steinberg::FUnknown* hostContext, std::string& error);

    // The state (the component's stream, as a host saves it) of an instance of this process set
    // up as a measuring instance is, the meter type in every channel group: what a host's
    // parameter, which reaches the first group alone, cannot give an instance of the bundle.
    // False with a one-line reason.
    static bool stateOf(const MeasuringSettings& settings, const ProgrammeSource& programme,
                        Steinberg::FUnknown* hostContext, std::vector<char>& state, std::string& error);

    // Feeds the programme through the instances and computes the report; false with a
    // one-line reason when an instance could not be made or set up.
    static bool run(const MeasuringSettings& settings, const ProgrammeSource& programme,
                    Steinberg::FUnknown* hostContext, MeasurementReport& report, std::string& error);
};

}  // namespace host
