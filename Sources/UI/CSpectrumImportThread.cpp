#include "UI/CSpectrumImportThread.h"

#include <dlfcn.h>
#include <time.h>

#include <utility>

#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Core/CPosInputStream.h"
#include "Other/CWaveFile.h"
#include "UI/CSpectrumFile.h"

namespace qel {

namespace {

// Imports left by editors that went, until their threads end. Constant-initialised.
constinit pthread_mutex_t g_abandonedMutex = PTHREAD_MUTEX_INITIALIZER;
constinit CSpectrumImportThread* g_abandoned = nullptr;

}  // namespace

CSpectrumImportThread::CSpectrumImportThread(const CString& path, CKind kind, const CSpectrumFileAnalysis& settings)
    : CThread(CString("spectrum-file")), m_path(path), m_kind(kind)
{
    m_settings.mode = settings.mode;
    m_settings.blockSize = settings.blockSize;
    m_settings.windowType = settings.windowType;
    m_settings.overlap = settings.overlap;
    m_settings.stop = &m_stop;
    m_settings.progress = &m_progress;
    m_settings.gate = this;
    pthread_mutex_init(&m_pauseMutex, nullptr);
    pthread_cond_init(&m_resumed, nullptr);
}

CSpectrumImportThread::~CSpectrumImportThread()
{
    cancel();
    CError::release(m_error);
    CError::release(m_warning);
    pthread_cond_destroy(&m_resumed);
    pthread_mutex_destroy(&m_pauseMutex);
}

void CSpectrumImportThread::cancel()
{
    m_stop.store(true, std::memory_order_release);
    setPaused(false);
    stopThread();
}

void CSpectrumImportThread::setPaused(bool paused)
{
    CMutexLock lock(&m_pauseMutex);
    m_paused = paused;
    if (!paused) pthread_cond_broadcast(&m_resumed);
}

bool CSpectrumImportThread::isPaused() const
{
    CMutexLock lock(&m_pauseMutex);
    return m_paused;
}

void CSpectrumImportThread::waitWhilePaused()
{
    CMutexLock lock(&m_pauseMutex);
    while (m_paused && !m_stop.load(std::memory_order_acquire)) pthread_cond_wait(&m_resumed, &m_pauseMutex);
}

CError* CSpectrumImportThread::run()
{
    CError* e = nullptr;
    if (m_kind == kTable)
        e = CSpectrumFile::readCSV(m_path, m_result, &m_stop);
    else if (m_kind == kSpectrumFile)
        e = CSpectrumFile::read(m_path, m_result);
    else
        e = analyseAudioFile();
    // Asked to stop (cancelled, or left by an editor that went, perhaps while the system held
    // the file): nothing is delivered, so nothing more is built, the failure's words neither.
    m_stopped = m_stopped || m_stop.load(std::memory_order_acquire);
    if (m_stopped) {
        CError::release(e);
        e = nullptr;
    } else if (e && e->message().find(m_path) < 0) {
        // Every failure says which file it was (out of memory, say, names none by itself).
        e = QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumImportThread_run_NotImported '%1' was not imported: %2.",
                      m_path, CSpectrumFile::reason(e));
    }
    m_error = e;
    m_progress.store(1.0, std::memory_order_release);
    m_finished.store(true, std::memory_order_release);
    return nullptr;
}

CError* CSpectrumImportThread::analyseAudioFile()
{
    // Opening and reading the headers may each wait on the system (a stalled network mount):
    // an import asked to stop meanwhile reads no further.
    const auto stopped = [this] { return m_stop.load(std::memory_order_acquire); };
    CWaveFile reader;
    // What does not open (missing, a folder, a pipe) says so naming the file.
    reader.fileReader.setRegularOnly(true);
    CError* e = reader.fileReader.open(m_path, false);
    if (e || stopped()) return e;
    if (CError* o = reader.openFile(static_cast<CPosInputStream&>(reader.fileReader))) {
        if (stopped()) return o;
        // The reader's words name no file and speak of chunks; the user reads which file and
        // what is wrong with it.
        const CString words = reader.openFailureWords();
        e = QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumImportThread_run_Unreadable '%1' cannot be analysed: %2.", m_path,
                      words.isEmpty() ? CSpectrumFile::reason(o) : words);
        if (!words.isEmpty()) CError::release(o);
        return e;
    }
    if (stopped()) return nullptr;
    // A file without a frame would make a stored spectrum of nothing, under the file's name;
    // what its headers got wrong is the reason, where they got something wrong.
    if (reader.sampleCount <= 0) {
        CError* said = reader.hasOpenWarning() ? reader.makeOpenWarning() : nullptr;
        e = said ? QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumImportThread_run_NoAudioBecause %1: no audio to analyse. %2",
                             m_path, CString::trim(said->message()))
                 : QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumImportThread_run_NoAudio %1: no audio to analyse", m_path);
        CError::release(said);
        return e;
    }
    // The file opened for what it holds; what its headers got wrong is said beside the curve.
    if (reader.hasOpenWarning())
        if (CError* said = reader.makeOpenWarning()) {
            m_warning = QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumImportThread_run_Warning %1: %2", m_path,
                                  said->message());
            CError::release(said);
        }
    return m_settings.run(reader, m_result, m_stopped);
}

CError* CSpectrumImportThread::takeResult(CByteBuffer& out)
{
    if (!isFinished()) return nullptr;
    CError* e = m_error;
    m_error = nullptr;
    if (!e && !m_stopped) out = std::move(m_result);
    return e;
}

CError* CSpectrumImportThread::takeWarning()
{
    if (!isFinished()) return nullptr;
    CError* w = m_warning;
    m_warning = nullptr;
    return w;
}

}  // namespace qel

namespace qel {

void CSpectrumImportThread::abandon(CSpectrumImportThread* import)
{
    if (!import) return;
    import->m_stop.store(true, std::memory_order_release);
    import->setPaused(false);
    // Ended, or never started: nothing to wait for.
    if (import->isFinished() || !import->isRunning()) {
        delete import;
        return;
    }
    CMutexLock lock(&g_abandonedMutex);
    import->m_nextAbandoned = g_abandoned;
    g_abandoned = import;
}

int CSpectrumImportThread::reapAbandoned(double waitSeconds)
{
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        // Taken out under the lock, deleted (joined) outside it.
        CSpectrumImportThread* ended = nullptr;
        int running = 0;
        {
            CMutexLock lock(&g_abandonedMutex);
            for (CSpectrumImportThread** at = &g_abandoned; *at;) {
                CSpectrumImportThread* import = *at;
                if (import->isFinished()) {
                    *at = import->m_nextAbandoned;
                    import->m_nextAbandoned = ended;
                    ended = import;
                } else {
                    ++running;
                    at = &import->m_nextAbandoned;
                }
            }
        }
        while (ended) {
            CSpectrumImportThread* next = ended->m_nextAbandoned;
            delete ended;
            ended = next;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double waited = double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9;
        if (running == 0 || waited >= waitSeconds) return running;
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
}

bool CSpectrumImportThread::releaseProcess()
{
    // An import asked to stop ends within a block or a row; only a file the system holds
    // (a stalled network mount) keeps one longer.
    if (reapAbandoned(2.0) == 0) return true;
    // Its thread returns into this library when the system lets it go, and goes on with the
    // pool, its strings and the thread names: the library stays loaded and the module as it
    // is. The import stays listed, for a later exit (or editor) to delete once it has ended.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CSpectrumImportThread::releaseProcess), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return false;
}

}  // namespace qel
