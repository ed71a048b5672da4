/*
 * Accepts a view area's new rectangles and, when the debug flag is set, prints them as one console
 * line with the stored name. Each rectangle's text is put together from values rounded to
 * hundredths. Both hooks return null here, so this default never stops a drain.
 */
#include "UI/CViewAreaUpdateHandler.h"

#include <cmath>

#include "Core/CConsole.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// Hundredths, halves away from zero; values beyond the 64-bit range (and not-a-number)
// saturate rather than overflow the conversion.
CString hundredths(double v)
{
    const double n = roundHalfAway(v * 100.0);
    // Just below 2^63 (about 9.223e18), so the casts below stay within int64_t.
    constexpr double kLimit = 9.2e18;
    // Not-a-number fails all three tests below, n == n included, and so keeps this 0.
    int64_t whole = 0;
    if (n >= kLimit)
        whole = int64_t(kLimit);
    else if (n <= -kLimit)
        whole = -int64_t(kLimit);
    else if (n == n)
        whole = int64_t(n);
    // The integer carries two implied decimals: 2.5 arrives here as 250.
    return CString::formatFixed(whole, 2);
}

}  // namespace

CString CViewAreaUpdateHandler::formatRect(const CViewRect& r)
{
    CString text("(");
    text.append(hundredths(r.x));
    text.appendChar(' ');
    text.append(hundredths(r.y));
    text.appendCStr("; ");
    text.append(hundredths(r.width));
    text.appendCStr(" x ");
    text.append(hundredths(r.height));
    text.appendChar(')');
    return text;
}

CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (!m_debug) return nullptr;
    CString line("handleViewAreaUpdate \"");
    CString name;
    name.toNarrow(m_name);
    line.append(name);
    line.appendCStr("\" Total=");
    line.append(formatRect(total));
    line.appendCStr(" Clip=");
    // One differing field is enough to print the whole clip rectangle.
    const bool unclipped = !CViewNumbers::differs(clip.x, total.x) && !CViewNumbers::differs(clip.y, total.y) &&
                           !CViewNumbers::differs(clip.width, total.width) &&
                           !CViewNumbers::differs(clip.height, total.height);
    if (unclipped)
        line.appendCStr("no");
    else
        line.append(formatRect(clip));
    CConsole::print(line.cstr());
    return nullptr;
}

CError* CViewAreaUpdateHandler::handlePostLayout()
{
    return nullptr;
}

}  // namespace qel
