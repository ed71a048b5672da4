// A recording the test host could not open: said once at open, and read as silence by the
// sessions that go on feeding the plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InputRecording.h"

TEST(InputRecording, ARecordingThatDidNotOpenReadsAsSilence)
{
    for (const char* path : {"/nonexistent/tone.wav", ""}) {
        SCOPED_TRACE(path);
        host::InputRecording recording;
        std::string error;
        EXPECT_FALSE(recording.open(path, error));
        EXPECT_FALSE(error.empty());
        std::vector<std::vector<float>> out(2, std::vector<float>(64, 1.0f));
        EXPECT_EQ(recording.read(out, 64, 64), 0);
        for (const std::vector<float>& channel : out)
            for (float v : channel) ASSERT_EQ(v, 0.0f);
        EXPECT_EQ(recording.frames(), 0);
    }
}
