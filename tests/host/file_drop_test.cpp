/*
 * Checks how dropped URIs become paths: `dropped_paths` takes a null-terminated URI array and
 * leaves out what isn't a local file, and `drop_payload` turns the remaining paths into JSON for a
 * page.
 */
#include "host/file_drop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurpad::host {
namespace {

struct DropCase {
  const char* uri;
  const char* path;  // nullptr: left out
};

TEST(FileDropTest, OnlyLocalFileUrisBecomePaths) {
  // A host equal to this machine's own name counts as local. The string needs a name because
  // `cases` keeps only its `c_str()` pointer.
  const std::string here = std::string("file://") + g_get_host_name() + "/srv/a.wav";
  const DropCase cases[] = {
      {"file:///home/me/take%20one.wav", "/home/me/take one.wav"},
      {"file:///home/me/%E5%BD%95%E9%9F%B3.m4a", "/home/me/录音.m4a"},
      {"file://localhost/tmp/x.mp3", "/tmp/x.mp3"},
      {here.c_str(), "/srv/a.wav"},
      {"file://fileserver.example/share/x.mp3", nullptr},
      {"https://example.org/x.wav", nullptr},
      {"file:relative.wav", nullptr},
      {"file:///home/me/%FF.wav", nullptr},  // not UTF-8: no page could name it back
      {"", nullptr},
  };
  for (const DropCase& c : cases) {
    const char* uris[] = {c.uri, nullptr};
    const std::vector<std::string> paths = dropped_paths(uris);
    if (c.path == nullptr) {
      EXPECT_TRUE(paths.empty()) << c.uri;
    } else {
      EXPECT_EQ(paths, std::vector<std::string>{c.path}) << c.uri;
    }
  }
}

TEST(FileDropTest, PathsKeepTheirOrderInThePayload) {
  const char* uris[] = {"file:///b/2.wav", "mailto:x@example.org", "file:///a/1%22.mp4", nullptr};
  // The mailto entry drops out without leaving a gap, and `%22` decodes to a quote that the JSON
  // must escape.
  EXPECT_EQ(drop_payload(dropped_paths(uris)), R"({"paths":["/b/2.wav","/a/1\".mp4"]})");
  EXPECT_EQ(drop_payload(dropped_paths(nullptr)), R"({"paths":[]})");
}

}  // namespace
}  // namespace murmurpad::host
