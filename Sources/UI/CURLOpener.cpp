/*
 * Builds an address from the "url" attribute and hands it to the desktop launcher: open returns a
 * failure to its caller, while the "open-url" handler reports it and returns null.
 */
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
    // Only blanks are replaced: "a b" becomes "a%20b", and a "%20" already present stays as it is,
    // so converting twice changes nothing more.
    address.replaceAllInPlace(" ", "%20");
    return address;
}

CError* CURLOpener::open(CDesktopLauncher::CEndedProc ended, void* user)
{
    const CString address = addressOf(getAttrString("url"));
    if (address.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CURLOpener_open_NoAddress No web address to open.");
    if (CError* e = CDesktopLauncher::openURL(address, ended, user)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CURLOpener::onOpenUrl()
{
    // The button's other commands go on whatever happens here: nothing is returned.
    if (getAttrString("url").isEmpty()) {
        CConsole::printNamed(CString("No web address to open."), getFullName());
        return nullptr;
    }
    if (CError* e = open(nullptr, nullptr)) CError::report(e);
    return nullptr;
}

}  // namespace qel
