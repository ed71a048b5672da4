#include "UI/CSpectrumAnalysisThread.h"

#include "Core/CError.h"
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
}

CSpectrumAnalysisThread::~CSpectrumAnalysisThread()
{
    cancel();
    CError::release(m_error);
}

void CSpectrumAnalysisThread::cancel()
{
    m_stop.store(true, std::memory_order_release);
    stopThread();
}

CError* CSpectrumAnalysisThread::run()
{
    CWaveFile reader;
    CError* e = reader.openFile(m_path);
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
