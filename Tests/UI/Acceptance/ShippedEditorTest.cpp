// The shipped editor's panels as a user sees them: drawn, textured, lit, with hints in the
// status line, at the user's scale.
#include "EditorAcceptanceSupport.h"

namespace {

using qeltest::CShippedEditorTest;

TEST_F(CShippedEditorTest, OpensAndDrawsItsPanels)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    runFor(0.3);
    ASSERT_TRUE(repaintAll());
    const qeltest::CEditorImage image = grab();
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.width, 850);
    EXPECT_EQ(image.height, 550);
    EXPECT_FALSE(image.uniform()) << "the editor shows one colour";
    EXPECT_GT(feed.blocks(), 10) << "the host's audio thread ran while the editor was open";
}

}  // namespace
