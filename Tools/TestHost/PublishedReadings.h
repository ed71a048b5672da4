// What an instance publishes to its editor, read the way its editor reads it: listeners on
// the instance's visualisation collector, then the viz-data stream the editor's exchange
// receives, parsed record by record. The instance for this lives in the test host's own
// process (the plug-in's code linked in), since a loaded bundle keeps its objects private.
// Main thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Steinberg::Vst {
class IComponent;
}
namespace qel {
class CAudioVizCollector;
class CAudioVizData;
class CString;
}  // namespace qel

namespace host {

struct Reading {
    double value1 = 0.0;
    double value2 = 0.0;
    int channel = 0;
    int group = 0;  // the channel group whose analyser published it
    double time = 0.0;  // stream time of the record: the middle of the period it measured
    // The loudness statistics' and loudness meters' further values (amplitudes; 0: none yet),
    // when it has them.
    bool hasLoudness = false;
    double maxMomentary = 0.0;
    double maxShortTerm = 0.0;
    double channelIntegrated = 0.0;
    double channelMaxMomentary = 0.0;
    double channelMaxShortTerm = 0.0;
    double programmeUntil = 0.0;  // stream time the programme's figures reach
    // A loudness meter's: the programme's loudness now (amplitude).
    double programmeLevel = 0.0;
    // The programme's figures hold every channel the instance analyses, of every group.
    bool coversProgramme = false;
};

struct Curve {
    std::vector<double> bins;
    double sampleRate = 0.0;
    int blockSize = 0;
    double time = 0.0;
};

struct Published {
    // Last record of each channel, by visualisation name.
    std::map<std::string, std::map<int, Reading>> meters;
    // The largest of each value over every record taken, likewise.
    std::map<std::string, std::map<int, Reading>> highest;
    // Every meter record taken, in order, by visualisation name and channel.
    std::map<std::string, std::map<int, std::vector<Reading>>> series;
    std::vector<double> spectrum;  // last curve of channel 0
    double spectrumRate = 0.0;
    int spectrumBlock = 0;
    // The last spectrum curve of each channel whose frame ends by `curvesUntil`.
    std::map<int, Curve> curves;
    double curvesUntil = 1e300;
    int records = 0;
};

// The visualisations the test host listens to.
extern const char* const kLevelMeter;
extern const char* const kPeakStats;
extern const char* const kLoudnessStats;
extern const char* const kCorrelation;
extern const char* const kBalance;
extern const char* const kSpectrum;

class PublishedReadings {
public:
    // Enters the plug-in module in this process; false when it did not start.
    static bool enterModule();
    static void exitModule();
    // Starts listening to every visualisation above.
    static void listen(Steinberg::Vst::IComponent* component);
    // The instance's main-thread work, which a host's run loop would drive.
    static void idle(Steinberg::Vst::IComponent* component);
    // Takes what was queued since the last call (the editor's frame request), adding to `out`.
    static bool take(Steinberg::Vst::IComponent* component, Published& out);
    // The same request of a collector: each record with its visualisation's name, in the
    // stream's order (the record is deleted after the call). False when the stream is broken.
    using RecordVisitor = std::function<void(const qel::CString& name, const qel::CAudioVizData& record)>;
    static bool readRecords(qel::CAudioVizCollector* viz, const RecordVisitor& visit);
};

}  // namespace host
