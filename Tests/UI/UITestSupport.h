// Shared fixture of the UI tests: the object-tree fixture plus the process's main-loop
// service attached to our own run loop on the test's thread, and a bridge object.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "../Core/CObjectTestSupport.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "UI/CStdEventBridge.h"
#include "UI/CUIEventBridge.h"

namespace qeltest {

inline void registerUITestTypes()
{
    registerTestTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"uitest:ui-event-bridge", QEL_CREATOR(qel::CStdEventBridge), qel::CStdEventBridge::registerHandlers},
            {"", nullptr, nullptr},
        };
        qel::CError* e = qel::CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr);
        qel::CError::release(e);
    });
}

class CUIFixture : public CObjectFixture {
protected:
    void SetUp() override
    {
        CObjectFixture::SetUp();
        registerUITestTypes();
        ASSERT_EQ(qel::CMainLoopService::initProcess(), nullptr);
        service = qel::CMainLoopService::instance();
        ASSERT_TRUE(service->attach(&loop));
        bridge = add<qel::CStdEventBridge>(root, "uitest:ui-event-bridge", "ui");
        ASSERT_NE(bridge, nullptr);
    }
    void TearDown() override
    {
        CObjectFixture::TearDown();
        service->detach(&loop);
        qel::CMainLoopService::releaseProcess();
    }

    qel::CRunLoop loop;
    qel::CMainLoopService* service = nullptr;
    qel::CStdEventBridge* bridge = nullptr;
};

}  // namespace qeltest
