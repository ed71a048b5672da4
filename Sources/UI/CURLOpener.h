// Opens a web address in the user's browser ("ui:url-opener") when its "open-url" runs: the
// "url" attribute, read at each opening, with blanks written as "%20", handed to the desktop's
// opener without a shell and without waiting. A failure to start it is logged. UI thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CURLOpener : public CObject {
public:
    virtual CError* onOpenUrl();
    // The address as it is opened.
    static CString addressOf(const CString& url);
    static void registerHandlers(CClassInfo* info);
};

}  // namespace qel
