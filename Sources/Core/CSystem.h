// The framework's contact with the operating system: the bundle folder and settings root,
// preference folders, file and folder tests, folder creation, file collection, path texts,
// top-level error reports and GUID texts. Every operation may run on any thread; the bundle
// path and settings root are written only while the module loads and are read-only after.
#pragma once

#include <dirent.h>

#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/QelDefs.h"

namespace qel {

class CError;

// One entry that `collectFiles` found; the map it fills is keyed by the entry's full path.
struct CFileEntry {
    CString name;         // the entry's own name, without folder
    bool isFolder = false;
};

using CFileMap = CMap<CString, CFileEntry>;

class CSystem {
public:
    // ---- Process-wide state (module initialiser) ----------------------------------------
    // Creates the empty bundle path and settings root; `releaseProcess` frees them. Until
    // `initProcess` runs the getters give the shared empty string.
    static CError* initProcess();
    static void releaseProcess();

    // ---- Start-up and bundle ---------------------------------------------------------------
    // Finds the library that holds this code (dladdr) and derives the bundle path from it;
    // the settings root becomes the folder holding the bundle, when it is still empty.
    static void initBundlePath();
    // The bundle path for a library or executable path: the "<name>.vst3" folder when the
    // file sits in "<name>.vst3/Contents/<arch>/", else the file itself, so that the settings
    // root is the folder beside the bundle or beside the bare library.
    static CString bundlePathFromLibrary(const CString& libraryPath);
    // Sets the bundle path and, when it is empty, the settings root (start-up and tests).
    static void setBundlePath(const CString& bundlePath);
    // Replaces the settings root (tests and tools; start-up derives it from the bundle).
    static void setSettingsRoot(const CString& root);
    static const CString& getBundlePath();
    // The folder holding the bundle with a trailing '/'; empty when the bundle is unknown.
    static const CString& getSettingsRoot();

    // ---- Paths ---------------------------------------------------------------------------
    // UTF-8 with a terminating zero counted in the length; every '\' written as '/'.
    static CByteBuffer toSystemPath(const CString& path);
    // The working folder with a trailing '/'; empty when it cannot be read.
    static CString getCurrentFolder();
    // Absolute, without "/./" and "/../" steps.
    static CString normalizePath(const CString& path);
    // Tidies separators, leading blanks and drive colons in place.
    static void cleanPath(CString& path, bool trailingSlash);
    // Lower-cased text after the last '.', or empty.
    static CString getFileExt(const CString& fileName);

    // ---- Preference folders ----------------------------------------------------------------
    // user: $XDG_CONFIG_HOME (default "~/.config") followed by '/'; otherwise the first
    // system configuration folder of $XDG_CONFIG_DIRS (default "/etc/xdg") followed by '/'.
    // Empty when the folder cannot be found.
    static CString getPrefsFolder(bool user);
    static CString getUserPrefsFolder() { return getPrefsFolder(true); }
    static CString getLocalPrefsFolder() { return getPrefsFolder(false); }

    // ---- Files and folders ----------------------------------------------------------------
    // Both are true for the empty path.
    static bool fileExists(const CString& path);
    static bool folderExists(const CString& path);
    // Modification time in whole seconds since 1970; `time` is untouched on failure.
    static bool getFileTime(const CString& path, int64_t* time);
    // True when either file cannot be examined or a is older than b by whole seconds.
    static bool isFileOlder(const CString& a, const CString& b);
    // Creates every missing folder along the path; a folder that appears meanwhile counts
    // as created. False for the empty path or when a folder cannot be made.
    static bool createFolders(const CString& path);
    static bool deleteFile(const CString& path);
    static bool renameFile(const CString& oldPath, const CString& newPath);
    // Adds the files (and with addFolders the folders) below folder that pass the patterns.
    // Hidden entries are skipped. Entries added before a failure stay in the map.
    static CError* collectFiles(const CString& folder, bool recurse, bool addFolders, CFileMap& map,
                                const CStringArray& include, const CStringArray& exclude);
    // The name lower-cased against the patterns as given: an exclude match rejects; no
    // include pattern accepts everything, otherwise one must match.
    static bool matchFileName(const CString& name, const CStringArray& include, const CStringArray& exclude);
    // '*' and '?' matching from position `start` of name, case-sensitive, by code point.
    static bool matchWildcard(const CString& name, const CString& pattern, int start = 0);

    // Reads the next entry of a folder; `collectFiles` reads through it. Tests replace it to
    // give entries without a type (file systems that report DT_UNKNOWN); null restores readdir.
    using CReadDirProc = struct dirent* (*)(DIR* folder);
    static void setReadDirProc(CReadDirProc proc);

    // ---- Errors ----------------------------------------------------------------------------
    // The top-level report: every line to the log, then the record is freed. Null does nothing.
    static void reportError(CError* error);
    // Command-line tools: prints a record whose message is not empty to standard output,
    // then frees it.
    static void printErrorAndFree(CError* error);
    // The record's text (every line followed by a line feed), then the record is freed.
    static CString getErrorTextAndFree(CError* error);

    // ---- Other -----------------------------------------------------------------------------
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx": 32 hex digits into 16 bytes in text order.
    // The bytes are zeroed first; a malformed text gives false with the bytes read so far.
    static bool parseGUID(const CString& text, uint8_t guid[16]);
};

}  // namespace qel
