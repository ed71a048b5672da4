/*
 * One event handler is added to those CFrame registers; it reads "title-message" afresh, so the
 * clipboard gets the text as it stands.
 */
#include "UI/Controls/CWinErrorMessage.h"

#include "Core/CClipboard.h"

namespace qel {

void CWinErrorMessage::registerHandlers(CClassInfo* info)
{
    CFrame::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "copy-to-clipboard", CWinErrorMessage, onCopyToClipboard);
}

CError* CWinErrorMessage::onCopyToClipboard()
{
    setClipboardText(getAttrString("title-message"));
    return nullptr;
}

}  // namespace qel
