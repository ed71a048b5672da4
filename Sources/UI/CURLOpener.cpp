#include "UI/CURLOpener.h"

#include "Core/CConsole.h"
#include "Platform/CDesktopLauncher.h"

namespace qel {

void CURLOpener::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "open-url", CURLOpener, onOpenUrl);
}

CString CURLOpener::addressOf(const CString& url)
{
    CString address(url);
    address.replaceAllInPlace(" ", "%20");
    return address;
}

CError* CURLOpener::onOpenUrl()
{
    const CString address = addressOf(getAttrString("url"));
    // The button's other commands go on whatever happens here: nothing is returned.
    if (address.isEmpty()) {
        CConsole::printNamed(CString("No web address to open."), getFullName());
        return nullptr;
    }
    if (CError* e = CDesktopLauncher::openURL(address)) CError::report(QEL_PASS(e, getFullName()));
    return nullptr;
}

}  // namespace qel
