// The application start of the UI test program: every layer's classes bound to their rows,
// then the one start, so that view tests and tests that build an instance with an editor see
// the same registered classes whichever runs first.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "../Audio/ParamConverterFixture.h"
#include "UI/UIClasses.h"

namespace qeltest {

inline const CStartRecord& startUIApplication()
{
    static std::once_flag once;
    std::call_once(once, [] { EXPECT_EQ(errorText(qel::bindUIClasses(), true), ""); });
    const CStartRecord& start = startWithAudioParamClasses();
    EXPECT_EQ(start.error, "");
    return start;
}

}  // namespace qeltest
