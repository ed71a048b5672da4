#include "Audio/VST/CHostCall.h"

#include "Core/CError.h"
#include "Core/CString.h"

namespace qel {

void CHostCall::report(const char* call, const char* what) noexcept
{
    // Out of memory the log may not be reachable either: the answer the host gets is what
    // counts, and nothing thrown from here may leave.
    try {
        CError::report(QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CHostCall_report_Failed The host's call %1 failed inside the plug-in: %2",
                                 CString(call ? call : "?"), CString(what ? what : "unknown exception")));
    } catch (...) {
    }
}

}  // namespace qel
