// System services: bundle path, preference folders, folder creation, file collection, path
// texts, wildcards, GUID texts and the top-level error report.
#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CObjectTestSupport.h"
#include "Core/CError.h"
#include "Core/CSystem.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::utf8;

namespace {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed with everything in it.
class CTempFolder {
public:
    CTempFolder()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string. The
        // name it makes is unique, so parallel test runs do not meet.
        std::string templ = (fs::temp_directory_path() / "qel-system-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~CTempFolder()
    {
        // The error_code overload keeps remove_all from throwing, because an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Returns a temporary string. A c_str() taken from it stays valid only to the end of the full
    // expression, which is enough for the direct calls in these tests.
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
    // Writes one byte, and the temporary stream closes the file at the end of the statement. The
    // parent folder must already exist, since ofstream creates none.
    void touch(const std::string& rel) const { std::ofstream(path + "/" + rel) << "x"; }
    std::string path;
};

// Sets or clears an environment variable for the life of the scope.
class CEnvVar {
public:
    CEnvVar(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before the variable changes, because setenv or unsetenv may
        // invalidate the pointer getenv returned. The comma puts both assignments under the one
        // condition.
        if (const char* old = getenv(name)) m_old = old, m_had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Guards for the same name may be stacked in one scope. They are destroyed in reverse order,
    // so each puts back what the one before it had set, and the first restores the original.
    ~CEnvVar()
    {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    // Tells a variable that was unset from one that was set to an empty text; m_old is empty in
    // both cases.
    bool m_had = false;
};

// Runs collectFiles and returns full path to isFolder in an ordered map, so tests can compare
// whole results whatever order the folder is read in. Without an error argument a returned error
// fails the test; with one, its text goes to the caller instead.
std::map<std::string, bool> collect(const CString& folder, bool recurse, bool addFolders,
                                    std::vector<const char*> include = {}, std::vector<const char*> exclude = {},
                                    std::string* error = nullptr)
{
    CStringArray inc, exc;
    for (const char* p : include) inc.addCStr(p);
    for (const char* p : exclude) exc.addCStr(p);
    CFileMap map;
    CError* e = CSystem::collectFiles(folder, recurse, addFolders, map, inc, exc);
    if (error) *error = qeltest::errorText(e);
    else
        EXPECT_EQ(e, nullptr) << qeltest::errorText(e);
    std::map<std::string, bool> out;
    for (auto& node : map) {
        // The entry's name is the last part of its key.
        const std::string key = utf8(node.key);
        // When a key has no '/', find_last_of gives npos, and adding 1 wraps to 0, so the whole
        // key is compared.
        EXPECT_EQ(key.substr(key.find_last_of('/') + 1), utf8(node.value.name));
        out[key] = node.value.isFolder;
    }
    return out;
}

}  // namespace

TEST(CSystem, BundlePathFromLibraryPaths)
{
    // The bundle is three levels above the library if that folder ends in .vst3, in either case,
    // and the next level is Contents. The root is the bundle path up to and including its last
    // '/', so a bare "VIRN.so" gives an empty root.
    struct Case {
        const char* library;
        const char* bundle;
        const char* root;
    } cases[] = {
        {"/usr/lib/vst3/VIRN.vst3/Contents/x86_64-linux/VIRN.so", "/usr/lib/vst3/VIRN.vst3", "/usr/lib/vst3/"},
        {"/home/u/.vst3/VIRN.vst3/Contents/aarch64-linux/VIRN.so", "/home/u/.vst3/VIRN.vst3", "/home/u/.vst3/"},
        {"/a/Other.VST3/Contents/x86_64-linux/x.so", "/a/Other.VST3", "/a/"},
        // Outside a bundle the library itself stands for it: settings beside the library.
        {"/opt/virn/libVIRN.so", "/opt/virn/libVIRN.so", "/opt/virn/"},
        {"/opt/virn/Contents/x86_64-linux/VIRN.so", "/opt/virn/Contents/x86_64-linux/VIRN.so", "/opt/virn/Contents/x86_64-linux/"},
        {"/b/VIRN.vst3/Resources/x86_64-linux/VIRN.so", "/b/VIRN.vst3/Resources/x86_64-linux/VIRN.so", "/b/VIRN.vst3/Resources/x86_64-linux/"},
        {"/VIRN.vst3/Contents/x86_64-linux/VIRN.so", "/VIRN.vst3", "/"},
        {"/tests/qel_core_tests", "/tests/qel_core_tests", "/tests/"},
        {"VIRN.so", "VIRN.so", ""},
    };
    for (const Case& c : cases) {
        const CString bundle = CSystem::bundlePathFromLibrary(c.library);
        EXPECT_EQ(utf8(bundle), c.bundle) << c.library;
        // setBundlePath derives a settings root only while none is set. Without this reset each
        // case after the first would still see the first case's root.
        CSystem::setSettingsRoot("");
        CSystem::setBundlePath(bundle);
        EXPECT_EQ(utf8(CSystem::getSettingsRoot()), c.root) << c.library;
    }
    // A settings root already set stays.
    CSystem::setSettingsRoot("/kept/");
    CSystem::setBundlePath("/x/VIRN.vst3");
    EXPECT_EQ(utf8(CSystem::getSettingsRoot()), "/kept/");
    // The root is static state shared by the whole process, so it is cleared for the tests that
    // follow.
    CSystem::setSettingsRoot("");
}

TEST(CSystem, InitBundlePathFindsThisProgram)
{
    // Linked statically, the code lives in the test program: its folder is the settings root.
    char exe[PATH_MAX];
    // readlink does not terminate its result, so one byte is held back for the zero written below.
    // The length check must come first: a failure returns -1, which would index before the array.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    CSystem::setSettingsRoot("");
    CSystem::initBundlePath();
    EXPECT_EQ(utf8(CSystem::getBundlePath()), exe);
    // parent_path drops the trailing separator, but a settings root carries one.
    const std::string folder = fs::path(exe).parent_path().string() + "/";
    EXPECT_EQ(utf8(CSystem::getSettingsRoot()), folder);
    CSystem::setSettingsRoot("");
}

TEST(CSystem, PreferenceFolders)
{
    {
        // Trailing slashes are reduced to exactly one.
        CEnvVar config("XDG_CONFIG_HOME", "/tmp/cfg-home//");
        EXPECT_EQ(utf8(CSystem::getUserPrefsFolder()), "/tmp/cfg-home/");
    }
    {
        CEnvVar config("XDG_CONFIG_HOME", nullptr);
        CEnvVar home("HOME", "/home/someone");
        EXPECT_EQ(utf8(CSystem::getUserPrefsFolder()), "/home/someone/.config/");
    }
    {
        // A relative or empty value is not a configuration folder.
        CEnvVar config("XDG_CONFIG_HOME", "relative/cfg");
        // The slash already at the end of HOME must not be doubled when ".config/" is appended.
        CEnvVar home("HOME", "/home/someone/");
        EXPECT_EQ(utf8(CSystem::getUserPrefsFolder()), "/home/someone/.config/");
        // A second guard on the same variable, stacked on the relative value; HOME still comes
        // from the guard above.
        CEnvVar empty("XDG_CONFIG_HOME", "");
        EXPECT_EQ(utf8(CSystem::getUserPrefsFolder()), "/home/someone/.config/");
    }
    {
        // Without HOME the account's home folder serves.
        CEnvVar config("XDG_CONFIG_HOME", nullptr);
        CEnvVar home("HOME", nullptr);
        // The account's home differs between machines, so only the leading '/' and the last nine
        // characters, the length of "/.config/", are checked.
        const std::string prefs = utf8(CSystem::getUserPrefsFolder());
        ASSERT_FALSE(prefs.empty());
        EXPECT_EQ(prefs.front(), '/');
        EXPECT_EQ(prefs.substr(prefs.size() - 9), "/.config/");
    }
    {
        // The value is a colon-separated list. The relative "rel" is skipped and the first
        // absolute entry is used, so "/etc/xdg" is not reached.
        CEnvVar dirs("XDG_CONFIG_DIRS", "rel:/etc/site-xdg:/etc/xdg");
        EXPECT_EQ(utf8(CSystem::getLocalPrefsFolder()), "/etc/site-xdg/");
        CEnvVar none("XDG_CONFIG_DIRS", nullptr);
        EXPECT_EQ(utf8(CSystem::getLocalPrefsFolder()), "/etc/xdg/");
    }
}

TEST(CSystem, CreateFolders)
{
    CTempFolder tmp;
    EXPECT_FALSE(CSystem::createFolders(""));
    EXPECT_TRUE(CSystem::createFolders((tmp / "a/b/c").c_str()));
    EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
    EXPECT_TRUE(CSystem::createFolders((tmp / "a/b/c/").c_str())) << "existing folders";
    EXPECT_TRUE(CSystem::createFolders((tmp / "x//y\\z").c_str())) << "doubled and backslash separators";
    EXPECT_TRUE(fs::is_directory(tmp / "x/y/z"));

    // A file in the way: mkdir fails, and an existing file is no folder even though mkdir
    // says EEXIST.
    tmp.touch("file");
    EXPECT_FALSE(CSystem::createFolders((tmp / "file/sub").c_str()));
    EXPECT_FALSE(CSystem::createFolders((tmp / "file").c_str()));
    EXPECT_FALSE(fs::exists(tmp / "file/sub"));
    // Folders made before the failure stay (a name longer than the system allows fails).
    EXPECT_FALSE(CSystem::createFolders((tmp / ("keep1/keep2/" + std::string(300, 'n') + "/x")).c_str()));
    EXPECT_TRUE(fs::is_directory(tmp / "keep1/keep2"));
}

TEST(CSystem, CreateFoldersRaceCountsAFolderMadeMeanwhileAsCreated)
{
    // Several instances create the same settings folders at once: between one's test and its
    // mkdir another makes the folder. Every caller must see success.
    CTempFolder tmp;
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = tmp / ("r" + std::to_string(round) + "/a/b/c/d/e/f");
        // A start gate: each thread counts itself in and spins until all eight have arrived, so
        // their calls overlap as closely as possible. Each round uses a new path, since an
        // existing one would leave nothing to race for.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                // Failures are only counted here and checked once after the 40 rounds of 8 calls.
                if (!CSystem::createFolders(path.c_str())) ++failures;
            });
        }
        // The threads hold references to path and ready, so they must finish before the round's
        // locals go. It must also precede the ASSERT below, as returning with joinable threads
        // would terminate the program.
        for (auto& t : threads) t.join();
        ASSERT_TRUE(fs::is_directory(path));
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(CSystem, FileTests)
{
    CTempFolder tmp;
    // An empty path counts as existing for both tests, unlike createFolders, which refuses it.
    EXPECT_TRUE(CSystem::fileExists(""));
    EXPECT_TRUE(CSystem::folderExists(""));
    tmp.touch("f");
    EXPECT_TRUE(CSystem::fileExists((tmp / "f").c_str()));
    EXPECT_FALSE(CSystem::folderExists((tmp / "f").c_str()));
    EXPECT_TRUE(CSystem::folderExists(tmp.path.c_str()));
    EXPECT_FALSE(CSystem::fileExists((tmp / "none").c_str()));

    // An arbitrary start value, which shows that a failed call leaves the output untouched.
    int64_t t = -7;
    EXPECT_FALSE(CSystem::getFileTime((tmp / "none").c_str(), &t));
    EXPECT_EQ(t, -7);
    ASSERT_TRUE(CSystem::getFileTime((tmp / "f").c_str(), &t));
    tmp.touch("g");
    // File times are compared in whole seconds, so two files made in quick succession could look
    // equally old. Setting g ten seconds back makes the order certain.
    struct timeval times[2] = {{t - 10, 0}, {t - 10, 0}};
    ASSERT_EQ(utimes((tmp / "g").c_str(), times), 0);
    EXPECT_TRUE(CSystem::isFileOlder((tmp / "g").c_str(), (tmp / "f").c_str()));
    EXPECT_FALSE(CSystem::isFileOlder((tmp / "f").c_str(), (tmp / "g").c_str()));
    EXPECT_FALSE(CSystem::isFileOlder((tmp / "f").c_str(), (tmp / "f").c_str())) << "same second";
    // If either file is missing the answer is true, whichever side it is on.
    EXPECT_TRUE(CSystem::isFileOlder((tmp / "f").c_str(), (tmp / "none").c_str()));
    EXPECT_TRUE(CSystem::isFileOlder((tmp / "none").c_str(), (tmp / "f").c_str()));

    EXPECT_TRUE(CSystem::renameFile((tmp / "g").c_str(), (tmp / "h").c_str()));
    EXPECT_TRUE(fs::exists(tmp / "h"));
    EXPECT_TRUE(CSystem::deleteFile((tmp / "h").c_str()));
    EXPECT_FALSE(CSystem::deleteFile((tmp / "h").c_str()));
}

// Builds a small tree with mixed-case names, two nested folders and hidden entries for the
// collecting tests.
class CCollectFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(tmp / "sub/deeper");
        for (const char* f : {"a.txt", "B.TXT", "c.dat", ".hidden.txt", "sub/d.txt", "sub/e.dat", "sub/deeper/f.txt"})
            tmp.touch(f);
        fs::create_directories(tmp / ".hiddenfolder");
        tmp.touch(".hiddenfolder/g.txt");
        // Result keys begin with the folder and one '/', whether or not the caller passed a
        // trailing slash. Tests therefore pass both tmp.path and root but expect keys built on
        // root.
        root = tmp.path + "/";
    }
    // Runs after a failed assertion too, so a replaced directory reader does not carry over into
    // the next test.
    void TearDown() override { CSystem::setReadDirProc(nullptr); }

    CTempFolder tmp;
    std::string root;
};

TEST_F(CCollectFiles, PatternsRecursionAndFolders)
{
    using M = std::map<std::string, bool>;
    EXPECT_EQ(collect(tmp.path.c_str(), false, true), (M{{root + "B.TXT", false}, {root + "a.txt", false}, {root + "c.dat", false}}))
        << "without recurse folders are neither entered nor added; hidden entries never";
    EXPECT_EQ(collect(root.c_str(), true, false, {"*.txt"}),
              (M{{root + "B.TXT", false}, {root + "a.txt", false}, {root + "sub/d.txt", false}, {root + "sub/deeper/f.txt", false}}));
    // Patterns apply to the entry's name, not its path: "f*" removes sub/deeper/f.txt but leaves
    // the rest of that branch.
    EXPECT_EQ(collect(root.c_str(), true, true, {"*.txt"}, {"f*"}),
              (M{{root + "B.TXT", false},
                 {root + "a.txt", false},
                 {root + "sub", true},
                 {root + "sub/d.txt", false},
                 {root + "sub/deeper", true}}))
        << "folders are added whatever the patterns";
    // Patterns with capitals never match a letter: names are lower-cased, patterns are not.
    EXPECT_TRUE(collect(root.c_str(), false, false, {"*.TXT"}).empty());

    std::string error;
    EXPECT_TRUE(collect((tmp / "missing").c_str(), false, false, {}, {}, &error).empty());
    // The message shows the folder with the trailing slash that was added to it.
    EXPECT_EQ(error, "Folder '" + tmp.path + "/missing/' cannot be opened");
}

TEST_F(CCollectFiles, EmptyFolderListsTheWorkingFolder)
{
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    // The working folder belongs to the whole process, so the result is stored and the old folder
    // restored before anything is compared.
    const auto found = collect("", false, false, {"*.dat"});
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(found, (std::map<std::string, bool>{{"./c.dat", false}}));
}

TEST_F(CCollectFiles, EntriesWithoutTypeAreClassifiedByStat)
{
    const auto expected = collect(root.c_str(), true, true, {"*.txt", "*.dat"});
    // Six visible files plus the folders sub and sub/deeper. A fixed count keeps the later
    // comparison from passing on two empty maps.
    ASSERT_EQ(expected.size(), 8u);
    // Static, because only a lambda without captures converts to a plain function pointer. The
    // separate assignment below resets it when the test is repeated in one process.
    static std::atomic<int> unknown{0};
    unknown = 0;
    CSystem::setReadDirProc([](DIR* dir) -> struct dirent* {
        struct dirent* entry = readdir(dir);
        if (entry) {
            // Some file systems report no entry type. Erasing it here forces the stat path on any
            // machine.
            entry->d_type = DT_UNKNOWN;
            ++unknown;
        }
        return entry;
    });
    EXPECT_EQ(collect(root.c_str(), true, true, {"*.txt", "*.dat"}), expected);
    // The reader also hands out ".", ".." and hidden entries, so it is called for more than the
    // eight results. This proves the replacement was really used.
    EXPECT_GT(unknown.load(), 8);
    // A link counts as a file, as readdir's own type says; it is never followed into a folder.
    fs::create_directory_symlink(tmp / "sub", tmp / "link");
    // The replaced reader is still installed, so the link too arrives without a type.
    const auto withLink = collect(root.c_str(), true, true, {"link"});
    EXPECT_EQ(withLink.count(root + "link"), 1u);
    EXPECT_EQ(withLink.count(root + "link/d.txt"), 0u);
}

TEST(CSystem, WildcardsAndFileNames)
{
    // '*' takes any number of characters, including none, while '?' takes exactly one, so "ac"
    // fails "a?c". The pattern must cover the whole name. For "a.b.txt" against "*.txt" the star
    // has to move past the first dot after ".b" fails to match ".t".
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"", "*", true},          {"", "?", false},         {"ab", "a**b", true},      {"axxb", "a**b", true},
        {".txt", "*.txt", true},  {"a.b.txt", "*.txt", true}, {"a.txt.bak", "*.txt", false}, {"a", "A*", false},
        {"abc", "a?c", true},     {"ac", "a?c", false},     {"abc", "*?", true},       {"abc", "*?c", true},
        {"abcd", "a*c", false},   {"", "", true},           {"a", "", false},          {"x", "x*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSystem::matchWildcard(c.name, c.pattern), c.match) << "'" << c.name << "' ~ '" << c.pattern << "'";
    EXPECT_TRUE(CSystem::matchWildcard("xxabc", "abc", 2)) << "from a start position";

    CString wide;
    // These two bytes are the single character U+0100, which does not fit in one byte and makes
    // the string wide. The '?' must take it as one character.
    wide.fromUTF8("\xc4\x80-file.txt");
    ASSERT_TRUE(wide.isWide());
    EXPECT_TRUE(CSystem::matchWildcard(wide, "?-*.txt"));

    CStringArray none, txt, exc;
    txt.addCStr("*.txt");
    exc.addCStr("read*");
    EXPECT_TRUE(CSystem::matchFileName("anything", none, none));
    // matchFileName lower-cases the name first, while matchWildcard compares letters exactly, as
    // "a" against "A*" shows. An empty include list accepts any name.
    EXPECT_TRUE(CSystem::matchFileName("READ.TXT", txt, none));
    EXPECT_FALSE(CSystem::matchFileName("READ.TXT", txt, exc)) << "exclude wins";
    EXPECT_FALSE(CSystem::matchFileName("a.dat", txt, none));
}

TEST(CSystem, PathTexts)
{
    // Backslashes become '/', runs of separators shrink to one, and a leading '/' is added unless
    // the text starts with a drive such as "C:". In " ab c/d e" the blanks before the first
    // separator go and the later one stays.
    struct Clean {
        const char* in;
        bool slash;
        const char* out;
    } cleans[] = {
        {" ab c/d e", false, "/abc/d e"}, {"C:dir\\file", false, "C:/dir/file"}, {"a//b", false, "/a/b"},
        {"", false, "/"},                 {"a", true, "/a/"},                    {"C:", false, "C:/"},
        {"C:/x", false, "C:/x"},          {"/a/b/", true, "/a/b/"},              {"\\\\srv\\x", false, "/srv/x"},
    };
    for (const Clean& c : cleans) {
        // cleanPath edits its argument in place, so each case needs its own string.
        CString s(c.in);
        CSystem::cleanPath(s, c.slash);
        EXPECT_EQ(utf8(s), c.out) << "'" << c.in << "'";
    }

    const std::string cwd = utf8(CSystem::getCurrentFolder());
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd.back(), '/');
    // A relative path is put below the working folder, but an empty one stays empty. Each ".."
    // removes the part before it: "/a/b/c/../../d" loses c, then b, giving "/a/d". At the root
    // there is nothing to remove and ".." is dropped.
    struct Norm {
        const char* in;
        std::string out;
    } norms[] = {
        {"/a/./b", "/a/b"},        {"/a/b/../c", "/a/c"}, {"\\a\\b", "/a/b"},   {"x", cwd + "x"},
        {"/a/b/c/../../d", "/a/d"}, {"/../../a", "/a"},    {"/a/././b", "/a/b"}, {"", ""},
    };
    for (const Norm& n : norms) EXPECT_EQ(utf8(CSystem::normalizePath(n.in)), n.out) << "'" << n.in << "'";

    EXPECT_EQ(utf8(CSystem::getFileExt("Bank.CBF")), "cbf");
    EXPECT_EQ(utf8(CSystem::getFileExt("noext")), "");
    EXPECT_EQ(utf8(CSystem::getFileExt("name.")), "");
    EXPECT_EQ(utf8(CSystem::getFileExt("dir.d/file")), "d/file") << "the search does not stop at '/'";

    const CByteBuffer sys = CSystem::toSystemPath("a\\b");
    // The terminating zero is part of the buffer's contents, so the expected bytes include it.
    EXPECT_EQ(qeltest::bytesOf(sys), (std::vector<uint8_t>{'a', '/', 'b', 0}));
    CString mixed;
    mixed.appendCodePoint(0xE9);
    mixed.appendCodePoint(0xD800);  // a lone surrogate is left out
    mixed.appendCodePoint(0x1F600);
    EXPECT_EQ(qeltest::bytesOf(CSystem::toSystemPath(mixed)),
              (std::vector<uint8_t>{0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0}));
}

TEST(CSystem, ParseGUID)
{
    uint8_t g[16];
    ASSERT_TRUE(CSystem::parseGUID("00112233-4455-6677-8899-AaBbCcDdEeFf", g));
    // Byte k is written with the digit k twice, so it equals k times 0x11. The bytes follow the
    // order of the text; the first three groups are not swapped as in the Windows memory layout.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(g[k], uint8_t(k * 0x11)) << k;

    // The separators are not examined; characters after the 36th are ignored.
    ASSERT_TRUE(CSystem::parseGUID("01234567x89abxcdefx0123x456789abcdefTRAILING", g));
    EXPECT_EQ(g[0], 0x01);
    EXPECT_EQ(g[4], 0x89);
    EXPECT_EQ(g[15], 0xEF);

    // A non-zero fill shows that the output is cleared even when the text is rejected for its
    // length.
    std::memset(g, 0xAA, sizeof g);
    EXPECT_FALSE(CSystem::parseGUID("00112233-4455-6677-8899-AABBCCDDEEF", g)) << "35 characters";
    for (uint8_t b : g) EXPECT_EQ(b, 0);

    // The bad digit is the second one of byte 3. The first, 3, is already stored in the upper
    // half, giving 0x30, and the later bytes keep the zeros from the initial clearing.
    EXPECT_FALSE(CSystem::parseGUID("0011223g-4455-6677-8899-AABBCCDDEEFF", g));
    EXPECT_EQ(g[2], 0x22);
    EXPECT_EQ(g[3], 0x30) << "the digits read so far stay";
    EXPECT_EQ(g[4], 0x00);
}

TEST(CSystem, ErrorReports)
{
    qeltest::CCaptureConsole log;
    CSystem::reportError(nullptr);
    CSystem::reportError(QEL_ERROR(nullptr, CString("a.b"), "@qelstr_Test_report_Tag Failed %1.", CString("x")));
    // Both lines come from the second call: the message, then its source position and object path.
    // The null error adds none.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Failed x.");
    EXPECT_EQ(log.lines[1].find("Tests/Core/CSystemTest( "), 0u) << log.lines[1];
    EXPECT_NE(log.lines[1].find(" ) // a.b"), std::string::npos);

    EXPECT_EQ(utf8(CSystem::getErrorTextAndFree(nullptr)), "");
    const std::string text = utf8(CSystem::getErrorTextAndFree(QEL_ERROR(nullptr, CString(), "@qelstr_Test_text_Tag Text.")));
    EXPECT_EQ(text.substr(0, 6), "Text.\n");
    // One newline ends the message and one ends the line after it.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);

    testing::internal::CaptureStdout();
    CSystem::printErrorAndFree(QEL_PASS(nullptr, CString()));  // empty message: nothing printed
    CSystem::printErrorAndFree(QEL_ERROR(nullptr, CString(), "@qelstr_Test_print_Tag Printed."));
    const std::string out = testing::internal::GetCapturedStdout();
    // Finding the text at position 0 also proves that the empty message before it printed nothing.
    EXPECT_EQ(out.find("\nPrinted.\n"), 0u) << out;
}
