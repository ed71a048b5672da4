/*
 * Fits the plug-in's bus to a signal and turns a recording into a source for the feed. The width
 * returned for the bus tells the feed how many channels to play; the recording's fill then reads
 * on demand and starts over when the file runs out.
 */
#include "EditorPlayback.h"

#include <bit>
#include <memory>

#include "InputRecording.h"
#include "MeasuringSession.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace host {

using namespace Steinberg;
using namespace Steinberg::Vst;

int EditorPlayback::arrangeBus(IAudioProcessor* processor, int channels, uint64_t speakerMask, bool offerBuses,
                               std::string& note)
{
    note.clear();
    if (!processor) return 0;
    if (offerBuses) {
        SpeakerArrangement bus = MeasuringSession::arrangementOf(channels, speakerMask);
        SpeakerArrangement out = bus;
        // The result is not looked at: the arrangement read back below decides, whether the
        // plug-in took the offer or kept its own.
        processor->setBusArrangements(&bus, 1, &out, 1);
    }
    SpeakerArrangement settled = 0;
    if (processor->getBusArrangement(kInput, 0, settled) != kResultOk) settled = SpeakerArr::kStereo;
    // An arrangement has one bit per speaker, so stereo (0x3) gives 2.
    const int width = std::popcount(uint64_t(settled));
    const std::string why =
        offerBuses ? "the plug-in did not take a bus of its width" : "this host offers the plug-in no bus of its width";
    if (channels > width)
        note = "the first " + std::to_string(width) + " of the recording's " + std::to_string(channels) + " channels play: " + why;
    else if (channels == 1 && width > 1)
        note = "the mono recording plays on each of the bus's " + std::to_string(width) + " channels: " + why;
    return width;
}

RealtimeFeed::Fill EditorPlayback::recording(const std::string& path, std::string& error)
{
    auto file = std::make_shared<InputRecording>();
    if (!file->open(path, error)) return nullptr;
    // The fill shares ownership of the open file, which therefore lives as long as the fill does.
    return [file, path](std::vector<std::vector<float>>& channels, int frames) {
        if (file->read(channels, frames, frames) < frames) {
            std::string why;
            file->open(path, why);  // plays again from its start
        }
    };
}

}  // namespace host
