// The multipart upload's body read in pieces as libcurl asks for it, and the
// file checks made before a request exists. The bytes on the wire are
// checked end to end against the fake cloud (ui/sync/mediaTransfer.test.ts).
#include "platform/services/http/multipart_upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/permissions.h"
#include "platform/common/scratch_dir.h"
#include "platform/services/fs/fs_operations.h"

namespace corvalinde::http {
namespace {

namespace fs = std::filesystem;

// Two fields show that order is kept, and the quote in the file name shows the escaping.
const MultipartForm kForm{{{"assetKey", "photo:p1"}, {"kind", "photo"}}, "file", "a\"b.jpg", "image/jpeg"};

// Spelled out by hand rather than built with the class's own helpers, so a mistake in those shows
// up as a difference.
std::string Expected(const std::string& boundary, const std::string& bytes) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"assetKey\"\r\n\r\nphoto:p1\r\n" +
         "--" + boundary + "\r\nContent-Disposition: form-data; name=\"kind\"\r\n\r\nphoto\r\n" +
         "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a%22b.jpg\"\r\n" +
         "Content-Type: image/jpeg\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
}

// The whole body read in pieces of `step` bytes.
Result<std::string> ReadInPieces(MultipartFileBody& body, size_t step) {
  // Sized from Size(), so a body shorter or longer than it claims cannot match the expected text.
  std::string all(body.Size(), '\0');
  for (uint64_t at = 0; at < body.Size();) {
    auto got = body.ReadAt(at, all.data() + at, std::min<uint64_t>(step, body.Size() - at));
    if (!got.ok()) return Result<std::string>::Error(got.error());
    // A read of nothing before the end would otherwise loop forever.
    if (*got == 0) return Result<std::string>::Error("stopped early");
    at += *got;
  }
  return all;
}

class MultipartUploadTest : public ::testing::Test {
 protected:
  // `env_` holds only a raw pointer to the capability, which `capability_` keeps alive. The
  // service's URL scope is a plain prefix test: `rfind(prefix, 0) == 0` holds only when the URL
  // starts with the prefix.
  void SetUp() override {
    root_ = *CanonicalPath(tmp_.path());
    env_.app_data = root_ / "data" / "fr.corvalinde.desktop";
    fs::create_directories(env_.app_data / "accounts" / "u1");
    capability_ = main_window_capability(env_.app_data);
    env_.capability = capability_.get();
    service_ = std::make_unique<HttpService>([](const std::string& url) { return url.rfind("http://127.0.0.1:9/", 0) == 0; });
  }
  // The temporary stream is closed at the end of its statement, so the bytes are on file before
  // the path is returned. The folder must exist already; SetUp makes it.
  fs::path Write(const std::string& relative, const std::string& bytes) {
    const fs::path path = env_.app_data / "accounts" / "u1" / relative;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  Reply Upload(const fs::path& path, const std::string& url = "http://127.0.0.1:9/api/media/upload-v2") {
    Call call;
    call.command = "plugin:http|fetch_multipart";
    call.args = {{"clientConfig", {{"method", "POST"}, {"url", url}, {"headers", json::array()}}},
                 {"path", path.string()}, {"fieldName", "file"}, {"fileName", "a.jpg"}, {"mimeType", "image/jpeg"},
                 {"fields", json::array({json::array({"kind", "photo"})})}};
    return FetchMultipart(*service_, call, [this](const Call& c) { return fs_ops::OpenRegularForReading(env_, c, "path", "baseDir"); });
  }

  // Members are destroyed in reverse order: the service goes first and the scratch folder last.
  ScratchDir tmp_;
  fs::path root_;
  HostEnvironment env_;
  std::unique_ptr<Capability> capability_;
  std::unique_ptr<HttpService> service_;
};

TEST_F(MultipartUploadTest, TheBodyIsTheFormAroundTheFileWhateverThePiecesAsked) {
  std::string bytes;
  // Running numbers make a misplaced piece visible, and the NUL after each one catches code that
  // treats the file as a C string.
  for (int i = 0; bytes.size() < 300000; ++i) bytes += std::to_string(i) + '\0';
  const fs::path path = Write("p1.jpg", bytes);
  // One byte stops at every offset, 7 falls across the section edges, and 1 MiB exceeds the whole
  // body, so one call must return head, file and tail together.
  for (size_t step : {size_t{1}, size_t{7}, size_t{65536}, size_t{1} << 20}) {
    // Opened anew for each pass, since the body closes its descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY);
    MultipartFileBody body(kForm, "B0undary", fd, bytes.size());
    EXPECT_EQ(body.ContentType(), "multipart/form-data; boundary=B0undary");
    EXPECT_EQ(body.Size(), Expected("B0undary", bytes).size());
    auto read = ReadInPieces(body, step);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, Expected("B0undary", bytes)) << "pieces of " << step;
  }
  // An empty file still makes a whole form.
  MultipartFileBody empty(kForm, "B", ::open(Write("empty.jpg", "").c_str(), O_RDONLY), 0);
  // With a size of 0 the file loop is skipped and the tail follows the head directly.
  EXPECT_EQ(*ReadInPieces(empty, 5), Expected("B", ""));
}

TEST_F(MultipartUploadTest, AFileThatShrinksWhileSentEndsTheBodyWithAnError) {
  const fs::path path = Write("p1.jpg", std::string(1000, 'x'));
  // The body is told 1000 bytes before the file is cut to 10. The first read copies the head and
  // those 10 bytes, then pread returns 0 and the call fails.
  MultipartFileBody body(kForm, "B", ::open(path.c_str(), O_RDONLY), 1000);
  fs::resize_file(path, 10);
  auto read = ReadInPieces(body, 4096);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "the file to send became shorter while it was sent");
}

TEST_F(MultipartUploadTest, OnlyARegularFileOfTheFileScopeIsSentAndOnlyToTheUrlScope) {
  const fs::path photo = Write("p1.jpg", "jpeg");
  // Success here means that a request was made, not that anything was sent.
  EXPECT_TRUE(Upload(photo).ok()) << Upload(photo).body;

  std::ofstream(root_ / "secret.txt") << "secret";
  EXPECT_EQ(Upload(root_ / "secret.txt").body, "forbidden path: " + (root_ / "secret.txt").string());
  // A link inside the scope is judged by where it leads, as the file
  // service judges it: to a file outside, refused.
  const fs::path away = env_.app_data / "accounts" / "u1" / "away.jpg";
  fs::create_symlink(root_ / "secret.txt", away);
  EXPECT_EQ(Upload(away).body, "forbidden path: " + away.string());

  const fs::path folder = env_.app_data / "accounts" / "u1" / "photos";
  fs::create_directories(folder);
  // Only the start of the text is compared; the reason that follows is left open.
  EXPECT_EQ(Upload(folder).body.rfind("failed to read file at path: " + folder.string(), 0), 0u) << Upload(folder).body;
  // A pipe is refused at once rather than waited on.
  const fs::path pipe = env_.app_data / "accounts" / "u1" / "pipe.jpg";
  // A plain open of a pipe for reading waits for a writer, so a regression here would hang the
  // test rather than fail it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(Upload(pipe).body.rfind("failed to read file at path: " + pipe.string(), 0), 0u) << Upload(pipe).body;

  // The same photo was accepted above, so only the address can cause this refusal.
  EXPECT_EQ(Upload(photo, "http://elsewhere.example/up").body, "url not allowed on the configured scope: http://elsewhere.example/up");
}

}  // namespace
}  // namespace corvalinde::http
