// Measures a programme with the plug-in's own analysers: instances of its code in this
// process, fed the same blocks as a host feeds them and listened to as the editor listens.
// Main thread; the instances' audio thread is this thread too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "MeasurementReport.h"

namespace Steinberg {
class FUnknown;
}

namespace host {

struct ProgrammeSource {
    // The next n frames (at most the frames left) into the host's two channels.
    using Reader = std::function<void(std::vector<std::vector<float>>& out, int n)>;

    std::string name;  // the file, or what the signal is
    double rate = 0.0;
    long frames = 0;
    // Its own channels: a mono programme is fed to both of the host's and measured once.
    int channels = 2;
    // Makes the reader once the plug-in's code is entered in this process; the reader is gone
    // before it is left, since a file reader's memory comes from that code.
    std::function<Reader()> start;
};

struct MeasuringSettings {
    std::string meterType;  // a name of the output meter types; empty: the instance's own
    std::string program;    // a program's name or index; empty: none chosen
    std::string stateFile;  // a state as hosts store it (a preset file); empty: none
};

// One instance has the settings asked for (state, program, meter type); two more measure the
// programme itself with the built-in settings (its channels one group) and the meter types
// "LUFS Momentary" (loudness) and "RMS" with true peak off, for the figures that need it. Silence runs before the programme until every analyser
// publishes, the statistics restart at its first sample, and a little silence follows it for
// the last records; MeasurementReport places the records against the programme.
class MeasuringSession {
public:
    static constexpr int kBlock = 512;
    // The host's inputs: a stereo bus. A state routing the analysers to others is refused.
    static constexpr int kInputs = 2;
    // Silence before the programme, at least and at most, in blocks.
    static constexpr int kMinLeadBlocks = 32;
    static constexpr int kMaxLeadBlocks = 1000;

    // Whether the names and the file exist and the state's routing names inputs the host has,
    // asked of an instance of this process: false with a one-line reason.
    static bool check(const MeasuringSettings& settings, Steinberg::FUnknown* hostContext, std::string& error);

    // Feeds the programme through the instances and computes the report; false with a
    // one-line reason when an instance could not be made or set up.
    static bool run(const MeasuringSettings& settings, const ProgrammeSource& programme,
                    Steinberg::FUnknown* hostContext, MeasurementReport& report, std::string& error);
};

}  // namespace host
