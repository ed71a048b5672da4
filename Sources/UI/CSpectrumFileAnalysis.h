// The offline FFT analysis of an audio file: reads it block by block through the audio-file
// reader, takes windowed frames every hop, and keeps the average or the peak magnitude of
// every bin over all channels and frames; the result is a stored spectrum ("aspc" data set)
// as a byte block. Runs on any thread but the audio thread (it reads a file and may build an
// FFT plan); one thread per object; the stop flag and the progress may be shared.
#pragma once

#include <atomic>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Core/QelDefs.h"

namespace qel {

class CError;
class CWaveFile;

class CSpectrumFileAnalysis {
public:
    static constexpr int32_t kReadFrames = 16384;
    static constexpr int32_t kMinBlockSize = 2;
    static constexpr int32_t kMaxBlockSize = 65536;

    // Spectrum types as the analyser numbers them (0 "RT Avg", 1 "Max", 2 "Avg", 3 "RT Max",
    // 4 "RT Sigma"): a file gives a long-term average, or the maximum for 1 and 3.
    int32_t mode = 0;
    int32_t blockSize = 4096;
    int32_t windowType = 0;
    double overlap = 0.5;
    // Set by another thread to end the run early: nothing is delivered then.
    std::atomic<bool>* stop = nullptr;
    // The fraction of the file read so far, published after every block.
    std::atomic<double>* progress = nullptr;
    // Asked before every block: a paused run waits in it until it may go on or is stopped.
    struct CGate {
        virtual ~CGate() = default;
        virtual void waitWhilePaused() = 0;
    };
    CGate* gate = nullptr;

    // Analyses the whole of an opened reader into `out` (a saved data set). A block size that is
    // no power of two within 2 .. 65536, an overlap leaving no hop, a reader without channels or
    // rate fail with a message. `stopped` tells a run ended through the stop flag: null is
    // returned and `out` is untouched.
    CError* run(CWaveFile& reader, CByteBuffer& out, bool& stopped) const;

    // The recorded type of a requested one: "Max" (1) for 1 and 3, else "Avg" (2).
    static int32_t resultMode(int32_t requested);
    // The hop in samples: (1 - overlap) x block size, halves away from zero.
    static int32_t hop(int32_t blockSize, double overlap);
    // "Mono"/"L", "Stereo"/"L+R", else "Multi"/"L+R+3+4...".
    static void describeChannels(int32_t channels, CString& name, CString& text);
};

}  // namespace qel
