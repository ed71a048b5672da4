/*
 * Frees an error that no wait has taken along with its task, and passes a start on to the bound
 * thread, doing nothing while there is none.
 */
#include "Core/CWorkerThread.h"

#include "Core/CError.h"
#include "Core/CPersistentThread.h"

namespace qel {

CWorkerThread::~CWorkerThread() { CError::release(m_error); }

void CWorkerThread::start()
{
    if (m_thread) m_thread->startTask();
}

}  // namespace qel
