#include "Core/CError.h"

#include <cstdio>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"

namespace qel {

namespace {

// Where the message begins after its "@qelstr_..." identifier; a text without a blank is
// whole.
int messageStart(const CString& message)
{
    if (message.length() == 0 || message.charAt(0) != '@') return 0;
    const int blank = message.findChar(' ');
    return blank < 0 ? 0 : blank + 1;
}

constexpr const char* kOutOfMemoryText = "Out of memory.";

// Room for the shared record of a failure that could not have its own: made in place on
// first use and never destroyed, so that no exit-time destructor runs at unload.
alignas(CError) unsigned char s_outOfMemoryRoom[sizeof(CError)];

}  // namespace

CError* CError::outOfMemory()
{
    static CError* const record = new (s_outOfMemoryRoom) CError();
    return record;
}

CString CError::formatMessageText(const CString& text, const CPtrArray& args)
{
    CString out;
    if (!formatInto(out, text, args)) out.clear();
    return out;
}

bool CError::formatInto(CString& out, const CString& text, const CPtrArray& args, int from)
{
    const int n = text.length();
    for (int i = from; i < n; ++i) {
        const uint32_t c = text.charAt(i);
        if (c != '%') {
            if (!out.appendCodePoint(c)) return false;
            continue;
        }
        if (++i >= n) break;
        const uint32_t next = text.charAt(i);
        if (next == '%') {
            if (!out.appendCodePoint('%')) return false;
        } else if (next >= '1' && next <= '9') {
            const int index = int(next - '1');
            if (index < args.count() && args[index] && !out.append(*static_cast<const CString*>(args[index])))
                return false;
        }
        // '%' before any other character drops both.
    }
    return true;
}

CError* CError::add(CError* error, const char* sourcePath, int line, const CString& fullName,
                    const CString& message, const CString& a1, const CString& a2,
                    const CString& a3, const CString& a4, const CString& a5)
{
    // A failure stays a failure when there is no memory to describe it: null means success.
    if (!error) error = new CError;
    if (!error) return outOfMemory();
    if (error == outOfMemory()) return error;

    const int lines = error->m_lines.count();
    if (message.length() > 0) {
        CPtrArray args;
        setArgCount(args, 5);
        for (const CString* a : {&a1, &a2, &a3, &a4, &a5})
            args.append(const_cast<CString*>(a));
        CString formatted;
        if (formatInto(formatted, message, args, messageStart(message))) error->m_lines.add(formatted);
    } else if (lines == 0) {
        error->m_lines.addNew();  // line 0 is always the message, even when empty
    }
    // A new record whose message did not fit in memory would show a location as its message.
    if (lines == 0 && error->m_lines.count() == 0) {
        release(error);
        return outOfMemory();
    }

    // "Sources/Core/CString.cpp" is located as "Sources/Core/CString".
    const char* slash = std::strrchr(sourcePath, '/');
    const char* dot = std::strrchr(slash ? slash : sourcePath, '.');
    CString& location = error->m_lines.addNew();
    location.appendChars(sourcePath, dot ? int(dot - sourcePath) : int(std::strlen(sourcePath)));
    location.appendCStr("( ");
    location.append(CString::fromInt(int32_t(line)));
    if (fullName.length() > 0) {
        location.appendCStr(" ) // ");
        location.append(fullName);
    } else {
        location.appendCStr(" )");
    }
    return error;
}

void CError::print(const CError* error)
{
    if (!error) return;
    if (error == outOfMemory()) {
        CConsole::print(kOutOfMemoryText, true);
        return;
    }
    char buffer[1024];
    for (int i = 0; i < error->m_lines.count(); ++i) {
        CString narrow;
        narrow.toNarrow(error->m_lines[i]);
        std::snprintf(buffer, sizeof buffer, "%s", narrow.cstr());
        CConsole::print(buffer, true);
    }
}

void CError::printToStdout(const CError* error)
{
    if (!error) return;
    std::fputc('\n', stdout);
    if (error == outOfMemory()) std::fprintf(stdout, "%s\n", kOutOfMemoryText);
    CByteBuffer utf8;
    for (int i = 0; i < error->m_lines.count(); ++i) {
        error->m_lines[i].toUTF8(utf8);
        std::fputs(reinterpret_cast<const char*>(utf8.data()), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

CString CError::getText(const CError* error)
{
    CString text;
    if (!error) return text;
    if (error == outOfMemory()) {
        text.appendCStr(kOutOfMemoryText);
        text.appendChar('\n');
    }
    for (int i = 0; i < error->m_lines.count(); ++i) {
        text.append(error->m_lines[i]);
        text.appendChar('\n');
    }
    return text;
}

bool CError::takeText(CError* error, CString& text, bool allLines)
{
    text.clear();
    if (!error) return false;
    if (error == outOfMemory()) {
        text.appendCStr(kOutOfMemoryText);
        text.appendChar('\n');
        return true;
    }
    const int lines = allLines ? error->m_lines.count() : (error->m_lines.count() ? 1 : 0);
    for (int i = 0; i < lines; ++i) {
        text.append(error->m_lines[i]);
        text.appendChar('\n');
    }
    delete error;
    return true;
}

void CError::report(CError* error)
{
    print(error);
    release(error);
}

void CError::release(CError* error)
{
    if (error != outOfMemory()) delete error;
}

}  // namespace qel
