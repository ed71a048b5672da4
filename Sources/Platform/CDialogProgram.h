// The desktop's file chooser as a program of its own ("zenity", else "kdialog", found on PATH):
// started without a shell with the names as separate arguments, in a process group of its own,
// its answer read from a pipe watched on the UI loop, so the UI thread never waits for the
// user. UI thread only; the answer arrives on a later turn of the loop.
#pragma once

#include <sys/types.h>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CError;

class CDialogProgram {
public:
    enum CMode : int32_t { kOpen = 0, kSave = 1, kFolder = 2 };

    struct CRequest {
        int32_t mode = kOpen;
        CString folder;    // where the chooser starts; empty or "." for its own choice
        CString fileName;  // proposed name
        CStringArray filterExtensions;  // without the dot
        CStringArray filterDescriptions;
        bool multiSelect = false;
        CString title;  // the chooser window's title, what the user is asked for; empty: the program's own
    };

    // ok false: cancelled or the program failed. paths: one full path per chosen item.
    using CDoneProc = void (*)(void* user, uint64_t tag, bool ok, const CStringArray& paths);

    // The full path of the first chooser program on PATH; empty when there is none.
    static CString findProgram();
    // The argument vector for a program ("zenity" or "kdialog", by its file name) and a
    // request; argv[0] is the program's path.
    static void buildArguments(const CString& programPath, const CRequest& request, CStringArray& argv);
    // The chosen paths of a chooser's answer: one per line (a carriage return before the line
    // feed dropped); only absolute paths in exact UTF-8, so that a line a program printed
    // besides its answer (a warning, an empty line) or one that would name another file (a
    // NUL byte, an invalid or overlong sequence) never reaches a file. False when the paths
    // found no memory (those had are kept).
    static bool parseOutput(const CByteBuffer& output, CStringArray& paths);
    // The filters the chooser offers: one per description with all its extensions' patterns
    // ("*.wav *.aiff"), led by "All supported files" when a file to open may be of several kinds.
    static void groupFilters(const CRequest& request, CStringArray& descriptions, CStringArray& patterns);
    // Starts the chooser; `done` runs once on the UI loop when it has ended. An error when no
    // chooser program exists or it cannot be started (then `done` never runs).
    static CError* start(const CRequest& request, CDoneProc done, void* user, uint64_t tag);
    // Choosers still running.
    static int32_t runningCount();
    // Ends the chooser started with these three and reaps it, before this returns; `done` never
    // runs for it. False when none of them runs.
    static bool cancel(CDoneProc done, void* user, uint64_t tag);
    // The chooser started with these three, when the user has answered it: it has ended, or it
    // has printed its answer and ends within a moment (waited for). Its answer is read whole and
    // `done` runs before this returns; true then. False when none runs or it is still open
    // (left running).
    static bool takeAnswer(CDoneProc done, void* user, uint64_t tag);
    // Module end: every running chooser is ended and reaped the same way.
    static void releaseProcess();

private:
    // `buildArguments` but the title.
    static void buildChooserArguments(const CString& programPath, const CRequest& request, CStringArray& argv);
};

}  // namespace qel
