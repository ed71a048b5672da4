// One import of a file on a thread of its own, so that the editor goes on drawing however long
// the file takes: a CSV table or a spectrum file is read (CSpectrumFile), an audio file analysed
// (CSpectrumFileAnalysis). The UI thread starts it, polls `progress` and `isFinished`, and may
// stop it at any time (`cancel`, or destruction) or hold an analysis between blocks
// (`setPaused`); an editor that goes leaves it (`abandon`), never waiting for a file that does
// not answer. Only regular files are read. Touches nothing of an instance's audio side.
#pragma once

#include <pthread.h>

#include <atomic>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Core/CThread.h"
#include "UI/CSpectrumFileAnalysis.h"

namespace qel {

class CSpectrumImportThread : public CThread, private CSpectrumFileAnalysis::CGate {
public:
    enum CKind : int32_t { kTable = 0, kSpectrumFile = 1, kAudioFile = 2 };

    // `settings` serve an audio file's analysis only.
    CSpectrumImportThread(const CString& path, CKind kind, const CSpectrumFileAnalysis& settings);
    ~CSpectrumImportThread() override;

    CError* run() override;
    // Ends the import early and waits for the thread: nothing is delivered. Ends a pause too.
    void cancel();
    // Asks the import to stop and hands it over without waiting for it: a read of a stalled
    // network mount may not return for minutes. It is deleted once its thread has ended
    // (`reapAbandoned`). UI thread.
    static void abandon(CSpectrumImportThread* import);
    // Deletes the abandoned imports whose threads have ended; with `waitSeconds` above 0, waits
    // up to that long for the others. The number still running. UI thread, or the module's end.
    static int reapAbandoned(double waitSeconds = 0.0);
    // Module end: abandoned imports are waited for a moment. False when one is still held by
    // the system: the library then stays loaded, and the module must keep everything the
    // import may touch, rather than have it run in unloaded code or on freed memory.
    static bool releaseProcess();
    // A paused analysis waits before its next block, holding no lock the UI thread waits on.
    void setPaused(bool paused);
    bool isPaused() const;

    double progress() const { return m_progress.load(std::memory_order_acquire); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    // After `isFinished`: the failure (the caller owns it) or null with the spectrum in `out`;
    // a stopped import gives null and leaves `out` alone.
    CError* takeResult(CByteBuffer& out);
    // After `isFinished`: what an audio file's headers got wrong though it opened (a file cut
    // short, a size written wrong), naming the file; null when nothing. The caller owns it, and
    // a second call gives null: it is said once.
    CError* takeWarning();

    const CString& path() const { return m_path; }
    CKind kind() const { return m_kind; }

private:
    void waitWhilePaused() override;
    // The audio file's analysis: the failure, or null with the spectrum in `m_result`.
    CError* analyseAudioFile();

    CString m_path;
    CKind m_kind;
    CSpectrumFileAnalysis m_settings;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_progress{0.0};
    std::atomic<bool> m_finished{false};
    // Written by the thread before `m_finished` is set, read by the UI thread after it.
    CByteBuffer m_result;
    CError* m_error = nullptr;
    CError* m_warning = nullptr;
    bool m_stopped = false;
    mutable pthread_mutex_t m_pauseMutex;
    pthread_cond_t m_resumed;
    bool m_paused = false;
    CSpectrumImportThread* m_nextAbandoned = nullptr;
};

}  // namespace qel
