// A recording the test host feeds to the plug-in instead of a generated signal, read through
// the product's own audio file reader (any format it opens) block by block at the file's own
// rate. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {
class CWaveFile;
}

namespace host {

class InputRecording {
public:
    InputRecording();
    ~InputRecording();
    InputRecording(const InputRecording&) = delete;
    InputRecording& operator=(const InputRecording&) = delete;

    // False with the file's name and the reader's message in `error`. A file whose headers
    // misstate its sizes (one cut short among them) opens with what it holds and a warning.
    bool open(const std::string& path, std::string& error);
    // What the file's headers got wrong, in one line; empty when nothing.
    const std::string& warning() const { return m_warning; }
    // n frames into the host's channels, the first `wanted` of them from the file: a mono
    // file feeds every channel, a wider one its first channels in order; the rest, past the
    // end or after a read error, silence. Returns the frames the file gave.
    int read(std::vector<std::vector<float>>& out, int n, int wanted);

    double rate() const;
    int channelCount() const;
    // Where its channels sit (an extensible WAVE file's speaker mask); 0 when it does not say.
    uint64_t speakerMask() const;
    long frames() const;
    // The largest finite magnitude of what `read` handed out.
    double peakFed() const { return m_peakFed; }
    const std::string& readError() const { return m_readError; }

private:
    std::unique_ptr<qel::CWaveFile> m_file;
    std::vector<std::vector<double>> m_buffer;
    std::vector<double*> m_pointers;  // into m_buffer, as the reader takes them
    double m_peakFed = 0.0;
    std::string m_readError;
    std::string m_warning;
};

}  // namespace host
