// The module entered once for the whole test program, as a host's ModuleEntry enters it, in a
// settings folder of its own; every test file of the plug-in shell includes this, so there is
// one registration however many of them a program is built from.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Audio/VST/CPluginModule.h"
#include "Core/CString.h"
#include "Core/CSystem.h"

namespace qeltest {

class ModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qel-wrapper-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_base = tmpl;
        setenv("XDG_CONFIG_HOME", (m_base + "/config").c_str(), 1);
        qel::CSystem::setSettingsRoot(qel::CString((m_base + "/plugins/").c_str()));
        ASSERT_TRUE(qel::CPluginModule::enter());
    }
    void TearDown() override
    {
        qel::CPluginModule::exit();
        if (!m_base.empty()) std::system(("rm -rf '" + m_base + "'").c_str());
    }

private:
    std::string m_base;
};

inline ::testing::Environment* const kModuleEnvironment = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

}  // namespace qeltest
