#include "Core/CNumberFormat.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>

namespace qel {

namespace {

// Where no C locale object could be had: the thread's own decimal point, between two digits,
// becomes '.' (a ',' of the format itself stands beside a blank or a letter, not inside a number).
void pointDecimals(char* text)
{
    const char* radix = nl_langinfo(RADIXCHAR);
    if (!radix || radix[0] == 0 || radix[1] != 0 || radix[0] == '.') return;
    for (char* p = text; *p; ++p)
        if (*p == radix[0] && p > text && p[-1] >= '0' && p[-1] <= '9' && p[1] >= '0' && p[1] <= '9') *p = '.';
}

}  // namespace

int CNumberFormat::print(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = printArgs(buffer, size, format, args);
    va_end(args);
    return n;
}

int CNumberFormat::printArgs(char* buffer, size_t size, const char* format, va_list args)
{
    // The C library's own "C" object (glibc hands it out without allocating, and freeing it
    // does nothing); uselocale switches this thread only, never the host's other threads.
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = c ? uselocale(c) : locale_t(0);
    const int n = std::vsnprintf(buffer, size, format, args);
    if (previous) uselocale(previous);
    if (c) freelocale(c);
    if ((!c || !previous) && buffer && size > 0) pointDecimals(buffer);
    return n;
}

}  // namespace qel
