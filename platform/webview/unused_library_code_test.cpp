#include "platform/webview/unused_library_code.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvalinde {
namespace {

// One library's mappings as the kernel lists them, and mappings that look
// like it but must be kept.
constexpr std::string_view kSmaps =
    "55d0c0a00000-55d0c0a02000 r--p 00000000 fe:00 131  /usr/bin/program\n"
    "Rss:                   8 kB\n"
    "Anonymous:             0 kB\n"
    // The library's code: dropped.
    "7f81d6200000-7f81dc97c000 r-xp 00000000 fe:00 332525                     /usr/lib/libLLVM-15.so.1\n"
    "Size:             106992 kB\n"
    "Rss:               34700 kB\n"
    "Anonymous:             0 kB\n"
    "AnonHugePages:         0 kB\n"
    "VmFlags: rd ex mr mw me sd\n"
    // Its relocated tables (not code, copied on write): kept.
    "7f81dc97d000-7f81dd19b000 r--p 0677c000 fe:00 332525                     /usr/lib/libLLVM-15.so.1\n"
    "Rss:                8292 kB\n"
    "Anonymous:          8292 kB\n"
    // Code with a page copied on write (patched in place): kept.
    "7f81e0000000-7f81e0010000 r-xp 00000000 fe:00 7  /opt/llvm/libLLVM-16.so\n"
    "Rss:                  64 kB\n"
    "Anonymous:             4 kB\n"
    // Writable or shared code: kept.
    "7f81e1000000-7f81e1010000 rwxp 00000000 fe:00 7  /opt/llvm/libLLVM-17.so\n"
    "Anonymous:             0 kB\n"
    "7f81e2000000-7f81e2010000 r-xs 00000000 fe:00 7  /opt/llvm/libLLVM-18.so\n"
    "Anonymous:             0 kB\n"
    // The prefix in a folder's name only, and anonymous code: kept.
    "7f81e3000000-7f81e3010000 r-xp 00000000 fe:00 7  /opt/libLLVM/libother.so\n"
    "Anonymous:             0 kB\n"
    "7f81e4000000-7f81e4010000 r-xp 00000000 00:00 0 \n"
    "Anonymous:             0 kB\n"
    // No "Anonymous:" field: nothing says its pages are the file's: kept.
    "7f81e5000000-7f81e5010000 r-xp 00000000 fe:00 7  /usr/lib/libLLVM-19.so\n"
    "Rss:                  64 kB\n"
    "7ffd1b9e0000-7ffd1ba01000 rw-p 00000000 00:00 0                          [stack]\n"
    "Rss:                  12 kB\n";

TEST(LibraryCodeToRelease, OnlyPrivateUncopiedCodeOfTheNamedLibrary) {
  const auto found = LibraryCodeToRelease(kSmaps, "libLLVM");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].start, 0x7f81d6200000u);
  EXPECT_EQ(found[0].end, 0x7f81dc97c000u);
  EXPECT_EQ(found[0].resident_bytes, 34700u * 1024);
  EXPECT_TRUE(LibraryCodeToRelease(kSmaps, "libvips").empty());
  EXPECT_TRUE(LibraryCodeToRelease("", "libLLVM").empty());
}

// A file mapped twice as code: once as loaded, once patched before it was
// made executable (a page copied on write, as text relocations leave).
class ReleaseLibraryCodeTest : public testing::Test {
 protected:
  static constexpr std::size_t kPages = 4;

  void SetUp() override {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    name_ = "libcorvalinde-code-fixture-" + std::to_string(getpid()) + ".so";
    path_ = std::filesystem::temp_directory_path() / name_;
    std::string bytes(kPages * page_, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(path_, std::ios::binary) << bytes;
    file_bytes_ = bytes;
  }
  void TearDown() override {
    for (void* mapping : {loaded_, patched_}) {
      if (mapping != nullptr && mapping != MAP_FAILED) munmap(mapping, kPages * page_);
    }
    std::filesystem::remove(path_);
  }

  // Maps the fixture privately; `patch` writes its first byte before the mapping becomes code.
  void* MapAsCode(bool patch) {
    const int fd = open(path_.c_str(), O_RDONLY);
    void* mapping = mmap(nullptr, kPages * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapping == MAP_FAILED) return mapping;
    if (patch) static_cast<char*>(mapping)[0] = 'P';
    mprotect(mapping, kPages * page_, PROT_READ | PROT_EXEC);
    return mapping;
  }

  std::size_t page_ = 0;
  std::string name_;
  std::filesystem::path path_;
  std::string file_bytes_;
  void* loaded_ = nullptr;
  void* patched_ = nullptr;
};

TEST_F(ReleaseLibraryCodeTest, DropsTheFilesOwnPagesAndKeepsCopiedOnes) {
  loaded_ = MapAsCode(/*patch=*/false);
  patched_ = MapAsCode(/*patch=*/true);
  ASSERT_NE(loaded_, MAP_FAILED);
  ASSERT_NE(patched_, MAP_FAILED);
  // Every page of the loaded copy resident, as after a library's start-up.
  std::size_t sum = 0;
  for (std::size_t i = 0; i < kPages; ++i) sum += static_cast<unsigned char>(static_cast<char*>(loaded_)[i * page_]);
  EXPECT_GT(sum, 0u);

  const auto released = ReleaseLibraryCode(name_);
  ASSERT_TRUE(released.ok()) << released.error();
  EXPECT_EQ(*released, kPages * page_);

  // Nothing of the loaded copy left resident, and what a reader gets is the file's bytes.
  std::ifstream smaps("/proc/self/smaps");
  const std::string text{std::istreambuf_iterator<char>(smaps), std::istreambuf_iterator<char>()};
  const auto after = LibraryCodeToRelease(text, name_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].start, reinterpret_cast<std::uintptr_t>(loaded_));
  EXPECT_EQ(after[0].resident_bytes, 0u);
  EXPECT_EQ(std::memcmp(loaded_, file_bytes_.data(), file_bytes_.size()), 0);
  // The patched copy kept its patch.
  EXPECT_EQ(static_cast<char*>(patched_)[0], 'P');
  EXPECT_EQ(std::memcmp(static_cast<char*>(patched_) + 1, file_bytes_.data() + 1, file_bytes_.size() - 1), 0);
}

}  // namespace
}  // namespace corvalinde
