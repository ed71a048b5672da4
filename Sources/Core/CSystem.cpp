/*
 * Keeps the process-wide bundle path and settings root, and wraps the system calls for files,
 * folders and preference locations. Paths travel as CString with either slash; toSystemPath turns
 * them into zero-terminated UTF-8 with '/' for a system call, and fromSystem decodes text coming
 * back. At startup initBundlePath asks dladdr for the loaded library, bundlePathFromLibrary cuts
 * that down to the bundle, and setBundlePath stores it and derives the settings root. The stored
 * paths exist only between initProcess and releaseProcess and have no lock, so setting or
 * releasing them must not overlap with use in another thread.
 */
#include "Core/CSystem.h"

#include <dlfcn.h>
#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "Core/CError.h"

namespace qel {

namespace {

// The two strings are built by `initProcess` and destroyed by `releaseProcess`, never by
// static constructors or destructors: exit-time destruction would run after the pool is gone.
struct CPathState {
    alignas(CString) unsigned char bundle[sizeof(CString)];
    alignas(CString) unsigned char root[sizeof(CString)];
    // True exactly while both buffers hold constructed strings; the getters fall back to the
    // shared empty string otherwise.
    bool live;
};
// Constant initialisation makes `live` false before any static constructor runs, so a call from
// one of those finds a defined state.
constinit CPathState s_paths{};

// The string was made by placement new inside a byte array, so launder is needed to reach it
// legally. Call this and rootString only while `live` is true.
CString& bundleString() { return *std::launder(reinterpret_cast<CString*>(s_paths.bundle)); }
CString& rootString() { return *std::launder(reinterpret_cast<CString*>(s_paths.root)); }

// Null stands for the C library's readdir; collectFiles makes that substitution.
std::atomic<CSystem::CReadDirProc> s_readDir{nullptr};

bool isSeparator(uint32_t c) { return c == '/' || c == '\\'; }

// Text from the C library (environment, file names) as UTF-8.
CString fromSystem(const char* bytes)
{
    CString s;
    if (bytes) s.fromUTF8(bytes);
    return s;
}

// The folder without trailing separators, then exactly one '/'.
CString withTrailingSlash(CString folder)
{
    // Stopping at one character keeps the root: "///" ends as "/", while "/a//" is cut to "/a" and
    // gets one slash back. An empty folder becomes "/".
    int n = folder.length();
    while (n > 1 && isSeparator(folder.charAt(n - 1))) --n;
    folder.resize(n, true);
    if (n == 0 || !isSeparator(folder.charAt(n - 1))) folder.appendChar('/');
    return folder;
}

CString homeFolder()
{
    const char* home = getenv("HOME");
    // An empty HOME counts as unset, and the user database is asked instead.
    if (home && home[0]) return fromSystem(home);
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 with `found` null when the user has no entry, so both are tested.
    // pw_dir points into `buffer`, which is why the text is converted before returning.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir && found->pw_dir[0])
        return fromSystem(found->pw_dir);
    return CString();
}

// Matches the pattern from pi against the name from p (recursive only at '*').
bool matchFrom(const CString& name, int p, const CString& pattern, int pi)
{
    const int nameLength = name.length();
    const int patternLength = pattern.length();
    for (;;) {
        // The pattern is used up, so the name must be too. The test is >= because matchWildcard
        // may be given a start beyond the end of the name.
        if (pi >= patternLength) return p >= nameLength;
        const uint32_t c = pattern.charAt(pi);
        if (c == '*') {
            while (pi < patternLength && pattern.charAt(pi) == '*') ++pi;
            // A trailing '*' accepts whatever is left, including nothing.
            if (pi >= patternLength) return true;
            if (p >= nameLength) return false;
            const uint32_t next = pattern.charAt(pi);
            // Tries each place where the rest of the pattern could begin. For "abcb" against "*b",
            // the 'b' at 1 fails because "cb" is left over, and the 'b' at 3 succeeds. Comparing
            // the next character first saves a recursive call at hopeless positions.
            for (int i = p; i < nameLength; ++i) {
                if (next != '?' && name.charAt(i) != next) continue;
                if (matchFrom(name, i, pattern, pi)) return true;
            }
            return false;
        }
        if (p >= nameLength) return false;
        if (c != '?' && name.charAt(p) != c) return false;
        ++p;
        ++pi;
    }
}

int hexValue(uint32_t c)
{
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// The entry's type as readdir would give it. Some file systems report DT_UNKNOWN; lstat then
// supplies it, so the collection does not depend on the file system (a link stays a link).
unsigned entryType(const CString& path, const struct dirent* entry)
{
    if (entry->d_type != DT_UNKNOWN) return entry->d_type;
    struct stat st;
    const CByteBuffer system = CSystem::toSystemPath(path);
    // lstat rather than stat, since stat would follow a link and report its target. On failure the
    // entry stays DT_UNKNOWN, which is 0, so collectFiles passes over it.
    if (lstat(reinterpret_cast<const char*>(system.data()), &st) != 0) return DT_UNKNOWN;
    if (S_ISREG(st.st_mode)) return DT_REG;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    if (S_ISSOCK(st.st_mode)) return DT_SOCK;
    if (S_ISFIFO(st.st_mode)) return DT_FIFO;
    if (S_ISCHR(st.st_mode)) return DT_CHR;
    if (S_ISBLK(st.st_mode)) return DT_BLK;
    return DT_UNKNOWN;
}

// Anchor for dladdr: an address inside the library (or executable) that holds this code.
void bundleAnchor() {}

}  // namespace

// ---- Process-wide state ----------------------------------------------------------------------

CError* CSystem::initProcess()
{
    // A repeated call must not construct over live strings, which would lose their contents and
    // any pool blocks. The setters rely on this and call here every time.
    if (s_paths.live) return nullptr;
    new (s_paths.bundle) CString();
    new (s_paths.root) CString();
    s_paths.live = true;
    return nullptr;
}

void CSystem::releaseProcess()
{
    if (!s_paths.live) return;
    // Cleared first, so the getters stop handing out the strings before they are destroyed.
    // References obtained earlier become invalid here; a later initProcess starts again with empty
    // strings.
    s_paths.live = false;
    rootString().~CString();
    bundleString().~CString();
}

const CString& CSystem::getBundlePath() { return s_paths.live ? bundleString() : CString::empty(); }

const CString& CSystem::getSettingsRoot() { return s_paths.live ? rootString() : CString::empty(); }

void CSystem::setBundlePath(const CString& path)
{
    initProcess();
    bundleString() = path;
    // A root that is already set wins; only an empty one is derived, as the folder holding the
    // bundle. "/a/b.vst3" has its last slash at 2, so the first three characters, "/a/", are
    // taken.
    if (!rootString().isEmpty()) return;
    const int slash = path.findLast("/");
    if (slash >= 0) rootString() = CString::substring(path, 0, slash + 1);
}

void CSystem::setSettingsRoot(const CString& root)
{
    initProcess();
    rootString() = root;
}

CString CSystem::bundlePathFromLibrary(const CString& libraryPath)
{
    // ".../<name>.vst3/Contents/<arch>/<file>": three folders up is the bundle.
    int cut[3];
    // Walks back over three slashes. For "/p/X.vst3/Contents/a/X.so" the cuts are 20, 18 and 9, so
    // characters 10 to 17 are "Contents" and the first 9 are "/p/X.vst3".
    int end = libraryPath.length();
    for (int level = 0; level < 3; ++level) {
        int slash = end - 1;
        while (slash >= 0 && libraryPath.charAt(slash) != '/') --slash;
        // Too few folders, or nothing would remain before the slash: the library path itself
        // serves as the result.
        if (slash <= 0) return libraryPath;
        cut[level] = slash;
        end = slash;
    }
    const CString contents = CString::substring(libraryPath, cut[2] + 1, cut[1] - cut[2] - 1);
    const CString bundle = CString::substring(libraryPath, 0, cut[2]);
    const CString ext = getFileExt(bundle);
    // The extension was folded to lower case by getFileExt, but "Contents" must match exactly. The
    // last test demands a non-empty folder name between the two final slashes.
    if (contents == "Contents" && ext == "vst3" && cut[0] - cut[1] > 1) return bundle;
    return libraryPath;
}

void CSystem::initBundlePath()
{
    initProcess();
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&bundleAnchor), &info) || !info.dli_fname || !info.dli_fname[0]) return;
    CString library;
    // dladdr gives the name the library was loaded by, which may be relative or a link; realpath
    // makes it absolute and resolves links. Its result comes from malloc, so it goes back through
    // free and not to the pool. If it fails, the name is used as given.
    if (char* resolved = realpath(info.dli_fname, nullptr)) {
        library = fromSystem(resolved);
        free(resolved);
    } else {
        library = fromSystem(info.dli_fname);
    }
    setBundlePath(bundlePathFromLibrary(library));
}

// ---- Paths -----------------------------------------------------------------------------------

CByteBuffer CSystem::toSystemPath(const CString& path)
{
    CByteBuffer out;
    // Out of memory: the empty path, which names no file.
    if (!out.resize(path.length() * 4 + 1)) {
        out.resize(1);
        out.data()[0] = 0;
        return out;
    }
    uint8_t* d = out.data();
    int n = 0;
    for (int i = 0; i < path.length(); ++i) {
        uint32_t c = path.charAt(i);
        // A zero would end the path for the system anyway, so conversion stops there.
        if (c == 0) break;
        if (c < 0x80) {
            d[n++] = uint8_t(c == '\\' ? '/' : c);
        } else if (c < 0x800) {
            // Two-byte form: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            d[n++] = uint8_t(0xC0 | (c >> 6));
            d[n++] = uint8_t(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Surrogates have no UTF-8 form and are dropped, as are values above 0x10FFFF, which
            // match no branch.
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            d[n++] = uint8_t(0xE0 | (c >> 12));
            d[n++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            d[n++] = uint8_t(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            d[n++] = uint8_t(0xF0 | (c >> 18));
            d[n++] = uint8_t(0x80 | ((c >> 12) & 0x3F));
            d[n++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            d[n++] = uint8_t(0x80 | (c & 0x3F));
        }
    }
    d[n++] = 0;
    // Cuts the worst-case size to what was written; the length includes the terminator.
    out.resize(n);
    return out;
}

CString CSystem::getCurrentFolder()
{
    char buffer[1025];
    // getcwd fails when the path and its terminator do not fit the buffer; the result is then
    // empty.
    if (!getcwd(buffer, sizeof buffer)) return CString();
    CString folder = fromSystem(buffer);
    if (!folder.isEmpty() && folder.charAt(folder.length() - 1) != '/') folder.appendChar('/');
    return folder;
}

CString CSystem::normalizePath(const CString& path)
{
    if (path.isEmpty()) return CString();
    CString text;
    if (isSeparator(path.charAt(0))) {
        text = path;
    } else {
        // The current folder ends in '/', so the relative path can be appended directly.
        text = getCurrentFolder();
        text.append(path);
    }
    // Must come before the searches below, which look for '/' alone.
    text = CString::replaceChar(text, '\\', '/');
    // Removes "./" and keeps the slash before it: "/a/./b" has its match at 2, loses characters 3
    // and 4 and becomes "/a/b". Searching again from the start catches runs such as "/././".
    for (int c = text.find("/./"); c >= 0; c = text.find("/./")) text.replace(c + 1, 2, CString());
    // Each step shortens the text by at least three characters, so the walk ends even for
    // more ".." steps than there are folders (the surplus steps are dropped at the root).
    for (int c = text.find("/../"); c >= 0; c = text.find("/../")) {
        int slash = c - 1;
        while (slash >= 0 && text.charAt(slash) != '/') --slash;
        // Removes the folder together with the "../" after it. In "/a/b/../c" the match is at 4
        // and the slash before it at 2, so five characters from 3 go, leaving "/a/c". With no
        // folder before it, "/../c" becomes "/c".
        const int keep = slash >= 0 ? slash + 1 : c + 1;
        text.replace(keep, c + 4 - keep, CString());
    }
    return text;
}

void CSystem::cleanPath(CString& path, bool trailingSlash)
{
    const int length = path.length();
    // The path is compacted in place. `written` never passes `i`, so no character is overwritten
    // before it has been read.
    int written = 0;
    int colon = -1;
    bool separatorSeen = false;
    for (int i = 0; i < length; ++i) {
        const uint32_t c = path.charAt(i);
        // Spaces are dropped only up to the first separator; later ones belong to folder and file
        // names and stay.
        if (c == ' ' && !separatorSeen) continue;
        if (isSeparator(c)) {
            // Looks at the last character kept, not the last one read, so a run of mixed slashes
            // collapses into one '/'.
            if (written > 0 && path.charAt(written - 1) == '/') continue;
            path.setCharAt(written++, '/');
            separatorSeen = true;
            continue;
        }
        if (c == ':') colon = written;
        path.setCharAt(written++, c);
    }
    path.resize(written, true);
    if (written == 0) {
        path = "/";
    } else if (colon >= 0) {
        // A slash is forced after the last colon: "C:" becomes "C:/" and "C:a" becomes "C:/a".
        // Without a colon the path is made to start with '/', so "a" becomes "/a".
        if (colon == written - 1)
            path.appendChar('/');
        else if (path.charAt(colon + 1) != '/')
            path.replaceCStr(colon + 1, 0, "/");
    } else if (path.charAt(0) != '/') {
        path.replaceCStr(0, 0, "/");
    }
    if (trailingSlash && path.charAt(path.length() - 1) != '/') path.appendChar('/');
}

CString CSystem::getFileExt(const CString& fileName)
{
    int dot = fileName.length() - 1;
    while (dot >= 0 && fileName.charAt(dot) != '.') --dot;
    // No dot gives the empty string, and so does a dot at the very end. The extension comes back
    // without its dot and in lower case.
    if (dot < 0) return CString();
    return CString::toLower(CString::substring(fileName, dot + 1));
}

// ---- Preference folders --------------------------------------------------------------------

CString CSystem::getPrefsFolder(bool user)
{
    if (user) {
        // The base-directory rules ignore a relative XDG_CONFIG_HOME.
        const char* config = getenv("XDG_CONFIG_HOME");
        if (config && config[0] == '/') return withTrailingSlash(fromSystem(config));
        CString home = homeFolder();
        if (home.isEmpty()) return CString();
        home = withTrailingSlash(home);
        home.appendCStr(".config/");
        return home;
    }
    if (const char* dirs = getenv("XDG_CONFIG_DIRS")) {
        CStringArray parts;
        // Empty parts are skipped, so charAt(0) below always has a character to read. The first
        // absolute folder is used, and relative ones are passed over.
        fromSystem(dirs).split(':', parts, true, true);
        for (int i = 0; i < parts.count(); ++i)
            if (parts[i].charAt(0) == '/') return withTrailingSlash(parts[i]);
    }
    return CString("/etc/xdg/");
}

// ---- Files and folders ------------------------------------------------------------------------

bool CSystem::fileExists(const CString& path)
{
    // An empty path counts as existing without asking the system; folderExists follows the same
    // rule. F_OK asks for existence alone, so a folder passes as well.
    if (path.isEmpty()) return true;
    const CByteBuffer system = toSystemPath(path);
    return access(reinterpret_cast<const char*>(system.data()), F_OK) == 0;
}

bool CSystem::folderExists(const CString& path)
{
    if (path.isEmpty()) return true;
    const CByteBuffer system = toSystemPath(path);
    // Opening is the test, so a folder the process may not read counts as absent.
    DIR* folder = opendir(reinterpret_cast<const char*>(system.data()));
    if (!folder) return false;
    closedir(folder);
    return true;
}

bool CSystem::getFileTime(const CString& path, int64_t* time)
{
    struct stat st;
    const CByteBuffer system = toSystemPath(path);
    // stat follows links, so the time is the target's. On failure `*time` is left untouched.
    if (stat(reinterpret_cast<const char*>(system.data()), &st) != 0) return false;
    *time = int64_t(st.st_mtime);
    return true;
}

bool CSystem::isFileOlder(const CString& a, const CString& b)
{
    int64_t ta = 0, tb = 0;
    // If either time cannot be read, the answer is true; equal times give false. The resolution is
    // whole seconds.
    if (!getFileTime(a, &ta)) return true;
    if (!getFileTime(b, &tb)) return true;
    return ta < tb;
}

bool CSystem::createFolders(const CString& path)
{
    const int length = path.length();
    if (length == 0) return false;
    // Holds the path built so far, and each pass adds one folder: "/x/y" goes through "/", "/x",
    // "/x/" and "/x/y". On failure the folders already created remain.
    CString a;
    int i = 0;
    while (i < length) {
        int end = i;
        while (end < length && !isSeparator(path.charAt(end))) ++end;
        // A leading or doubled separator has no name to create and is just copied.
        if (end == i) {
            a.appendChar('/');
            ++i;
            continue;
        }
        a.appendRange(path, i, end - i);
        bool drive = false;
        // A drive such as "C:" gets its slash before the existence test, and the flag prevents a
        // second one afterwards.
        if (a.charAt(a.length() - 1) == ':') {
            a.appendChar('/');
            drive = true;
        }
        if (!folderExists(a)) {
            const CByteBuffer system = toSystemPath(a);
            // Another process (or instance) may create the folder between the test and
            // mkdir; that is success as long as a folder is what now stands there.
            if (mkdir(reinterpret_cast<const char*>(system.data()), 0755) != 0 && !(errno == EEXIST && folderExists(a)))
                return false;
        }
        if (!drive) a.appendChar('/');
        i = end + 1;
    }
    return true;
}

bool CSystem::deleteFile(const CString& path)
{
    const CByteBuffer system = toSystemPath(path);
    // remove also deletes a folder, provided it is empty.
    return remove(reinterpret_cast<const char*>(system.data())) == 0;
}

bool CSystem::renameFile(const CString& oldPath, const CString& newPath)
{
    const CByteBuffer from = toSystemPath(oldPath);
    const CByteBuffer to = toSystemPath(newPath);
    // An existing file at the new path is replaced; a move to another file system fails.
    return rename(reinterpret_cast<const char*>(from.data()), reinterpret_cast<const char*>(to.data())) == 0;
}

void CSystem::setReadDirProc(CReadDirProc proc) { s_readDir.store(proc, std::memory_order_release); }

CError* CSystem::collectFiles(const CString& folder, bool recurse, bool addFolders, CFileMap& map,
                              const CStringArray& include, const CStringArray& exclude)
{
    // Entries are keyed by folder plus name, so repeated listings of the same folder do not add
    // duplicates. If an error is returned, entries gathered before it stay in the map.
    CString f = folder.isEmpty() ? CString("./") : folder;
    if (!isSeparator(f.charAt(f.length() - 1))) f.appendChar('/');
    const CByteBuffer system = toSystemPath(f);
    DIR* dir = opendir(reinterpret_cast<const char*>(system.data()));
    if (!dir) return QEL_ERROR(nullptr, CString(), "@qelstr_CSystem_collectFiles_FolderError Folder '%1' cannot be opened", f);

    CReadDirProc readEntry = s_readDir.load(std::memory_order_acquire);
    if (!readEntry) readEntry = &readdir;
    while (struct dirent* entry = readEntry(dir)) {
        const CString name = fromSystem(entry->d_name);
        // Skipping names that begin with a dot hides dot files and also "." and "..", which would
        // otherwise make the recursion endless.
        if (name.isEmpty() || name.charAt(0) == '.') continue;
        CString path = f;
        path.append(name);
        const unsigned type = entryType(path, entry);
        // The bit for 8 is set in DT_REG (8), DT_LNK (10) and DT_SOCK (12). A link to a folder is
        // therefore listed like a file and not entered, so link loops cannot trap the walk.
        if (type & 8) {
            if (matchFileName(name, include, exclude)) {
                auto* node = map.findOrInsert(path);
                if (!node) {
                    closedir(dir);
                    return QEL_ERROR(nullptr, CString(), "@qelstr_CSystem_collectFiles_NoMemory Out of memory listing '%1'.", f);
                }
                node->value.name = name;
            }
        } else if ((type & 4) && recurse) {
            // The include and exclude patterns are not applied to folders.
            if (addFolders) {
                auto* node = map.findOrInsert(path);
                if (!node) {
                    closedir(dir);
                    return QEL_ERROR(nullptr, CString(), "@qelstr_CSystem_collectFiles_NoMemory Out of memory listing '%1'.", f);
                }
                node->value.name = name;
                node->value.isFolder = true;
            }
            path.appendChar('/');
            // This folder stays open during the recursion, so each level of depth holds one
            // descriptor. An error below ends the whole walk, and every level closes its own
            // folder on the way out.
            if (CError* e = collectFiles(path, true, addFolders, map, include, exclude)) {
                closedir(dir);
                return QEL_PASS(e, CString());
            }
        }
    }
    closedir(dir);
    return nullptr;
}

bool CSystem::matchFileName(const CString& name, const CStringArray& include, const CStringArray& exclude)
{
    // Only the name is folded, so patterns must be given in lower case: "A.WAV" matches "*.wav".
    // An exclude match beats any include match, and an empty include list accepts every name that
    // is left.
    const CString lower = CString::toLower(name);
    for (int i = 0; i < exclude.count(); ++i)
        if (matchWildcard(lower, exclude[i], 0)) return false;
    if (include.isEmpty()) return true;
    for (int i = 0; i < include.count(); ++i)
        if (matchWildcard(lower, include[i], 0)) return true;
    return false;
}

bool CSystem::matchWildcard(const CString& name, const CString& pattern, int start)
{
    return matchFrom(name, start < 0 ? 0 : start, pattern, 0);
}

// ---- Errors ------------------------------------------------------------------------------------

void CSystem::reportError(CError* error)
{
    if (error) CError::report(error);
}

void CSystem::printErrorAndFree(CError* error)
{
    if (!error) return;
    // An error without text in its first line is freed silently, except the out-of-memory error,
    // which is printed regardless.
    if ((error->lines().count() > 0 && !error->lines()[0].isEmpty()) || error == CError::outOfMemory())
        CError::printToStdout(error);
    CError::release(error);
}

CString CSystem::getErrorTextAndFree(CError* error)
{
    if (!error) return CString();
    // The text is taken before the release, since the error may not be used afterwards.
    CString text = CError::getText(error);
    CError::release(error);
    return text;
}

// ---- Other ---------------------------------------------------------------------------------------

bool CSystem::parseGUID(const CString& text, uint8_t guid[16])
{
    // The digits are or-ed in below, so the bytes must start at zero. Text that is too short
    // leaves all zeros; a bad digit leaves the bytes read before it.
    for (int k = 0; k < 16; ++k) guid[k] = 0;
    if (text.length() < 36) return false;
    int k = 0;
    for (int pos = 0; pos < 36; ++pos) {
        // The four dash positions are skipped without looking at the character there, and text
        // after the 36th character is ignored.
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23) continue;
        const int v = hexValue(text.charAt(pos));
        if (v < 0) return false;
        // An even `k` is the high half of a byte: "3F" gives 0x30, then 0x3F. Bytes are stored in
        // the order of the text, with no swapping within groups.
        guid[k / 2] |= uint8_t((k & 1) ? v : v << 4);
        ++k;
    }
    return true;
}

}  // namespace qel
