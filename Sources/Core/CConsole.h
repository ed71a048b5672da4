// The log: one line at a time to the installed console sink and, when a log path is set,
// to a private log file. `print` and `restart` may be called from any thread; a sink must
// serialise itself.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CString;

class CConsole : public CCheckedObject {
public:
    // Sink operations, in this order after the destructor.
    virtual void clear() = 0;
    virtual void writeLine(const char* text) = 0;

    static void print(const char* text, bool newline = true);
    // One line: the text, then " // " and the object's full name when it has one (the
    // framework's way of saying which object a line is about); wide characters are narrowed.
    static void printNamed(const CString& text, const CString& fullName);
    static void restart();

    // The installed sink (null for none); the caller keeps ownership.
    static void setSink(CConsole* sink);
    static CConsole* sink();

    // The plug-in ships with no log path. Builds and tools may set one; the file is a
    // private stream (the host's standard error is never touched), truncated on the
    // first write after start-up or `restart`.
    static void setLogPath(const char* path);
};

}  // namespace qel
