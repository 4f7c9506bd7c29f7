// Uploads read from a file while the request goes out: the bytes arrive whole as a form's file
// part and as a raw body, again from their start when a redirect sends the request anew; only a
// regular file opens, at once; a file cut short under the upload fails the request.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/http_client.hpp"
#include "net/upload_bytes.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_io.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::net {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::run_io;
using murmurpad::testing::StandInReply;

// Bytes that differ from one position to the next, boundary-like lines among them.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) % 256);
  bytes.replace(size / 2, 14, "\r\n--boundary\r\n");
  return bytes;
}

fs::path written(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

StandInReply moved_to(const std::string& location) {
  StandInReply reply = StandInReply::text("", 307);
  reply.headers = {{"Location", location}};
  return reply;
}

TEST(HttpUpload, AFileArrivesWholeAsAFilePartAndAsARawBodyAlsoWhenARedirectSendsItAgain) {
  murmurpad::testing::TempDir folder;
  const std::string bytes = patterned(3'000'017);
  const fs::path file = written(folder.path() / "long meeting.wav", bytes);
  auto upload = UploadBytes::open_file(file);
  ASSERT_TRUE(upload) << upload.error();
  EXPECT_EQ(upload->size(), bytes.size());
  HttpStandIn server;
  server.on("POST", "/form", moved_to("/form-here"));
  server.on("POST", "/form-here", StandInReply::json(R"({"text":"hi"})"));
  server.on("POST", "/raw", moved_to("/raw-here"));
  server.on("POST", "/raw-here", StandInReply::json(R"({"upload_url":"u"})"));
  const HttpClient client = HttpClient::create().value();

  HttpRequest form("POST", server.base_url() + "/form");
  form.form = MultipartForm{}.file("file", *upload, "audio.wav", "audio/wav").text("model", "m");
  const auto formed = run_io(client.send(form));
  ASSERT_TRUE(formed) << formed.error().message;
  EXPECT_EQ(formed->status, 200);
  HttpRequest raw("POST", server.base_url() + "/raw");
  raw.upload = *upload;
  const auto posted = run_io(client.send(raw));
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->status, 200);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const std::size_t at : {0u, 1u}) {
    ASSERT_EQ(requests[at].parts.size(), 2u) << requests[at].path;
    EXPECT_EQ(requests[at].parts[0].file_name, "audio.wav");
    EXPECT_EQ(requests[at].parts[0].content_type, "audio/wav");
    EXPECT_TRUE(requests[at].parts[0].content == bytes) << requests[at].path;
    EXPECT_EQ(requests[at].parts[1].content, "m");
  }
  for (const std::size_t at : {2u, 3u}) {
    EXPECT_EQ(requests[at].header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_TRUE(requests[at].body == bytes) << requests[at].path;
  }
}

TEST(HttpUpload, OnlyARegularFileOpensAndNothingWaitsForAWriter) {
  murmurpad::testing::TempDir folder;
  const fs::path fifo = folder.path() / "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zeros = folder.path() / "zeros.wav";
  fs::create_symlink("/dev/zero", zeros);
  const fs::path directory = folder.path() / "folder.wav";
  fs::create_directory(directory);
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {fifo, "not a regular file"},
      {zeros, "not a regular file"},
      {directory, "not a regular file"},
      {folder.path() / "missing.wav", "No such file or directory (os error 2)"},
  };
  for (const auto& refused : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto opened = UploadBytes::open_file(refused.path);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_FALSE(opened) << refused.path;
    EXPECT_EQ(opened.error(), refused.error) << refused.path;
  }
}

TEST(HttpUpload, AFileCutShortUnderTheUploadFailsTheRequest) {
  murmurpad::testing::TempDir folder;
  const fs::path file = written(folder.path() / "audio.wav", patterned(1'000'000));
  auto upload = UploadBytes::open_file(file);
  ASSERT_TRUE(upload) << upload.error();
  fs::resize_file(file, 1000);
  HttpStandIn server;
  server.on("POST", "/raw", StandInReply::json("{}"));
  const HttpClient client = HttpClient::create().value();

  HttpRequest raw("POST", server.base_url() + "/raw");
  raw.upload = *upload;
  const auto posted = run_io(client.send(raw));

  EXPECT_FALSE(posted) << "status " << posted->status;
}

}  // namespace
}  // namespace murmurpad::net
