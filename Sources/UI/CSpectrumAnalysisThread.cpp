#include "UI/CSpectrumAnalysisThread.h"

#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Other/CWaveFile.h"

namespace qel {

CSpectrumAnalysisThread::CSpectrumAnalysisThread(const CString& path, const CSpectrumFileAnalysis& settings)
    : CThread(CString("spectrum-file")), m_path(path)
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

CSpectrumAnalysisThread::~CSpectrumAnalysisThread()
{
    cancel();
    CError::release(m_error);
    pthread_cond_destroy(&m_resumed);
    pthread_mutex_destroy(&m_pauseMutex);
}

void CSpectrumAnalysisThread::cancel()
{
    m_stop.store(true, std::memory_order_release);
    setPaused(false);
    stopThread();
}

void CSpectrumAnalysisThread::setPaused(bool paused)
{
    CMutexLock lock(&m_pauseMutex);
    m_paused = paused;
    if (!paused) pthread_cond_broadcast(&m_resumed);
}

bool CSpectrumAnalysisThread::isPaused() const
{
    CMutexLock lock(&m_pauseMutex);
    return m_paused;
}

void CSpectrumAnalysisThread::waitWhilePaused()
{
    CMutexLock lock(&m_pauseMutex);
    while (m_paused && !m_stop.load(std::memory_order_acquire)) pthread_cond_wait(&m_resumed, &m_pauseMutex);
}

CError* CSpectrumAnalysisThread::run()
{
    CWaveFile reader;
    CError* e = reader.openFile(m_path);
    // A file without a frame would make a stored spectrum of nothing, under the file's name.
    if (!e && reader.sampleCount <= 0)
        e = QEL_ERROR(nullptr, CString::empty(), "@qelstr_CSpectrumAnalysisThread_run_NoAudio %1: no audio to analyse",
                      m_path);
    if (!e) e = m_settings.run(reader, m_result, m_stopped);
    m_error = e;
    m_finished.store(true, std::memory_order_release);
    return nullptr;
}

CError* CSpectrumAnalysisThread::takeResult(CByteBuffer& out)
{
    if (!isFinished()) return nullptr;
    CError* e = m_error;
    m_error = nullptr;
    if (!e && !m_stopped) out = m_result;
    return e;
}

}  // namespace qel
