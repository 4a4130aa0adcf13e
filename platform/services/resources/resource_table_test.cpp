#include "platform/services/resources/resource_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace corvalinde {
namespace {

// A resource that records its release, as a file handle closes its descriptor.
class Counted : public Resource {
 public:
  explicit Counted(std::atomic<int>& released) : released_(released) {}
  ~Counted() override { ++released_; }

 private:
  std::atomic<int>& released_;
};

class Other : public Resource {};

uint32_t AddFor(ResourceTable& table, const std::string& page, std::atomic<int>& released) {
  auto rid = table.Add(std::make_shared<Counted>(released), page);
  EXPECT_TRUE(rid.ok()) << rid.error();
  return rid.ok() ? *rid : 0;
}

TEST(ResourceTableTest, APageGoneReleasesEverythingItHeldAndItsIdsAreRefusedAsUnknown) {
  ResourceTable table;
  std::atomic<int> released = 0;
  std::vector<uint32_t> old;
  for (int i = 0; i < 5; ++i) old.push_back(AddFor(table, "first", released));
  old.push_back(AddFor(table, "", released));  // a caller that names no page

  table.PageGone();

  EXPECT_EQ(released, 6);
  EXPECT_EQ(table.size(), 0u);
  for (uint32_t rid : old) {
    EXPECT_EQ(table.Get<Counted>(rid).error(), "resource id " + std::to_string(rid) + " is invalid");
    EXPECT_EQ(table.Close(rid).error(), "resource id " + std::to_string(rid) + " is invalid");
  }
  // The next page's handles get new ids: none of the old ones reaches them.
  const uint32_t next = AddFor(table, "second", released);
  EXPECT_GT(next, old.back());
  for (uint32_t rid : old) EXPECT_FALSE(table.Get<Counted>(rid).ok());
  EXPECT_TRUE(table.Get<Counted>(next).ok());
}

TEST(ResourceTableTest, AGonePagesLateHandleIsReleasedAtOnceAndTheCurrentPageKeepsItsOwn) {
  ResourceTable table;
  std::atomic<int> released = 0;
  AddFor(table, "first", released);
  table.PageGone();
  const uint32_t current = AddFor(table, "second", released);
  const uint32_t unnamed = AddFor(table, "", released);
  released = 0;

  // An open of the gone page that finishes now: nothing of it stays.
  auto late = table.Add(std::make_shared<Counted>(released), "first");
  EXPECT_EQ(late.error(), "the page that made this call is gone");
  EXPECT_EQ(released, 1);
  // Nor does it, or another handle's close, touch what the current page holds.
  const uint32_t closed = AddFor(table, "second", released);
  ASSERT_TRUE(table.Close(closed).ok());
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(table.Get<Counted>(current).ok());
  EXPECT_TRUE(table.Get<Counted>(unnamed).ok());
  EXPECT_EQ(table.size(), 2u);
  // A kind other than the one asked for is refused as unknown.
  EXPECT_EQ(table.Get<Other>(current).error(), "resource id " + std::to_string(current) + " is invalid");

  // The current page goes in its turn.
  table.PageGone();
  EXPECT_EQ(released, 4);
  EXPECT_FALSE(table.Add(std::make_shared<Counted>(released), "second").ok());
  EXPECT_TRUE(table.Add(std::make_shared<Counted>(released), "").ok());
}

TEST(ResourceTableTest, APageWhoseFirstOpenRunsWhenItGoesIsGoneThoughItAddedNothing) {
  ResourceTable table;
  std::atomic<int> released = 0;
  ASSERT_TRUE(table.Admit("first").ok());
  ASSERT_TRUE(table.Admit("").ok());
  table.PageGone();

  // The open finishes now: its handle is released at once.
  EXPECT_EQ(table.Add(std::make_shared<Counted>(released), "first").error(), "the page that made this call is gone");
  EXPECT_EQ(released, 1);
  EXPECT_EQ(table.size(), 0u);
  // The page's later calls are refused before they open anything; the next
  // page and a caller naming none are admitted.
  EXPECT_EQ(table.Admit("first").error(), "the page that made this call is gone");
  EXPECT_TRUE(table.Admit("second").ok());
  EXPECT_TRUE(table.Admit("").ok());
  EXPECT_TRUE(table.Add(std::make_shared<Counted>(released), "second").ok());
}

TEST(ResourceTableTest, AResourceInUseWhenItsPageGoesIsReleasedOnceTheCallIsDone) {
  ResourceTable table;
  std::atomic<int> released = 0;
  const uint32_t rid = AddFor(table, "first", released);
  auto in_use = table.Get<Counted>(rid);  // what a running read holds
  ASSERT_TRUE(in_use.ok());

  table.PageGone();
  EXPECT_EQ(released, 0);
  EXPECT_FALSE(table.Get<Counted>(rid).ok());
  in_use = Result<std::shared_ptr<Counted>>::Error("done");
  EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace corvalinde
