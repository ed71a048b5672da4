// Opens a web address in the user's browser ("ui:url-opener") when its "open-url" runs: the
// "url" attribute, read at each opening, with blanks written as "%20", handed to the desktop's
// opener without a shell and without waiting. A failure to start it is logged. UI thread only.
#pragma once

#include "Core/CObject.h"
#include "Platform/CDesktopLauncher.h"

namespace qel {

class CURLOpener : public CObject {
public:
    virtual CError* onOpenUrl();
    // Opens the address now; `ended` as the launcher tells it. An error when there is no
    // address or the desktop's opener cannot start (`ended` then never runs).
    CError* open(CDesktopLauncher::CEndedProc ended, void* user);
    // The address as it is opened.
    static CString addressOf(const CString& url);
    static void registerHandlers(CClassInfo* info);
};

}  // namespace qel
