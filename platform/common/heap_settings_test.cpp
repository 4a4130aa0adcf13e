#include "platform/common/heap_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvalinde {
namespace {

using std::chrono::milliseconds;

// Turns the default main context until `done` holds or `limit` has passed.
template <typename Done>
void SpinUntil(Done done, milliseconds limit) {
  const gint64 end = g_get_monotonic_time() + limit.count() * 1000;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

TEST(QuietHeapTrim, TrimsOnceWhenQuietAfterTheLastTouch) {
  std::vector<gint64> trims;
  QuietHeapTrim trim(milliseconds(100), [&] { trims.push_back(g_get_monotonic_time()); });
  trim.Touch();
  SpinUntil([] { return false; }, milliseconds(60));
  // A touch before the quiet period ends postpones the trim past it.
  const gint64 last_touch = g_get_monotonic_time();
  trim.Touch();
  trim.Touch();
  SpinUntil([&] { return !trims.empty(); }, milliseconds(5000));
  ASSERT_EQ(trims.size(), 1u);
  EXPECT_GE(trims[0] - last_touch, 100 * 1000);
  // Nothing more without new work; new work trims again.
  SpinUntil([] { return false; }, milliseconds(300));
  EXPECT_EQ(trims.size(), 1u);
  trim.Touch();
  SpinUntil([&] { return trims.size() == 2; }, milliseconds(5000));
  EXPECT_EQ(trims.size(), 2u);
}

TEST(QuietHeapTrim, NothingRunsAfterItIsGone) {
  int trims = 0;
  {
    QuietHeapTrim trim(milliseconds(20), [&] { ++trims; });
    trim.Touch();
  }
  SpinUntil([] { return false; }, milliseconds(100));
  EXPECT_EQ(trims, 0);
}

}  // namespace
}  // namespace corvalinde
