// One offline analysis of an audio file on a thread of its own, so that the editor stays
// responsive: opens the file, runs CSpectrumFileAnalysis and keeps the stored spectrum or the
// failure for the UI thread, which starts it, polls `progress` and `isFinished`, and may stop
// it at any time (`cancel`, or destruction) or hold it between blocks (`setPaused`). Touches
// nothing of an instance's audio side.
#pragma once

#include <pthread.h>

#include <atomic>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Core/CThread.h"
#include "UI/CSpectrumFileAnalysis.h"

namespace qel {

class CSpectrumAnalysisThread : public CThread, private CSpectrumFileAnalysis::CGate {
public:
    CSpectrumAnalysisThread(const CString& path, const CSpectrumFileAnalysis& settings);
    ~CSpectrumAnalysisThread() override;

    CError* run() override;
    // Ends the analysis early and waits for the thread: nothing is delivered. Ends a pause too.
    void cancel();
    // A paused analysis waits before its next block, holding no lock the UI thread waits on.
    void setPaused(bool paused);
    bool isPaused() const;

    double progress() const { return m_progress.load(std::memory_order_acquire); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    // After `isFinished`: the failure (the caller owns it) or null with the spectrum in `out`;
    // a stopped analysis gives null and leaves `out` alone.
    CError* takeResult(CByteBuffer& out);

    const CString& path() const { return m_path; }

private:
    void waitWhilePaused() override;

    CString m_path;
    CSpectrumFileAnalysis m_settings;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_progress{0.0};
    std::atomic<bool> m_finished{false};
    // Written by the thread before `m_finished` is set, read by the UI thread after it.
    CByteBuffer m_result;
    CError* m_error = nullptr;
    bool m_stopped = false;
    mutable pthread_mutex_t m_pauseMutex;
    pthread_cond_t m_resumed;
    bool m_paused = false;
};

}  // namespace qel
