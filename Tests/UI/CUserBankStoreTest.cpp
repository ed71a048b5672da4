// The user bank store in a private settings tree: a stored list reads back whole in another
// store object, a damaged item file is moved aside (and reported) instead of being read as
// nothing and overwritten by the next save, every follower of an item hears each save on
// its own thread while followers of other items or stores do not, and a writer killed in the
// middle of a save leaves the previous list readable.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "../Core/AppDataTestSupport.h"
#include "Audio/CAudioPresetBankList.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CFileWriter.h"
#include "FileDialogTestSupport.h"
#include "UI/CUserBankStore.h"
#include "UIApplicationSupport.h"
#include "UITestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Each entry in heard is one received event, stored as the thread its handler ran on, so the tests
// can check both the number of deliveries and where they happened.
class CBankStoreFollower : public CObject {
public:
    CError* onUpdate()
    {
        heard.push_back(pthread_self());
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        // The event name belongs to the item the followers watch: a save of "shared-banks" arrives
        // as "shared-banks-update". The two have to change together, or saves no longer reach
        // onUpdate.
        QEL_EVENT_HANDLER(info, "shared-banks-update", CBankStoreFollower, onUpdate);
    }
    CUserBankStore::CListener listener;
    std::vector<pthread_t> heard;
};

// A list of `banks` banks of `presets` presets each, every value block stamped with `version`
// in its first byte; the other bytes do not compress, so a large list takes a while to write.
void fillBanks(CAudioPresetBankList& list, int banks, int presets, int version, int blockBytes = 16)
{
    list.clear();
    for (int b = 0; b < banks; ++b) {
        CAudioPresetBank* bank = list.addBank();
        bank->name = CString::concat(CString("Bank "), CString::fromInt(int32_t(b)).cstr());
        for (int p = 0; p < presets; ++p) {
            CAudioPreset* preset = bank->addPreset();
            preset->name = fromUtf8("reg:Prés " + std::to_string(p));
            std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
            // The seed leaves version out, so two lists of one shape differ just in their stamp
            // bytes. Bank 1, preset 2 gives 131 + 14 + 1 = 146; with up to 16 presets p * 7 stays
            // below 131, so no two presets share a seed.
            uint32_t seed = uint32_t(b * 131 + p * 7 + 1);
            for (uint8_t& byte : block) {
                // A linear congruential step that wraps modulo 2^32. The top byte is used because
                // the low bits of such a generator repeat after short periods.
                seed = seed * 1664525u + 1013904223u;
                byte = uint8_t(seed >> 24);
            }
            // Comes after the fill, which would overwrite it. The block needs at least one byte,
            // and version must lie in 0 to 255 to read back unchanged.
            block[0] = uint8_t(version);
            CByteBuffer value;
            value.assignBytes(block.data(), int(block.size()));
            preset->setValue(CString("gain"), value);
            preset->setValue(CString("mode"), value);
        }
    }
}

// Flattens a list to text, so that a failed comparison is readable. A value appears as key, length
// and first byte: a 16-byte block stamped 9 under gain gives gain=16x9, and an empty one gives
// 0x-1 without reading its data. Equal texts therefore say nothing about the bytes after the
// first.
std::string describe(const CAudioPresetBankList& list)
{
    std::string out;
    for (int b = 0; b < list.count(); ++b) {
        out += utf8(list.bank(b)->name) + "[";
        for (int p = 0; p < list.bank(b)->count(); ++p) {
            const CAudioPreset* preset = list.bank(b)->preset(p);
            out += utf8(preset->name);
            for (auto& v : preset->values) out += " " + utf8(v.key) + "=" + std::to_string(v.value.length()) + "x" +
                                                 std::to_string(v.value.length() ? v.value.data()[0] : -1);
            out += ";";
        }
        out += "]";
    }
    return out;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class UserBankStore : public CUIFixture, public CAppDataSandbox {
protected:
    void SetUp() override
    {
        startUIApplication();
        CUIFixture::SetUp();
        // The sandbox is set up before the two stores are created, and TearDown deletes them
        // before undoing it, so neither object exists outside the private tree.
        CAppDataSandbox::setUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"ubstest:follower", QEL_CREATOR(CBankStoreFollower), CBankStoreFollower::registerHandlers},
                {"", nullptr, nullptr},
            };
            EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
        });
        local = newLocal();
        global = new CAppDataGlobal(CAppData::kMakerName, CAppData::kPluginsFolderName);
    }
    void TearDown() override
    {
        delete local;
        delete global;
        CAppDataSandbox::tearDown();
        CUIFixture::TearDown();
    }
    // Gives another object on the same settings, so a load through it does not see what the saving
    // object holds in its own members. The caller deletes it.
    static CAppData* newLocal() { return new CAppDataLocal(CAppData::kMakerName, CAppData::kPluginsFolderName, "VIRN"); }
    // Adds no separator, so primaryFolder() has to end in one. The item's file has the bare item
    // name, without an extension.
    std::string itemPath(CAppData* store, const char* name) { return utf8(store->primaryFolder()) + name; }
    std::vector<std::string> asideFiles(CAppData* store)
    {
        std::vector<std::string> found;
        if (DIR* d = opendir(utf8(store->primaryFolder()).c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).find(".damaged-") != std::string::npos) found.push_back(e->d_name);
            closedir(d);
        }
        return found;
    }

    CAppData* local = nullptr;
    CAppData* global = nullptr;
};

}  // namespace

TEST_F(UserBankStore, AStoredListReadsBackWholeInAnotherStoreObject)
{
    CAudioPresetBankList banks;
    fillBanks(banks, 3, 4, 7);
    ASSERT_EQ(errorText(CUserBankStore::save(local, "shared-banks", banks, nullptr)), "");
    CAppData* fresh = newLocal();
    CAudioPresetBankList read;
    bool hasData = false;
    EXPECT_EQ(errorText(CUserBankStore::load(fresh, "shared-banks", true, read, &hasData)), "");
    EXPECT_TRUE(hasData);
    EXPECT_EQ(describe(read), describe(banks));

    // An empty list is data too; a missing item leaves the list as it was.
    CAudioPresetBankList none;
    ASSERT_EQ(errorText(CUserBankStore::save(local, "shared-banks", none, nullptr)), "");
    EXPECT_EQ(errorText(CUserBankStore::load(local, "shared-banks", false, read, &hasData)), "");
    EXPECT_TRUE(hasData);
    EXPECT_EQ(read.count(), 0);
    // One bank is put in because the list is empty by now: a load that wrongly cleared it could
    // not be told from one that left it alone.
    fillBanks(read, 1, 1, 1);
    EXPECT_EQ(errorText(CUserBankStore::load(fresh, "never-written", true, read, &hasData)), "");
    EXPECT_FALSE(hasData);
    EXPECT_EQ(read.count(), 1);
    EXPECT_EQ(errorText(CUserBankStore::load(global, "shared-banks", true, read, &hasData)), "");
    EXPECT_FALSE(hasData) << "the global store's item of that name is another item";
    delete fresh;
}

TEST_F(UserBankStore, ADamagedItemIsKeptAsideAndReportedNotOverwritten)
{
    CAudioPresetBankList good;
    fillBanks(good, 2, 2, 3);
    CWriteSeqBuffer listBytes;
    ASSERT_EQ(errorText(good.save(listBytes)), "");
    std::string whole(size_t(listBytes.getSize()), '\0');
    listBytes.copyTo(whole.data());
    struct Case {
        const char* what;
        std::string fileBytes;
    };
    // The damage lies deeper from case to case: no block, a block cut to 20 bytes, a whole block
    // with another id, and a whole block around a list 9 bytes short. The last is cut before it is
    // wrapped, so just reading the list can reveal it.
    const std::vector<Case> cases = {
        {"not a block", "garbage that is no compressed block"},
        {"a cut block", itemBytes(CAudioPresetBankList::kBlockId, whole).substr(0, 20)},
        {"a block of another kind", itemBytes(qelFourCC("aprs"), whole)},
        {"a cut list in a sound block", itemBytes(CAudioPresetBankList::kBlockId, whole.substr(0, whole.size() - 9))},
    };
    for (const Case& c : cases) {
        CAppData* store = newLocal();
        makeFolder(utf8(store->primaryFolder()));
        const std::string path = itemPath(store, "shared-banks");
        writeFile(path, c.fileBytes);
        CAudioPresetBankList read;
        fillBanks(read, 1, 1, 9);
        bool hasData = true;
        const std::string error = errorText(CUserBankStore::load(store, "shared-banks", true, read, &hasData));
        EXPECT_EQ(error.rfind("The user bank store '" + path + "' is damaged; it was kept as '" + path + ".damaged-", 0), 0u)
            << c.what << ": " << error;
        EXPECT_EQ(describe(read), "Bank 0[reg:Prés 0 gain=16x9 mode=16x9;]") << c.what;
        const std::vector<std::string> aside = asideFiles(store);
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_EQ(fileBytes(utf8(store->primaryFolder()) + aside[0]), c.fileBytes) << c.what;
        EXPECT_FALSE(CSystem::fileExists(fromUtf8(path))) << c.what;

        // The next save writes a new item; the damaged copy stays where it was put.
        ASSERT_EQ(errorText(CUserBankStore::save(store, "shared-banks", good, nullptr)), "");
        EXPECT_EQ(asideFiles(store).size(), 1u);
        EXPECT_EQ(errorText(CUserBankStore::load(store, "shared-banks", true, read, &hasData)), "");
        EXPECT_EQ(describe(read), describe(good));
        // The next case expects exactly one aside file, so this one has to go. The asterisk stands
        // outside the quotes for the shell to expand, while the folder path stays quoted.
        std::system(("rm -f '" + utf8(store->primaryFolder()) + "'*.damaged-*").c_str());
        delete store;
    }
}

TEST_F(UserBankStore, EveryFollowerOfTheItemHearsASaveOnItsOwnThread)
{
    auto* a = add<CBankStoreFollower>(bridge, "ubstest:follower", "a");
    auto* b = add<CBankStoreFollower>(bridge, "ubstest:follower", "b");
    auto* other = add<CBankStoreFollower>(bridge, "ubstest:follower", "other");
    auto* elsewhere = add<CBankStoreFollower>(bridge, "ubstest:follower", "elsewhere");
    a->listener.follow(a, local, "shared-banks");
    b->listener.follow(b, local, "shared-banks");
    other->listener.follow(other, local, "routing-presets");
    elsewhere->listener.follow(elsewhere, global, "shared-banks");

    CAudioPresetBankList banks;
    fillBanks(banks, 1, 1, 1);
    // Saving on another thread lets the handler's thread be told from the saver's. After join the
    // save is over and the loop has not run, so a direct call would already show in heard.
    std::thread saver([&] { EXPECT_EQ(errorText(CUserBankStore::save(local, "shared-banks", banks, nullptr)), ""); });
    saver.join();
    EXPECT_TRUE(a->heard.empty()) << "posted, not called on the saving thread";
    EXPECT_TRUE(runLoopUntil(loop, [&] { return a->heard.size() == 1 && b->heard.size() == 1; }));
    EXPECT_TRUE(pthread_equal(a->heard[0], pthread_self()));
    // The extra 50 ms give a duplicate or stray event time to arrive; without them an empty heard
    // could just mean that the check came too early.
    loop.runFor(0.05);
    EXPECT_EQ(a->heard.size(), 1u);
    EXPECT_TRUE(other->heard.empty());
    EXPECT_TRUE(elsewhere->heard.empty());

    // Detached, it hears nothing more.
    b->listener.follow(b, local, CString());
    ASSERT_EQ(errorText(CUserBankStore::save(local, "shared-banks", banks, nullptr)), "");
    EXPECT_TRUE(runLoopUntil(loop, [&] { return a->heard.size() == 2; }));
    loop.runFor(0.05);
    EXPECT_EQ(b->heard.size(), 1u);
}

TEST_F(UserBankStore, AWriterKilledInTheMiddleOfASaveLeavesTheLastCompleteList)
{
    // Large enough that a save takes a while, so the kills land inside writes.
    CAudioPresetBankList first;
    fillBanks(first, 4, 16, 1, 16384);
    ASSERT_EQ(errorText(CUserBankStore::save(local, "shared-banks", first, nullptr)), "");
    struct stat whole;
    ASSERT_EQ(stat(itemPath(local, "shared-banks").c_str(), &whole), 0);
    const off_t wholeSize = whole.st_size;
    for (int round = 0; round < 12; ++round) {
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must not return into the test framework. It ends by the kill or by _exit,
        // which skips the exit handlers and buffered output copied from the parent.
        if (child == 0) {
            close(done[0]);
            CAudioPresetBankList next;
            // The stamps run 2, 4, 6 up to 200, then 200 % 200 + 2 starts again at 2. They fit in
            // a byte and never equal 1, the stamp of the list saved before the rounds.
            for (int version = 2;; version = version % 200 + 2) {
                fillBanks(next, 4, 16, version, 16384);
                CError::release(CUserBankStore::save(local, "shared-banks", next, nullptr));
                const char saved = 1;
                if (write(done[1], &saved, 1) != 1) _exit(1);
            }
        }
        // With this copy of the write end closed, a child that dies early makes read return 0 and
        // the assertion fail, instead of blocking for ever.
        close(done[1]);
        // A few saves complete; the kill lands while the next one is being written (its
        // temporary file exists, or the item file is shorter than a whole list).
        for (int saves = 0; saves < 1 + round % 3; ++saves) {
            char c;
            ASSERT_EQ(read(done[0], &c, 1), 1);
        }
        const std::string temporary = itemPath(local, "shared-banks") + ".~tmp" + std::to_string(child);
        // Polls without sleeping, since a write is in progress for a short time. The count bounds
        // the wait; when it runs out, the child is killed wherever it is.
        for (int spins = 0; spins < 2000000; ++spins) {
            struct stat st;
            if (stat(temporary.c_str(), &st) == 0) break;
            if (stat(itemPath(local, "shared-banks").c_str(), &st) != 0 || st.st_size < wholeSize / 2) break;
        }
        kill(child, SIGKILL);
        close(done[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        CAppData* fresh = newLocal();
        CAudioPresetBankList read;
        bool hasData = false;
        EXPECT_EQ(errorText(CUserBankStore::load(fresh, "shared-banks", true, read, &hasData)), "") << "round " << round;
        ASSERT_TRUE(hasData);
        ASSERT_EQ(read.count(), 4);
        // One complete version: every block of every preset carries the same stamp.
        const int stamp = read.bank(0)->preset(0)->values.first()->value.data()[0];
        // Rebuilds the full list for the stamp found in the first value. A file mixing two
        // versions would have another stamp in some block, and so another text.
        CAudioPresetBankList expected;
        fillBanks(expected, 4, 16, stamp, 16384);
        EXPECT_EQ(describe(read), describe(expected)) << "round " << round;
        EXPECT_NE(stamp, 1) << "round " << round << ": the saves the writer finished are not there";
        delete fresh;
    }
}
