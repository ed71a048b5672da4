#include "UI/CViewAreaUpdateHandler.h"

namespace qel {

CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CViewRect&, const CViewRect&)
{
    return nullptr;
}

CError* CViewAreaUpdateHandler::handlePostLayout()
{
    return nullptr;
}

}  // namespace qel
