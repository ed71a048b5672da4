// Application-data stores in a private settings tree: folder resolution, the read order with
// every fallback, the cache, string items, announcements, saves that cannot complete, and what
// the user is told once: damaged items, item files that do not open (never written over) and
// saves that could not be written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataListener.h"
#include "Core/CAppDataLocal.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "../Support/ProcessStatusSupport.h"
#include "AppDataTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

CByteBuffer textBuffer(const std::string& s)
{
    CByteBuffer b;
    b.assignBytes(s.data(), int(s.size()));
    return b;
}

std::string readFile(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[1 << 16];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

std::set<std::string> listFolder(const std::string& path)
{
    std::set<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Calls back with every announcement it hears.
struct CRecorderOwner {
    std::vector<std::pair<void*, int64_t>> heard;
};
struct CRecordingListener final : CAppDataListener<CRecorderOwner> {
    using CAppDataListener::CAppDataListener;
    ~CRecordingListener() override { listen(nullptr); }
    void onUpdate(const CUpdateInfo* update) override { owner()->heard.push_back({update->sender, update->key}); }
};

class CAppDataTest : public CAppDataFixture {};

std::set<std::string> names(const CStringArray& items)
{
    std::set<std::string> out;
    for (int i = 0; i < items.count(); ++i) out.insert(str(items[i]));
    return out;
}

// What is at a path, the path itself not followed: 'l' a link, 'd' a folder, 'f' a file, '-'
// nothing.
char kindAt(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return '-';
    return S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : 'f';
}

}  // namespace

TEST_F(CAppDataTest, ItemIdsInOrderOfFirstUse)
{
    CAppDataLocal store("Kestrum", "Audio Plug-Ins", "VIRN");
    CByteBuffer data;
    EXPECT_EQ(store.getItemId("first"), 1);
    store.load("second", data, kDstr, false);
    CError::release(store.save("third", textBuffer("x"), nullptr, kAdat));
    EXPECT_EQ(store.getItemId("second"), 2);
    EXPECT_EQ(store.getItemId("third"), 3);
    EXPECT_EQ(store.getItemId("first"), 1);

    // A listener is keyed by the same id.
    CRecorderOwner owner;
    CRecordingListener listener(&owner);
    listener.listenItem(&store, "second");
    EXPECT_EQ(listener.key(), 2);
}

TEST_F(CAppDataTest, StoresResolveTheirFolders)
{
    // Without the portable folder: the preferences folder only (plus the bundle-side one).
    {
        CAppDataGlobal global("Kestrum", "Audio Plug-Ins");
        CAppDataGroup group("Kestrum", "Audio Plug-Ins");
        CAppDataLocal local("Kestrum", "Audio Plug-Ins", "VIRN");
        EXPECT_EQ(str(global.primaryFolder()), prefs + "Kestrum/");
        EXPECT_EQ(str(group.primaryFolder()), prefs + "Kestrum/Audio Plug-Ins/");
        EXPECT_EQ(str(local.primaryFolder()), prefs + "Kestrum/Audio Plug-Ins/VIRN/");
        EXPECT_EQ(str(local.fallbackFolder()), "");
        EXPECT_EQ(str(local.bundleSideFolder()), "");  // "VIRN/" beside the bundle does not exist
        EXPECT_EQ(str(local.resourcePrefix()), "AppDataLocal_");
        EXPECT_EQ(str(group.resourcePrefix()), "AppDataGroup_");
        EXPECT_EQ(str(global.resourcePrefix()), "AppDataGlobal_");
    }
    makeFolder(root + "Kestrum Settings");
    makeFolder(root + "VIRN");
    CAppDataLocal local("Kestrum", "Audio Plug-Ins", "VIRN");
    CAppDataGroup group("Kestrum", "Audio Plug-Ins");
    EXPECT_EQ(str(local.primaryFolder()), root + "Kestrum Settings/Audio Plug-Ins/VIRN/");
    EXPECT_EQ(str(local.fallbackFolder()), prefs + "Kestrum/Audio Plug-Ins/VIRN/");
    EXPECT_EQ(str(local.bundleSideFolder()), root + "VIRN/");
    EXPECT_EQ(str(group.primaryFolder()), root + "Kestrum Settings/Audio Plug-Ins/");
    EXPECT_EQ(str(group.bundleSideFolder()), "");
}

TEST_F(CAppDataTest, PortableSettingsReadOrderAndReload)
{
    makeFolder(root + "Kestrum Settings");
    makeFolder(root + "VIRN");
    const std::string primary = root + "Kestrum Settings/Audio Plug-Ins/VIRN/";
    const std::string fallback = prefs + "Kestrum/Audio Plug-Ins/VIRN/";
    const std::string beside = root + "VIRN/";
    makeFolder(primary);
    makeFolder(fallback);
    writeItem(primary + "everywhere", kAdat, "from primary");
    writeItem(fallback + "everywhere", kAdat, "from preferences");
    writeItem(beside + "everywhere", kAdat, "from beside");
    writeItem(fallback + "prefs-and-beside", kAdat, "from preferences");
    writeItem(beside + "prefs-and-beside", kAdat, "from beside");
    writeItem(beside + "only-beside", kAdat, "from beside");
    // A torn copy in the primary folder must not hide the good one further down.
    std::string torn = itemBytes(kAdat, "torn in primary");
    torn[9] ^= 0x40;  // the checksum of the size no longer matches
    writeFile(primary + "damaged", torn);
    writeItem(fallback + "damaged", kAdat, "good in preferences");

    CAppDataLocal store("Kestrum", "Audio Plug-Ins", "VIRN");
    struct Case {
        const char* item;
        const char* expected;
    } cases[] = {
        {"everywhere", "from primary"},
        {"prefs-and-beside", "from preferences"},
        {"only-beside", "from beside"},
        {"damaged", "good in preferences"},
        {"ui-palette-cache", "embedded palette cache"},
        {"nowhere", ""},
    };
    for (const Case& c : cases) {
        CByteBuffer data;
        store.load(c.item, data, kAdat, false);
        EXPECT_EQ(stringOf(data), c.expected) << c.item;
    }
    EXPECT_EQ(str(CAppData::getString(&store, "uicolor-name", "none")), "Gray");  // the 28-byte default

    // Saving writes into the primary folder (created on the first save) and reads back.
    std::remove((primary + "everywhere").c_str());
    std::remove((primary + "damaged").c_str());
    ASSERT_EQ(rmdir(primary.c_str()), 0);
    EXPECT_EQ(errorText(store.save("ui-palette-cache", textBuffer("saved palette"), nullptr, kAdat)), "<none>");
    EXPECT_EQ(readFile(primary + "ui-palette-cache"), itemBytes(kAdat, "saved palette"));
    EXPECT_EQ(listFolder(primary), std::set<std::string>{"ui-palette-cache"});  // no temporary left

    CAppDataLocal restarted("Kestrum", "Audio Plug-Ins", "VIRN");
    CByteBuffer data;
    restarted.load("ui-palette-cache", data, kAdat, false);
    EXPECT_EQ(stringOf(data), "saved palette");
    restarted.load("everywhere", data, kAdat, false);  // the primary copy is gone now
    EXPECT_EQ(stringOf(data), "from preferences");
}

TEST_F(CAppDataTest, WithoutPortableFolderSavesGoToPreferences)
{
    CAppDataGroup store("Kestrum", "Audio Plug-Ins");
    EXPECT_EQ(errorText(CAppData::setString(&store, "force-2ch", "true", nullptr)), "<none>");
    EXPECT_EQ(readFile(prefs + "Kestrum/Audio Plug-Ins/force-2ch"), itemBytes(kDstr, std::string("\x04\0\0\0true", 8)));

    CAppDataGroup restarted("Kestrum", "Audio Plug-Ins");
    EXPECT_EQ(str(CAppData::getString(&restarted, "force-2ch", "false")), "true");
}

TEST_F(CAppDataTest, CacheAndReload)
{
    const std::string folder = prefs + "Kestrum/Audio Plug-Ins/VIRN/";
    makeFolder(folder);
    writeItem(folder + "item", kAdat, "first");
    CAppDataLocal store("Kestrum", "Audio Plug-Ins", "VIRN");
    CByteBuffer data;
    store.load("item", data, kAdat, false);
    EXPECT_EQ(stringOf(data), "first");

    // Another process changes the file: only a reload sees it.
    writeItem(folder + "item", kAdat, "second");
    store.load("item", data, kAdat, false);
    EXPECT_EQ(stringOf(data), "first");
    store.load("item", data, kAdat, true);
    EXPECT_EQ(stringOf(data), "second");

    // Gone from every source: the cached copy, with or without reload.
    std::remove((folder + "item").c_str());
    store.load("item", data, kAdat, true);
    EXPECT_EQ(stringOf(data), "second");
    store.load("item", data, kAdat, false);
    EXPECT_EQ(stringOf(data), "second");

    // Asking for another identifier than the cached one gives nothing.
    store.load("item", data, kDstr, false);
    EXPECT_EQ(data.length(), 0);
    EXPECT_TRUE(data.isInline());

    // A saved item is served from the cache without touching files.
    CError::release(store.save("ui-palette-cache", textBuffer("mine"), nullptr, kAdat));
    std::remove((folder + "ui-palette-cache").c_str());
    store.load("ui-palette-cache", data, kAdat, false);
    EXPECT_EQ(stringOf(data), "mine");
}

TEST_F(CAppDataTest, StringItems)
{
    const std::string folder = prefs + "Kestrum/Audio Plug-Ins/VIRN/";
    makeFolder(folder);
    writeItem(folder + "empty", kDstr, std::string(4, '\0'));
    writeItem(folder + "garbage", kDstr, "\x09\0\0\0ab");
    CAppDataLocal store("Kestrum", "Audio Plug-Ins", "VIRN");
    EXPECT_EQ(str(CAppData::getString(&store, "absent", "fallback")), "fallback");
    EXPECT_EQ(str(CAppData::getString(&store, "empty", "fallback")), "");
    EXPECT_EQ(str(CAppData::getString(&store, "garbage", "fallback")), "");

    CString wide;
    wide.fromUTF8("\xC5\x81\xC3\xB3\x64\xC5\xBA");
    EXPECT_EQ(errorText(CAppData::setString(&store, "name", wide, nullptr)), "<none>");
    CAppDataLocal restarted("Kestrum", "Audio Plug-Ins", "VIRN");
    const CString back = CAppData::getString(&restarted, "name", "");
    EXPECT_TRUE(back == wide);
}

TEST_F(CAppDataTest, SavesAreAnnouncedToTheItemsListeners)
{
    CAppDataLocal store("Kestrum", "Audio Plug-Ins", "VIRN");
    CRecorderOwner a, b, other;
    CRecordingListener la(&a), lb(&b), lother(&other);
    la.listenItem(&store, "ui-scale");
    lb.listenItem(&store, "ui-scale");
    lother.listenItem(&store, "something-else");
    int sender = 0;
    EXPECT_EQ(errorText(CAppData::setString(&store, "ui-scale", "1.5", &sender)), "<none>");
    const std::vector<std::pair<void*, int64_t>> once{{&sender, store.getItemId("ui-scale")}};
    EXPECT_EQ(a.heard, once);
    EXPECT_EQ(b.heard, once);
    EXPECT_TRUE(other.heard.empty());
}

TEST_F(CAppDataTest, FailedSavesReportKeepOldFilesAndRetryFolders)
{
    CAppDataLocal store("Kestrum", "Audio Plug-Ins", "VIRN");
    CRecorderOwner owner;
    CRecordingListener listener(&owner);
    listener.listenItem(&store, "item");

    // A file where the maker's folder belongs: the folder cannot be made.
    writeFile(prefs + "Kestrum", "in the way");
    EXPECT_EQ(errorText(store.save("item", textBuffer("one"), nullptr, kAdat)),
              "Unable to create the settings folder '" + prefs + "Kestrum/Audio Plug-Ins/VIRN/'.");
    EXPECT_EQ(owner.heard.size(), 1u);  // the process goes on with the new value
    CByteBuffer data;
    store.load("item", data, kAdat, false);
    EXPECT_EQ(stringOf(data), "one");

    // Once the obstacle is gone the next save creates the folder.
    std::remove((prefs + "Kestrum").c_str());
    EXPECT_EQ(errorText(store.save("item", textBuffer("two"), nullptr, kAdat)), "<none>");
    const std::string folder = prefs + "Kestrum/Audio Plug-Ins/VIRN/";
    EXPECT_EQ(readFile(folder + "item"), itemBytes(kAdat, "two"));

    // The temporary file cannot be made: the old item stays whole.
    const std::string temporary = folder + "item.~tmp" + std::to_string(getpid());
    makeFolder(temporary);
    EXPECT_NE(errorText(store.save("item", textBuffer("three"), nullptr, kAdat)), "<none>");
    EXPECT_EQ(readFile(folder + "item"), itemBytes(kAdat, "two"));
    rmdir(temporary.c_str());

    // The item cannot be replaced: the error says so and no temporary is left behind.
    makeFolder(folder + "blocked/inside");
    EXPECT_EQ(errorText(store.save("blocked", textBuffer("four"), nullptr, kAdat)),
              "Unable to replace the settings file '" + folder + "blocked'.");
    EXPECT_EQ(listFolder(folder), (std::set<std::string>{"blocked", "item"}));
    EXPECT_EQ(owner.heard.size(), 3u);
}

// An item whose own copy does not read gives way to the caller's default: its name is kept to
// be told to the user, once, and the damaged file is named in the log. A good copy further down
// stands in for the user's setting, so nothing is told of it; a save makes the item sound, and
// later damage is news again.
TEST_F(CAppDataTest, DamagedItemsLeftToTheirDefaultsAreToldOnce)
{
    makeFolder(root + "Kestrum Settings");
    const std::string primary = root + "Kestrum Settings/Audio Plug-Ins/VIRN/";
    const std::string fallback = prefs + "Kestrum/Audio Plug-Ins/VIRN/";
    makeFolder(primary);
    makeFolder(fallback);
    std::string torn = itemBytes(kDstr, std::string("\x03\0\0\0" "1.5", 7));
    torn[9] ^= 0x40;  // the checksum of the size no longer matches
    writeFile(primary + "ui-scale", torn);
    writeFile(primary + "uicolor-name", torn);  // the embedded "Gray" stands in
    writeFile(primary + "window-position", torn);
    writeItem(fallback + "window-position", kDstr, std::string("\x05\0\0\0" "10,20", 9));
    writeItem(primary + "garbled", kDstr, "\xff\xff\xff\x7f no stream string");
    ASSERT_EQ(errorText(CAppData::initProcess()), "<none>");
    CAppData* store = CAppData::local();

    CCaptureConsole log;
    EXPECT_EQ(str(CAppData::getString(store, "ui-scale", "1.0")), "1.0");
    EXPECT_EQ(str(CAppData::getString(store, "uicolor-name", "none")), "Gray");
    EXPECT_EQ(str(CAppData::getString(store, "window-position", "none")), "10,20");
    EXPECT_EQ(str(CAppData::getString(store, "garbled", "none")), "");
    auto told = [] {
        CAppData::CNotices notices;
        CAppData::takeNotices(notices);
        EXPECT_EQ(notices.unreadable.count() + notices.unsaved.count(), 0);
        return names(notices.reset);
    };
    EXPECT_EQ(told(), (std::set<std::string>{"garbled", "uicolor-name", "ui-scale"}));
    int logged = 0;
    for (const std::string& line : log.lines)
        logged += line.rfind("The settings file '" + primary, 0) == 0 && line.find("' could not be read: ") != std::string::npos;
    EXPECT_EQ(logged, 3) << "each damaged file named once, the one a good copy stood in for too";

    // Read again, as the next editor does: nothing new to tell.
    store->forget("ui-scale");
    EXPECT_EQ(str(CAppData::getString(store, "ui-scale", "1.0")), "1.0");
    EXPECT_TRUE(told().empty());

    // Saved sound, then damaged again by someone else: told again.
    EXPECT_EQ(errorText(CAppData::setString(store, "ui-scale", "1.25", nullptr)), "<none>");
    writeFile(primary + "ui-scale", torn);
    store->forget("ui-scale");
    EXPECT_EQ(str(CAppData::getString(store, "ui-scale", "1.0")), "1.0");
    EXPECT_EQ(told(), std::set<std::string>{"ui-scale"});
    CAppData::releaseProcess();
}

// An item file that is there and does not open, in every way that stops the superuser too (and
// a file without permissions when the tests do not run as the superuser): the caller's default
// takes its place, the file is named in the log and the item is told once; a save keeps the
// new value in memory, says why it was not stored, is no news of its own, and leaves the file
// as it was. Once the file opens again it is read, and saves write it again.
TEST_F(CAppDataTest, ItemFilesThatDoNotOpenAreToldOnceAndNeverWrittenOver)
{
    const std::string products = prefs + "Kestrum/Audio Plug-Ins/";
    const std::string folder = products + "VIRN/";
    const std::string item = folder + "ui-scale";
    struct Case {
        const char* what;
        std::function<void()> block;
        std::string obstacle;  // the path whose kind must stay
        std::function<void()> unblock;
    };
    std::vector<Case> cases = {
        {"a loop of links in its place", [&] { ASSERT_EQ(symlink("ui-scale", item.c_str()), 0); }, item,
         [&] { std::remove(item.c_str()); }},
        {"a folder in its place", [&] { makeFolder(item + "/inside"); }, item,
         [&] { std::system(("rm -rf '" + item + "'").c_str()); }},
        {"the product's folder a loop of links", [&] {
             std::system(("rm -rf '" + folder + "'").c_str());
             ASSERT_EQ(symlink("VIRN", (products + "VIRN").c_str()), 0);
         }, products + "VIRN", [&] {
             std::remove((products + "VIRN").c_str());
             makeFolder(folder);
         }},
    };
    if (geteuid() != 0)
        cases.push_back({"a file without permissions", [&] {
                             writeItem(item, kDstr, std::string("\x04\0\0\0" "1.25", 8));
                             ASSERT_EQ(chmod(item.c_str(), 0), 0);
                         }, item, [&] { std::remove(item.c_str()); }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeFolder(folder);
        ASSERT_NO_FATAL_FAILURE(c.block());
        const char kind = kindAt(c.obstacle);
        ASSERT_EQ(errorText(CAppData::initProcess()), "<none>");
        CAppData* store = CAppData::local();
        const uint32_t serial = CAppData::noticeSerial();
        {
            CCaptureConsole log;
            EXPECT_EQ(str(CAppData::getString(store, "ui-scale", "1.0")), "1.0");
            int logged = 0;
            for (const std::string& line : log.lines)
                logged += line.rfind("The settings file '" + item + "' could not be opened and is left as it is: ", 0) == 0;
            EXPECT_EQ(logged, 1);
        }
        EXPECT_NE(CAppData::noticeSerial(), serial);
        CAppData::CNotices notices;
        CAppData::takeNotices(notices);
        EXPECT_EQ(names(notices.unreadable), std::set<std::string>{"ui-scale"});
        EXPECT_EQ(notices.reset.count() + notices.unsaved.count(), 0);

        const uint32_t told = CAppData::noticeSerial();
        EXPECT_EQ(errorText(CAppData::setString(store, "ui-scale", "1.5", nullptr)),
                  "The settings file '" + item + "' could not be opened: it is left as it is.");
        EXPECT_EQ(str(CAppData::getString(store, "ui-scale", "1.0")), "1.5") << "the process goes on with the new value";
        EXPECT_EQ(kindAt(c.obstacle), kind) << "written over";
        EXPECT_EQ(kindAt(item + ".~tmp" + std::to_string(getpid())), '-');
        // Read again, as the next editor does: nothing new to tell.
        store->forget("ui-scale");
        EXPECT_EQ(str(CAppData::getString(store, "ui-scale", "1.0")), "1.0");
        CAppData::CNotices again;
        CAppData::takeNotices(again);
        EXPECT_TRUE(again.empty());
        EXPECT_EQ(CAppData::noticeSerial(), told);

        // The file opens again, mended by the user while the host runs: the next save reads it
        // and writes it, without the process starting again.
        c.unblock();
        writeItem(item, kDstr, std::string("\x04\0\0\0" "1.25", 8));
        EXPECT_EQ(errorText(CAppData::setString(store, "ui-scale", "1.75", nullptr)), "<none>");
        EXPECT_EQ(readFile(item), itemBytes(kDstr, std::string("\x04\0\0\0" "1.75", 8)));
        // Read again, and saved to.
        writeItem(item, kDstr, std::string("\x04\0\0\0" "1.25", 8));
        store->forget("ui-scale");
        EXPECT_EQ(str(CAppData::getString(store, "ui-scale", "1.0")), "1.25");
        EXPECT_EQ(errorText(CAppData::setString(store, "ui-scale", "2", nullptr)), "<none>");
        EXPECT_EQ(readFile(item), itemBytes(kDstr, std::string("\x01\0\0\0" "2", 5)));
        CAppData::releaseProcess();
        std::system(("rm -rf '" + prefs + "Kestrum'").c_str());
    }
}

// A stored setting whose header declares 100 MiB (over 100 MiB of noise that decodes) is not
// unpacked: the caller's default takes its place at the cost of a header, it is told once as a
// file that does not open, and no save or later read changes a byte of it. A named pipe in an
// item's place does not hold the reader either.
TEST_F(CAppDataTest, ItemsLargerThanAnyOfTheirKindAreNotUnpackedToldOnceAndKept)
{
    const std::string folder = prefs + "Kestrum/Audio Plug-Ins/VIRN/";
    makeFolder(folder);
    const std::string item = folder + "ui-scale";
    ASSERT_TRUE(writeNoiseItem(item, kDstr, 100u << 20));
    const std::string stored = readFile(item);
    ASSERT_GT(stored.size(), size_t(100u << 20));
    const std::string pipe = folder + "window-position";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // Lets a reader that waits for the pipe's writer go, so that the test ends either way.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 5000 && !done; ++i) usleep(1000);
        while (!done) {
            const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            usleep(1000);
        }
    });
    struct CJoin {
        std::atomic<bool>& done;
        std::thread& writer;
        ~CJoin()
        {
            done = true;
            writer.join();
        }
    } join{done, writer};

    ASSERT_EQ(errorText(CAppData::initProcess()), "<none>");
    CAppData* store = CAppData::local();
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const double before = qeltest::processStatusBytes("VmRSS");
    {
        CCaptureConsole log;
        EXPECT_EQ(str(CAppData::getString(store, "ui-scale", "1.0")), "1.0");
        int logged = 0;
        for (const std::string& line : log.lines)
            logged += line == "The settings file '" + item + "' declares 104857600 bytes, more than an item of its kind "
                              "holds (65536): it is left as it is.";
        EXPECT_EQ(logged, 1);
    }
    EXPECT_LT(qeltest::processStatusBytes("VmHWM") - before, 10e6) << "bytes the reading took at its peak";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(str(CAppData::getString(store, "window-position", "none")), "none");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0)
        << "the pipe held the reader until it was let go";
    CAppData::CNotices notices;
    CAppData::takeNotices(notices);
    EXPECT_EQ(names(notices.unreadable), (std::set<std::string>{"ui-scale", "window-position"}));
    EXPECT_EQ(notices.reset.count() + notices.unsaved.count(), 0);

    // Saved, read again and saved again: never written over, and nothing more to tell.
    EXPECT_EQ(errorText(CAppData::setString(store, "ui-scale", "1.5", nullptr)),
              "The settings file '" + item + "' could not be opened: it is left as it is.");
    store->readHeldItemsAgain();
    store->forget("ui-scale");
    EXPECT_EQ(str(CAppData::getString(store, "ui-scale", "1.0")), "1.0");
    EXPECT_NE(errorText(CAppData::setString(store, "ui-scale", "2", nullptr)), "<none>");
    CAppData::CNotices again;
    CAppData::takeNotices(again);
    EXPECT_TRUE(again.empty());
    EXPECT_TRUE(readFile(item) == stored) << "the item was written over";
    CAppData::releaseProcess();
}

// Saves that cannot be written are kept to be told, with why the first was not: once while
// saving fails, whichever items fail meanwhile; a save that works ends that, and the next
// failure is news again.
TEST_F(CAppDataTest, SavesThatCannotBeWrittenAreToldOnceUntilOneWorks)
{
    ASSERT_EQ(errorText(CAppData::initProcess()), "<none>");
    CAppData* store = CAppData::local();
    const std::string folder = prefs + "Kestrum/Audio Plug-Ins/VIRN/";
    auto take = [] {
        CAppData::CNotices notices;
        CAppData::takeNotices(notices);
        EXPECT_EQ(notices.reset.count() + notices.unreadable.count(), 0);
        return notices;
    };
    // A file where the maker's folder belongs.
    writeFile(prefs + "Kestrum", "in the way");
    uint32_t serial = CAppData::noticeSerial();
    EXPECT_NE(errorText(CAppData::setString(store, "first", "1", nullptr)), "<none>");
    EXPECT_NE(errorText(CAppData::setString(store, "second", "2", nullptr)), "<none>");
    EXPECT_NE(CAppData::noticeSerial(), serial);
    CAppData::CNotices notices = take();
    EXPECT_EQ(names(notices.unsaved), (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(str(notices.unsavedReason), "Unable to create the settings folder '" + folder + "'.");
    // Told: more failures are the same news.
    serial = CAppData::noticeSerial();
    EXPECT_NE(errorText(CAppData::setString(store, "third", "3", nullptr)), "<none>");
    EXPECT_NE(errorText(CAppData::setString(store, "first", "1", nullptr)), "<none>");
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(CAppData::noticeSerial(), serial);

    // Saving works again, then fails for one item: news again.
    std::remove((prefs + "Kestrum").c_str());
    EXPECT_EQ(errorText(CAppData::setString(store, "first", "1", nullptr)), "<none>");
    makeFolder(folder + "blocked/inside");
    EXPECT_NE(errorText(CAppData::setString(store, "blocked", "4", nullptr)), "<none>");
    notices = take();
    EXPECT_EQ(names(notices.unsaved), std::set<std::string>{"blocked"});
    EXPECT_EQ(str(notices.unsavedReason), "The settings folder '" + folder + "' could not be written to.");

    // A file that does not open and was never read here is not written over either.
    EXPECT_EQ(errorText(CAppData::setString(store, "first", "1", nullptr)), "<none>");
    ASSERT_EQ(symlink("unread", (folder + "unread").c_str()), 0);
    EXPECT_EQ(errorText(CAppData::setString(store, "unread", "5", nullptr)),
              "The settings file '" + folder + "unread' could not be opened: it is left as it is.");
    EXPECT_EQ(kindAt(folder + "unread"), 'l');
    EXPECT_EQ(names(take().unsaved), std::set<std::string>{"unread"});
    CAppData::releaseProcess();
}

TEST_F(CAppDataTest, ProcessStoresAndBenchCounters)
{
    ASSERT_EQ(errorText(CAppData::initProcess()), "<none>");
    ASSERT_NE(CAppData::local(), nullptr);
    EXPECT_EQ(str(CAppData::global()->folder()), "Kestrum/");
    EXPECT_EQ(str(CAppData::group()->folder()), "Kestrum/Audio Plug-Ins/");
    EXPECT_EQ(str(CAppData::local()->folder()), "Kestrum/Audio Plug-Ins/VIRN/");
    EXPECT_NE(dynamic_cast<CAppDataLocal*>(CAppData::local()), nullptr);
    CAppData::releaseProcess();
    EXPECT_EQ(CAppData::local(), nullptr);

    CCaptureConsole console;
    CAppData::resetBenchCounters();
    CAppData::reportBenchCounters();
    EXPECT_TRUE(console.lines.empty());
    CAppData::benchCounter(3) = {2, 7000000000ull, 4000000000ull};
    CAppData::benchCounter(7) = {1, 35, 35};
    CAppData::reportBenchCounters();
    CAppData::resetBenchCounters();
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0], "BENCH 7:    0.0 msec,       1 calls, 0.00001000 ms/call,   35 tk/call, peak   35 tk");
    EXPECT_EQ(console.lines[1],
              "BENCH 3: 2000.0 msec,       2 calls, 1000.00000000 ms/call, 3500000000 tk/call, peak 4000000000 tk");
}
