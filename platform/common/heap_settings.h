// Memory settings of the host's own heap.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace corvalinde {

// Blocks of this size or more are mapped on their own and given back to the
// system as soon as they are freed.
inline constexpr int kHeapMapThreshold = 128 * 1024;

// Fixes glibc's threshold for mapping a block on its own at kHeapMapThreshold
// in this process. By default the threshold rises each time such a block is
// freed, so that the large buffers of start-up (pages served, call bodies)
// land inside the heap afterwards and stay there after their use. An
// environment that sets it (MALLOC_MMAP_THRESHOLD_, GLIBC_TUNABLES) keeps its
// own value. WebKit's processes keep glibc's default: there the fixed
// threshold saved nothing more and the sign-in looked slower. Call first
// thing in main, before any thread starts.
void KeepLargeBlocksOutOfTheHeap();

// Gives the heap's free pages back to the system once the process has been
// quiet for a while: the work of a start, a sign-in or a report leaves freed
// memory in the heap that glibc otherwise keeps for reuse.
//
//   QuietHeapTrim trim(std::chrono::seconds(2));
//   ... after each piece of work: trim.Touch();
//
// Runs on the default GLib main context; call from its thread only.
class QuietHeapTrim {
 public:
  // `trim` runs once `quiet` has passed without a Touch (malloc_trim by default).
  explicit QuietHeapTrim(std::chrono::milliseconds quiet, std::function<void()> trim = {});
  ~QuietHeapTrim();
  QuietHeapTrim(const QuietHeapTrim&) = delete;
  QuietHeapTrim& operator=(const QuietHeapTrim&) = delete;

  // Some work just ended: the trim waits for `quiet` from now.
  void Touch();

 private:
  static gboolean OnQuiet(gpointer self);
  void Arm(gint64 delay_us);

  const gint64 quiet_us_;
  std::function<void()> trim_;
  gint64 last_touch_us_ = 0;
  guint source_ = 0;
};

}  // namespace corvalinde
