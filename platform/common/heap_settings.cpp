// Memory settings of the program's processes.
#include "platform/common/heap_settings.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace corvalinde {

void KeepLargeBlocksOutOfTheHeap() {
  // glibc applied the environment's own choice, if it makes one.
  const char* inherited = std::getenv("MALLOC_MMAP_THRESHOLD_");
  if (inherited != nullptr && *inherited != '\0') return;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.mmap_threshold") != nullptr) return;
  mallopt(M_MMAP_THRESHOLD, kHeapMapThreshold);
}

QuietHeapTrim::QuietHeapTrim(std::chrono::milliseconds quiet, std::function<void()> trim)
    : quiet_us_(std::chrono::duration_cast<std::chrono::microseconds>(quiet).count()),
      trim_(trim ? std::move(trim) : [] { malloc_trim(0); }) {}

QuietHeapTrim::~QuietHeapTrim() {
  if (source_ != 0) g_source_remove(source_);
}

void QuietHeapTrim::Touch() {
  last_touch_us_ = g_get_monotonic_time();
  // One timer at a time: when it fires it waits on for the touches since.
  if (source_ == 0) Arm(quiet_us_);
}

void QuietHeapTrim::Arm(gint64 delay_us) {
  source_ = g_timeout_add(static_cast<guint>((delay_us + 999) / 1000), &QuietHeapTrim::OnQuiet, this);
}

gboolean QuietHeapTrim::OnQuiet(gpointer data) {
  auto* self = static_cast<QuietHeapTrim*>(data);
  self->source_ = 0;
  const gint64 quiet_for = g_get_monotonic_time() - self->last_touch_us_;
  if (quiet_for < self->quiet_us_) {
    self->Arm(self->quiet_us_ - quiet_for);
  } else {
    self->trim_();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace corvalinde
