// The paths a dropped "text/uri-list" names: local "file:" URIs only, escapes decoded, one
// path per line whatever the line ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Platform/CX11DropTarget.h"

using namespace qel;

TEST(CX11DropTargetUris, LocalFileUrisBecomePaths)
{
    const struct {
        const char* list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///tmp/a.wav\r\n", {"/tmp/a.wav"}},
        {"file:///tmp/a.wav\r\nfile:///tmp/b.csv", {"/tmp/a.wav", "/tmp/b.csv"}},
        {"file://localhost/home/x/tone%20one.wav\n", {"/home/x/tone one.wav"}},
        {"file:/tmp/short.aspc\n", {"/tmp/short.aspc"}},
        {"# a comment\r\nfile:///tmp/%C3%A9t%C3%A9.wav\r\n", {"/tmp/\xC3\xA9t\xC3\xA9.wav"}},
        {"file:///tmp/100%25.wav\r\nfile:///tmp/bad%zz.wav\r\n", {"/tmp/100%.wav", "/tmp/bad%zz.wav"}},
        {"file://otherhost/tmp/a.wav\r\nhttp://example.org/a.wav\r\nfile:relative.wav\r\n\r\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        CStringArray paths;
        CX11DropTarget::parseUriList(c.list, int(std::string(c.list).size()), paths);
        std::vector<std::string> got;
        for (int i = 0; i < paths.count(); ++i) {
            CByteBuffer utf8;
            paths[i].toUTF8(utf8);
            got.emplace_back(reinterpret_cast<const char*>(utf8.data()));
        }
        EXPECT_EQ(got, c.paths) << c.list;
    }
}
