// LinkSwapper: for tests of link races. While alive, a thread swaps two
// entries (a folder and a link to a folder elsewhere) back and forth with
// renameat2(RENAME_EXCHANGE), as a page renaming in a loop or another
// program would, so that a path checked at one instant names the other
// entry the next.
//
//   LinkSwapper swap(app / "pics", app / "elsewhere");  // "elsewhere" -> /outside
//   for (int i = 0; i < 300; ++i) EXPECT_NE(ReadThrough(app / "pics/p.jpg"), "outside");
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace corvalinde {

class LinkSwapper {
 public:
  LinkSwapper(std::filesystem::path a, std::filesystem::path b)
      : thread_([this, a = std::move(a), b = std::move(b)] {
          while (!stop_) {
            if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
          }
        }) {}
  ~LinkSwapper() {
    stop_ = true;
    thread_.join();
  }
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

  // How many swaps were made so far.
  long swaps() const { return swaps_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

}  // namespace corvalinde
