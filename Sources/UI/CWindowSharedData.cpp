#include "UI/CWindowSharedData.h"

#include "Core/CProcessState.h"

namespace qel {

void CWindowSharedData::updateCurrentTime()
{
    m_currentTime = CProcessState::secondsSinceLoad();
}

}  // namespace qel
