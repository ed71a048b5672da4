#include "UI/CSpectrumImportThread.h"

#include <utility>

#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Other/CWaveFile.h"
#include "UI/CSpectrumFile.h"

namespace qel {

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
    if (m_kind == kTable) {
        e = CSpectrumFile::readCSV(m_path, m_result, &m_stop);
        m_stopped = m_stop.load(std::memory_order_acquire);
    } else if (m_kind == kSpectrumFile) {
        e = CSpectrumFile::read(m_path, m_result);
    } else {
        CWaveFile reader;
        e = reader.openFile(m_path);
        // A file without a frame would make a stored spectrum of nothing, under the file's name.
        if (!e && reader.sampleCount <= 0)
            e = QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumImportThread_run_NoAudio %1: no audio to analyse",
                          m_path);
        // The file opened for what it holds; what its headers got wrong is said beside the curve.
        if (!e && reader.hasOpenWarning())
            if (CError* said = reader.makeOpenWarning()) {
                m_warning = QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumImportThread_run_Warning %1: %2", m_path,
                                      said->message());
                CError::release(said);
            }
        if (!e) e = m_settings.run(reader, m_result, m_stopped);
    }
    m_error = e;
    m_progress.store(1.0, std::memory_order_release);
    m_finished.store(true, std::memory_order_release);
    return nullptr;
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
