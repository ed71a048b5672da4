// The error-message window's draggable root frame ("ui:win-error-message"): shows the
// "title-message" the failing view passed and puts it on the clipboard on
// "copy-to-clipboard". User-interface thread only.
#pragma once

#include "UI/Controls/CWinDrag.h"

namespace qel {

class CWinErrorMessage : public CWinDrag {
public:
    CWinErrorMessage() = default;
    ~CWinErrorMessage() override = default;

    virtual CError* onCopyToClipboard();

    static void registerHandlers(CClassInfo* info);
};

}  // namespace qel
