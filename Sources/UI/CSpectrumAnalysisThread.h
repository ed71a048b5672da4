// One offline analysis of an audio file on a thread of its own, so that the editor stays
// responsive: opens the file, runs CSpectrumFileAnalysis and keeps the stored spectrum or the
// failure for the UI thread, which starts it, polls `progress` and `isFinished`, and may stop
// it at any time (`cancel`, or destruction). Touches nothing of an instance's audio side.
#pragma once

#include <atomic>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Core/CThread.h"
#include "UI/CSpectrumFileAnalysis.h"

namespace qel {

class CSpectrumAnalysisThread : public CThread {
public:
    CSpectrumAnalysisThread(const CString& path, const CSpectrumFileAnalysis& settings);
    ~CSpectrumAnalysisThread() override;

    CError* run() override;
    // Ends the analysis early and waits for the thread: nothing is delivered.
    void cancel();

    double progress() const { return m_progress.load(std::memory_order_acquire); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    // After `isFinished`: the failure (the caller owns it) or null with the spectrum in `out`;
    // a stopped analysis gives null and leaves `out` alone.
    CError* takeResult(CByteBuffer& out);

    const CString& path() const { return m_path; }

private:
    CString m_path;
    CSpectrumFileAnalysis m_settings;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_progress{0.0};
    std::atomic<bool> m_finished{false};
    // Written by the thread before `m_finished` is set, read by the UI thread after it.
    CByteBuffer m_result;
    CError* m_error = nullptr;
    bool m_stopped = false;
};

}  // namespace qel
