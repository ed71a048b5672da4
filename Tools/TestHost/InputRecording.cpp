#include "InputRecording.h"

#include <algorithm>
#include <cmath>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Other/CWaveFile.h"

namespace host {

namespace {

// Takes the error's first line, the cause, and frees it.
std::string takeMessage(qel::CError* error)
{
    qel::CString text;
    qel::CError::takeText(error, text, false);
    qel::CByteBuffer utf8;
    text.toUTF8(utf8);
    return reinterpret_cast<const char*>(utf8.data());
}

}  // namespace

InputRecording::InputRecording() = default;
InputRecording::~InputRecording() = default;

bool InputRecording::open(const std::string& path, std::string& error)
{
    m_file.reset(new qel::CWaveFile());
    if (!m_file) {
        error = path + ": out of memory";
        return false;
    }
    qel::CString name;
    name.fromUTF8(path.c_str());
    if (qel::CError* e = m_file->openFile(name)) {
        error = path + ": " + takeMessage(e);
        m_file.reset();
        return false;
    }
    // No frame is no recording: a data chunk of none, whatever chunks follow it, or a file cut
    // before its first.
    if (m_file->channelCount < 1 || !(m_file->sampleRate > 0.0) || m_file->sampleCount <= 0) {
        error = path + ": no audio to analyse";
        m_file.reset();
        return false;
    }
    m_warning = m_file->hasOpenWarning() ? takeMessage(m_file->makeOpenWarning()) : std::string();
    m_buffer.assign(size_t(m_file->channelCount), {});
    m_pointers.assign(m_buffer.size(), nullptr);
    return true;
}

int InputRecording::read(std::vector<std::vector<float>>& out, int n, int wanted)
{
    // A file that did not open (what it said was told then) gives silence.
    if (!m_file || m_buffer.empty()) {
        for (std::vector<float>& channel : out)
            std::fill(channel.begin(), channel.begin() + std::min(std::max(n, 0), int(channel.size())), 0.0f);
        return 0;
    }
    if (int(m_buffer[0].size()) < n) {
        for (size_t c = 0; c < m_buffer.size(); ++c) {
            m_buffer[c].resize(size_t(n));
            m_pointers[c] = m_buffer[c].data();
        }
    }
    int got = 0;
    if (m_readError.empty() && wanted > 0) {
        int32_t read = 0;
        if (qel::CError* e = m_file->readSamples(m_pointers.data(), std::min(wanted, n), read)) m_readError = takeMessage(e);
        else got = std::max(read, 0);
    }
    const bool mono = m_buffer.size() == 1;
    for (size_t c = 0; c < out.size(); ++c) {
        const int fed = mono || c < m_buffer.size() ? got : 0;
        const std::vector<double>& source = m_buffer[mono ? 0 : std::min(c, m_buffer.size() - 1)];
        for (int s = 0; s < n; ++s) {
            const float v = s < fed ? float(source[size_t(s)]) : 0.0f;
            out[c][size_t(s)] = v;
            // The analysers take a non-finite sample as silence: so does the fed peak.
            if (std::isfinite(v)) m_peakFed = std::max(m_peakFed, double(std::fabs(v)));
        }
    }
    return got;
}

double InputRecording::rate() const { return m_file ? m_file->sampleRate : 0.0; }
int InputRecording::channelCount() const { return m_file ? m_file->channelCount : 0; }
uint64_t InputRecording::speakerMask() const { return m_file ? m_file->channelMask : 0; }
long InputRecording::frames() const { return m_file ? long(m_file->sampleCount) : 0; }

}  // namespace host
