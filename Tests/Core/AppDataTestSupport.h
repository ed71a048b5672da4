// Shared set-up of the application-data tests: a private settings tree (preferences folder
// through XDG_CONFIG_HOME, a settings root standing for the folder beside the bundle), the
// embedded defaults the tests read, and helpers that write item files.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "CObjectTestSupport.h"
#include "StreamTestSupport.h"
#include "../Support/StoredItemSupport.h"

namespace qeltest {

constexpr uint32_t kDstr = qel::qelFourCC("dstr");
constexpr uint32_t kAdat = qel::qelFourCC("adat");

// The first line of an error, "<none>" for success; frees the error.
inline std::string errorLine(qel::CError* e)
{
    if (!e) return "<none>";
    std::string s = e->message().cstr();
    qel::CError::release(e);
    return s;
}

// An item file's bytes: one compressed block.
inline std::string itemBytes(uint32_t id, const std::string& payload)
{
    qel::CByteBuffer data;
    data.assignBytes(payload.data(), int(payload.size()));
    qel::CWriteSeqBuffer out;
    qel::CError* e = out.writeCompressedData(data, id);
    EXPECT_EQ(e, nullptr);
    qel::CError::release(e);
    std::string bytes(size_t(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

inline void writeItem(const std::string& path, uint32_t id, const std::string& payload)
{
    writeFile(path, itemBytes(id, payload));
}

inline void makeFolder(const std::string& path) { std::system(("mkdir -p '" + path + "'").c_str()); }

// The embedded defaults of the tests, entered once in the process's resource map: the
// colour-scheme name exactly as shipped (28 bytes, "Gray") and a palette cache.
inline void registerTestDefaults()
{
    static std::vector<uint8_t>* blobs = [] {
        auto* b = new std::vector<uint8_t>[2];
        const uint8_t gray[28] = {0x64, 0x73, 0x74, 0x72, 0x08, 0x00, 0x00, 0x00, 0x09, 0x00, 0x24, 0x00, 0x78, 0x5E,
                                  0x63, 0x61, 0x60, 0x60, 0x70, 0x2F, 0x4A, 0xAC, 0x04, 0x00, 0x03, 0xD5, 0x01, 0x98};
        auto blob = [](const uint8_t* bytes, size_t n) {
            std::vector<uint8_t> v(n + 4);
            for (int k = 0; k < 4; ++k) v[size_t(k)] = uint8_t(n >> (8 * k));
            std::memcpy(v.data() + 4, bytes, n);
            return v;
        };
        b[0] = blob(gray, sizeof gray);
        const std::string palette = itemBytes(kAdat, "embedded palette cache");
        b[1] = blob(reinterpret_cast<const uint8_t*>(palette.data()), palette.size());
        return b;
    }();
    static const qel::CResourceEntry table[] = {
        {blobs[0].data(), "AppDataLocal_uicolor-name"},
        {blobs[1].data(), "AppDataLocal_ui-palette-cache"},
        {nullptr, nullptr},
    };
    qel::CResourceReader::registerTable(table);
}

// A fresh settings tree per test: <tmp>/config/ is the preferences folder, <tmp>/plugins/
// the settings root. The environment and the root are restored afterwards.
class CAppDataSandbox {
public:
    void setUp()
    {
        char tmpl[] = "/tmp/qel-appdata-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        prefs = base + "/config/";
        root = base + "/plugins/";
        makeFolder(prefs);
        makeFolder(root);
        const char* old = getenv("XDG_CONFIG_HOME");
        m_hadConfig = old != nullptr;
        if (old) m_oldConfig = old;
        setenv("XDG_CONFIG_HOME", prefs.substr(0, prefs.size() - 1).c_str(), 1);
        m_oldRoot = qel::CSystem::getSettingsRoot();
        qel::CSystem::setSettingsRoot(root.c_str());
        registerTestDefaults();
    }
    void tearDown()
    {
        qel::CSystem::setSettingsRoot(m_oldRoot);
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (!base.empty()) std::system(("rm -rf '" + base + "'").c_str());
    }

    std::string base, prefs, root;

private:
    bool m_hadConfig = false;
    std::string m_oldConfig;
    qel::CString m_oldRoot;
};

class CAppDataFixture : public ::testing::Test, public CAppDataSandbox {
protected:
    void SetUp() override { setUp(); }
    void TearDown() override { tearDown(); }
    static std::string errorText(qel::CError* e) { return errorLine(e); }
};

}  // namespace qeltest
