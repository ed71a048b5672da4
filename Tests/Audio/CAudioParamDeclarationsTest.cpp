// Allocation, remapping and shared-storage declarations, and the controller-number table.
#include <gtest/gtest.h>

#include "../Core/AppDataTestSupport.h"
#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Core/CAppData.h"
#include "ParamConverterFixture.h"

using namespace qeltest;

namespace {

// Gives each test its own application data stores and a way to build a single declaration under
// root and read its error.
class ParamDeclarationsTest : public ParamConverterFixture {
protected:
    void SetUp() override
    {
        ParamConverterFixture::SetUp();
        sandbox.setUp();
        // The stores start once the sandbox is in place, and TearDown undoes the two in the
        // opposite order.
        qel::CError* e = qel::CAppData::initProcess();
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    void TearDown() override
    {
        // The object tree goes before releaseProcess because a shared storage declaration holds a
        // pointer to one of the stores. Clearing root keeps the base TearDown from seeing a
        // released object.
        if (root) {
            root->release();
            root = nullptr;
        }
        ParamConverterFixture::TearDown();
        qel::CAppData::releaseProcess();
        sandbox.tearDown();
    }
    // The message of building one declaration ("" on success); the object stays in *out.
    std::string tryDecl(const char* tag, const AttrList& attrs, qel::CObject** out = nullptr,
                        const std::vector<const char*>& contents = {})
    {
        qel::CObject* obj = nullptr;
        // The first error stops the remaining steps, and its text becomes the result. Attributes
        // and content children have to be in place before init, initAttrs and initChilds run, in
        // that order.
        qel::CError* e = root->addChild(&obj, qel::CString(tag), qel::CString("decl"), false);
        for (const auto& a : attrs)
            if (!e) e = obj->setAttr(qel::CString(a.first), qel::CString(a.second), false);
        // Each string becomes a content child that carries the text in its value attribute.
        for (const char* value : contents) {
            if (e) break;
            qel::CObject* child = nullptr;
            e = obj->addChild(&child, qel::CString("content"), qel::CString(""), false);
            if (!e) e = child->setAttr(qel::CString("value"), qel::CString(value), false);
        }
        if (!e) e = obj->init();
        if (!e) e = obj->initAttrs();
        if (!e) e = obj->initChilds();
        // The text is copied out before the error is released.
        const std::string message = e ? utf8Of(e->message()) : "";
        qel::CError::release(e);
        // With out given, the caller owns the object and has to release it, even when a message
        // came back; otherwise it is released here.
        if (out)
            *out = obj;
        else if (obj)
            obj->release();
        return message;
    }
    CAppDataSandbox sandbox;
};

TEST_F(ParamDeclarationsTest, AllocationChecks)
{
    qel::CObject* obj = nullptr;
    EXPECT_EQ(tryDecl("audio:param-alloc", {{"param-name", "block-size"}, {"use-all-elements", "true"}}, &obj), "");
    auto* alloc = dynamic_cast<qel::CAudioParamAllocDef*>(obj);
    ASSERT_NE(alloc, nullptr);
    // Neither index nor the all-groups attribute was given, so these are the defaults: 0 and
    // false.
    EXPECT_EQ(alloc->index, 0);
    EXPECT_TRUE(alloc->useAllElements);
    EXPECT_FALSE(alloc->useAllGroups);
    EXPECT_EQ(utf8Of(alloc->paramName()), "block-size");
    obj->release();
    EXPECT_EQ(tryDecl("audio:param-alloc", {{"param-name", "w"}, {"index", "-1"}}),
              "Invalid parameter's 'w' index '-1' specified.");
    EXPECT_EQ(tryDecl("audio:param-alloc", {{"index", "2"}}), "Invalid parameter name specified.");
}

TEST_F(ParamDeclarationsTest, RemapSources)
{
    // Pairs may be split by semicolons or blanks, blanks and tabs around names are dropped, and
    // empty pieces as in ";;" are skipped. One piece without "=" fails the whole string, and so
    // does a blank after the closing semicolon. The attribute pair comes ahead of the pairs from
    // the content children.
    struct Row {
        AttrList attrs;
        std::vector<const char*> contents;
        const char* result;  // "orig>new|..." or the error message
    } rows[] = {
        {{{"orig", "routing"}, {"new", "^io-params.in-routing"}}, {}, "routing>^io-params.in-routing"},
        {{{"orig", "routing"}}, {}, "No remappings defined."},
        {{}, {"a = x.y ; b=\tz ;"}, "a>x.y|b>z"},
        {{}, {"a=x.y;;b=z;"}, "a>x.y|b>z"},
        {{}, {"a=x.y b=z"}, "a>x.y|b>z"},
        {{}, {"a=x.y;b"}, "Invalid remapping string 'a=x.y;b' defined."},
        {{}, {"a=x; "}, "Invalid remapping string 'a=x; ' defined."},
        {{{"orig", "o"}, {"new", "n"}}, {"", "p=q"}, "o>n|p>q"},
    };
    for (const Row& r : rows) {
        qel::CObject* obj = nullptr;
        const std::string error = tryDecl("audio:param-remap", r.attrs, &obj, r.contents);
        std::string got = error;
        if (error.empty()) {
            auto* remap = dynamic_cast<qel::CAudioParamRemapDef*>(obj);
            // A failed cast leaves got empty, so the comparison below reports it instead of a
            // crash here. Two pairs read as "a>x.y|b>z".
            for (int i = 0; remap && i < remap->count(); ++i)
                got += (i ? "|" : "") + utf8Of(remap->orig(i)) + ">" + utf8Of(remap->target(i));
        }
        EXPECT_EQ(got, r.result);
        // The object exists in the error rows too, so it is released whatever the outcome.
        if (obj) obj->release();
    }
}

TEST_F(ParamDeclarationsTest, SharedStorageTypes)
{
    // Type names are matched with their case: "local" selects a store, "Local" is refused. An
    // empty error marks a row that has to succeed.
    struct Row {
        const char* type;
        qel::CAppData* store;
        const char* error;
    } rows[] = {
        {"local", qel::CAppData::local(), ""},
        {"group", qel::CAppData::group(), ""},
        {"global", qel::CAppData::global(), ""},
        {"Local", nullptr, "Invalid storage type \"Local\" specified."},
        {"", nullptr, "Invalid storage type \"\" specified."},
    };
    for (const Row& r : rows) {
        qel::CObject* obj = nullptr;
        EXPECT_EQ(tryDecl("audio:param-shared-storage",
                          {{"param", "meter-rmstime"}, {"data-name", "integration-time"}, {"storage-type", r.type}}, &obj),
                  r.error);
        auto* decl = dynamic_cast<qel::CAudioParamSharedStorage*>(obj);
        // store() is compared in the successful rows alone; a failed declaration has no store to
        // check.
        if (!*r.error) {
            ASSERT_NE(decl, nullptr);
            EXPECT_EQ(decl->store(), r.store);
        }
        if (obj) obj->release();
    }
    EXPECT_EQ(tryDecl("audio:param-shared-storage", {{"param", "p"}, {"storage-type", "local"}}),
              "Invalid shared data name specified.");
}

// A parameter object of the interface the table maps to.
class CTestParamObject : public qel::CObject, public qel::CAudioParam {
public:
    using qel::CObject::operator new;
    using qel::CObject::operator delete;
};

TEST_F(ParamDeclarationsTest, ControllerTableFromItem)
{
    static const qel::CCreatorTableEntry table[] = {
        {"cctest:param", QEL_CREATOR(CTestParamObject), qel::CObject::registerHandlers}, {"", nullptr, nullptr}};
    static std::once_flag once;
    // Registration happens once per process, so repeating the test in the same run does not
    // register the class a second time.
    std::call_once(once, [] { qel::CError::release(qel::CClassInfo::registerCreators(table)); });
    qel::CObject* plugin = build<qel::CObject>(root, "core:object", "plugin", {});
    // "gain" implements the parameter interface and "plain" does not, which gives the table one
    // valid target and one it has to refuse.
    build<qel::CObject>(plugin, "cctest:param", "gain", {});
    build<qel::CObject>(plugin, "core:object", "plain", {});

    // Saves a controller map as the "ccmap" item: the number of pairs, then for each pair the
    // controller number, the path length and the path. cut drops that many bytes from the end
    // while the counts still claim them.
    auto item = [](std::vector<std::pair<int32_t, std::string>> pairs, size_t cut = 0) {
        std::string bytes;
        auto i32 = [&](int32_t v) {
            // Writes the lowest byte first, so 128 becomes 0x80, 0, 0, 0. The unsigned cast makes
            // -1 come out as four 0xff bytes.
            for (int k = 0; k < 4; ++k) bytes += char(uint32_t(v) >> (8 * k));
        };
        i32(int32_t(pairs.size()));
        for (auto& p : pairs) {
            i32(p.first);
            i32(int32_t(p.second.size()));
            bytes += p.second;
        }
        bytes.resize(bytes.size() - cut);
        qel::CByteBuffer data;
        data.assignBytes(bytes.data(), int(bytes.size()));
        EXPECT_EQ(qel::CAppData::local()->save("ccmap", data, nullptr, kAdat), nullptr);
    };

    {
        // The console is captured before the table is built, since loading happens during the
        // build.
        CCaptureConsole console;
        auto* cc = build<qel::CAudioCCTable>(plugin, "audio:cctable", "cctable", {});
        for (int n = 0; n < 128; ++n) EXPECT_EQ(cc->slot(n), nullptr);
        EXPECT_TRUE(console.lines.empty()) << "no item: an empty table and nothing logged";
        cc->release();
    }
    // Valid numbers run from 0 to 127, so 128 and -1 must be passed over without spoiling the
    // pairs around them. Number 3 appears twice, first with a usable target and then with "plain".
    item({{7, "plugin.gain"}, {8, "plugin.plain"}, {128, "plugin.gain"}, {-1, "plugin.gain"}, {9, "plugin.none"},
          {3, "plugin.gain"}, {3, "plugin.plain"}});
    auto* cc = build<qel::CAudioCCTable>(plugin, "audio:cctable", "cctable", {});
    EXPECT_NE(cc->slot(7), nullptr);
    EXPECT_EQ(cc->slot(8), nullptr) << "not a parameter object";
    EXPECT_EQ(cc->slot(9), nullptr);
    // The later pair replaces the earlier one even though its target is unusable, so the slot ends
    // up empty rather than keeping "gain".
    EXPECT_EQ(cc->slot(3), nullptr) << "the last pair of a number wins";
    // Shows that 128 was dropped and not clamped to the last slot.
    EXPECT_EQ(cc->slot(127), nullptr);
    cc->release();

    // The second path claims 11 bytes but 8 are left, so pair 6 is incomplete while pair 5 was
    // read in full.
    item({{5, "plugin.gain"}, {6, "plugin.gain"}}, 3);
    CCaptureConsole console;
    cc = build<qel::CAudioCCTable>(plugin, "audio:cctable", "cctable", {});
    EXPECT_FALSE(console.lines.empty()) << "a cut item is logged";
    EXPECT_NE(cc->slot(5), nullptr) << "pairs before the cut stay";
    EXPECT_EQ(cc->slot(6), nullptr);
}

}  // namespace
