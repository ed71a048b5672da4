// Error record: what a failing operation returns instead of throwing (null means success).
// Line 0 is the message, then one location line per level that passed the failure up.
// A record belongs to one thread at a time; passing it up hands over ownership.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CError : public CCheckedObject {
public:
    // Appends the formatted message (when not empty) and this level's location line
    // "<source path>( <line> ) // <full name>" to `error`, or to a new record when null.
    // Messages "@qelstr_<Class>_<method>_<Tag> Text with %1..%9" lose their identifier.
    static CError* add(CError* error, const char* sourcePath, int line, const CString& fullName,
                       const CString& message, const CString& a1 = CString::empty(),
                       const CString& a2 = CString::empty(), const CString& a3 = CString::empty(),
                       const CString& a4 = CString::empty(), const CString& a5 = CString::empty());

    // Copies `text`, replacing %1..%9 by the arguments that exist and "%%" by '%'.
    static CString formatMessageText(const CString& text, const CPtrArray& args);
    // The same from character `from` on, appended to `out`; false when out of memory (out
    // then holds a part).
    static bool formatInto(CString& out, const CString& text, const CPtrArray& args, int from = 0);
    static void setArgCount(CPtrArray& args, int n) { args.setCapacity(n); }

    // Writes every line to the log; the record stays.
    static void print(const CError* error);
    // Command-line tools: a blank line, then every line as UTF-8, to standard output.
    static void printToStdout(const CError* error);
    // All lines, each followed by a line feed.
    static CString getText(const CError* error);
    // Empties `text`; with a record, puts its lines (all, or only the message) there,
    // frees the record and returns true.
    static bool takeText(CError* error, CString& text, bool allLines);
    // Logs and frees: what a top-level caller does with a failure.
    static void report(CError* error);
    static void release(CError* error);
    // The record of a failure when no record of its own can be had (out of memory): one
    // shared record that reads "Out of memory.", is never added to and never freed (the
    // releases pass it over), so that a failure never turns into null, which means success.
    static CError* outOfMemory();

    const CStringArray& lines() const { return m_lines; }
    const CString& message() const { return m_lines.count() ? m_lines[0] : CString::empty(); }

private:
    CStringArray m_lines;
};

}  // namespace qel

// A new failure at this place: QEL_ERROR(nullptr, fullName(), "@qelstr_C_m_Tag Text %1.", a)
#define QEL_ERROR(error, fullName, message, ...) \
    ::qel::CError::add((error), QEL_SOURCE_PATH, __LINE__, (fullName), (message), ##__VA_ARGS__)
// Passing a failure up: adds this level's location line.
#define QEL_PASS(error, fullName) \
    ::qel::CError::add((error), QEL_SOURCE_PATH, __LINE__, (fullName), ::qel::CString::empty())
