#include "Audio/CAudioProcessDefBaseInit.h"

namespace qel {

CString CAudioProcessDefBaseInit::resolveParamName(const CString& relativeName, const CString& processName)
{
    const int length = relativeName.length();
    if (length > 0 && relativeName.charAt(0) == '/') return CString::substring(relativeName, 1);
    CString base = processName;
    int pos = 0;
    while (pos < length && relativeName.charAt(pos) == '^') {
        const int dot = base.findLast(".");
        base = dot < 0 ? CString() : CString::substring(base, 0, dot);
        ++pos;
    }
    if (pos == length) return base;
    if (relativeName.charAt(pos) != '.') base.appendChar('.');
    base.appendRange(relativeName, pos, length - pos);
    return base;
}

}  // namespace qel
