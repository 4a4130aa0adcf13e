/*
 * Holds openat2 and the component walk to the same answers by running one set of cases through
 * both, comparing content and errno. The fixture lays out a folder to open beneath, a sibling
 * outside it, and links that lead out or stay inside. A separate test covers OpenRegularBeneath,
 * which also judges the type of what it opened and must not wait on a FIFO.
 */
#include "platform/common/open_beneath.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/common/open_without_links.h"
#include "platform/common/scratch_dir.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

using Opener = int (*)(int, const fs::path&, int, mode_t);

// Both ways of opening: openat2 (where the kernel has it) and the walk.
class OpenBeneathTest : public ::testing::TestWithParam<Opener> {
 protected:
  // The outside file really exists, so a refused path fails because of the rule broken and not
  // because its target is missing.
  void SetUp() override {
    dir_.Write("scope/photos/a.jpg", "inside");
    dir_.Write("outside/secret.txt", "secret");
    fs::create_symlink(dir_.path() / "outside", dir_.path() / "scope" / "away");
    fs::create_symlink(dir_.path() / "outside" / "secret.txt", dir_.path() / "scope" / "s.txt");
    fs::create_symlink("photos", dir_.path() / "scope" / "near");  // a link that stays inside is refused too
  }
  // A failure and an empty file both give an empty string, so `err` tells them apart. It is taken
  // right after the open, before read or close can change errno.
  std::string Read(const fs::path& relative, int* err) {
    const OpenFolder root = OpenFolder::WithoutLinks(dir_.path() / "scope");
    // A call through a function pointer has no default arguments, so the mode is spelled out.
    const int fd = GetParam()(root.fd(), relative, O_RDONLY, 0);
    *err = fd < 0 ? errno : 0;
    if (fd < 0) return {};
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }
  ScratchDir dir_;
};

TEST_P(OpenBeneathTest, OpensBelowTheFolderAndRefusesLinksAndWaysOut) {
  int err = 0;
  EXPECT_EQ(Read("photos/a.jpg", &err), "inside");
  EXPECT_EQ(err, 0);
  // Each ".." case here ends outside the folder. The walk refuses any "..", while openat2 refuses
  // only one that leaves, so a path such as "photos/../photos/a.jpg" would get different answers.
  // For "near/a.jpg" the walk first meets ENOTDIR, then finds the link and reports ELOOP.
  const struct {
    const char* relative;
    int err;
  } refused[] = {
      {"away/secret.txt", ELOOP}, {"s.txt", ELOOP}, {"near/a.jpg", ELOOP},
      {"../outside/secret.txt", EXDEV}, {"photos/../../outside/secret.txt", EXDEV},
      {"missing/a.jpg", ENOENT}, {"photos/a.jpg/x", ENOTDIR},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(Read(c.relative, &err), "") << c.relative;
    EXPECT_EQ(err, c.err) << c.relative << ": " << std::strerror(err);
  }
  EXPECT_EQ(Read((dir_.path() / "outside" / "secret.txt").string(), &err), "");
  EXPECT_EQ(err, EXDEV) << "an absolute path leaves the folder";
  const OpenFolder scope = OpenFolder::WithoutLinks(dir_.path() / "scope");
  errno = 0;
  // With O_PATH the walk's O_NOFOLLOW opens the link itself, so its ELOOP comes from a later fstat
  // check.
  EXPECT_LT(GetParam()(scope.fd(), "s.txt", O_PATH, 0), 0) << "a link is refused for a look at its metadata too";
  EXPECT_EQ(errno, ELOOP);

  // Creating goes through the same checks.
  const OpenFolder root = OpenFolder::WithoutLinks(dir_.path() / "scope");
  const int created = GetParam()(root.fd(), "photos/b.jpg", O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(created, 0);
  if (created >= 0) ::close(created);
  // Without O_EXCL, following the link would create the file outside; the next check proves that
  // nothing appeared there.
  EXPECT_LT(GetParam()(root.fd(), "away/new.txt", O_WRONLY | O_CREAT, 0600), 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "new.txt"));
}

// Every case gets a fresh fixture, so "photos/b.jpg" can be created with O_EXCL in both runs.
// Where openat2 is not available, OpenBeneath falls back to the walk and both runs test that.
INSTANTIATE_TEST_SUITE_P(BothWays, OpenBeneathTest, ::testing::Values(&OpenBeneath, &OpenBeneathByWalk));

// A FIFO, a socket or a folder is refused at once; a regular file opens blocking.
TEST(OpenRegularBeneath, OnlyARegularFileOpensAndNothingWaits) {
  ScratchDir dir;
  dir.Write("file", "x");
  fs::create_directories(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (dir.path() / "sock").string();
  // The strict comparison leaves room for the terminating zero, which the strcpy below needs as it
  // checks no length.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const OpenFolder root = OpenFolder::WithoutLinks(dir.path());

  const auto started = std::chrono::steady_clock::now();
  // The same errno arises in two ways: a FIFO opened for reading succeeds without waiting and is
  // refused by its type, while one opened for writing with no reader gets ENXIO from the kernel.
  // "/dev/null" is refused as an absolute path before its type matters.
  const struct {
    const char* name;
    int flags;
    int err;
  } refused[] = {
      {"fifo", O_RDONLY, kNotRegularFile}, {"fifo", O_WRONLY, kNotRegularFile},
      {"fifo", O_WRONLY | O_CREAT | O_TRUNC, kNotRegularFile}, {"sock", O_RDONLY, kNotRegularFile},
      {"folder", O_RDONLY, EISDIR}, {"/dev/null", O_RDONLY, EXDEV},
  };
  for (const auto& c : refused) {
    errno = 0;
    EXPECT_LT(OpenRegularBeneath(root.fd(), c.name, c.flags, 0600), 0) << c.name;
    EXPECT_EQ(errno, c.err) << c.name << " " << c.flags << ": " << std::strerror(errno);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

  struct stat st {};
  // The file is opened with O_NONBLOCK internally, and the flag is cleared again because the
  // caller did not ask for it.
  const int fd = OpenRegularBeneath(root.fd(), "file", O_RDONLY, 0, &st);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(st.st_size, 1);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the file is read blocking";
  ::close(fd);
  ::close(sock);
}

}  // namespace
}  // namespace corvalinde
