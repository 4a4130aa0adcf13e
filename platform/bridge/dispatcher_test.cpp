#include "platform/bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/bridge/args.h"
#include "platform/bridge/permissions.h"

namespace corvalinde {
namespace {

// Dispatches one call and waits for its answer.
Reply Dispatch(const Dispatcher& d, const std::string& command, json args = json::object()) {
  std::promise<Reply> answer;
  Call call;
  call.command = command;
  call.window_label = "main";
  call.from_app_origin = true;
  call.args = std::move(args);
  d.Handle(std::move(call), [&answer](Reply r) { answer.set_value(std::move(r)); });
  return answer.get_future().get();
}

class DispatcherTest : public ::testing::Test {
 protected:
  WorkerPool pool_{2};
  Dispatcher dispatcher_{pool_, nullptr};
  std::atomic<int> ran_{0};

  void SetUp() override {
    dispatcher_.AddCommand("keyring_set_refresh", Runs::kInline, [this](const Call& call) {
      auto value = args::Text(call, "value");
      if (!value.ok()) return Reply::Error(value.error());
      ++ran_;
      return Reply::Json(nullptr);
    });
    dispatcher_.AddCommand("print_html_to_pdf", Runs::kTask, [this](const Call&) {
      ++ran_;
      return Reply::Json(nullptr);
    });
  }
};

TEST_F(DispatcherTest, NamesMatchByteForByte) {
  for (const char* name : {"Keyring_set_refresh", "keyring_set_refresh ", " keyring_set_refresh", "KEYRING_SET_REFRESH"}) {
    Reply r = Dispatch(dispatcher_, name, {{"value", "t"}});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.body, std::string("Command ") + name + " not found");
  }
  EXPECT_EQ(ran_, 0);
  EXPECT_TRUE(Dispatch(dispatcher_, "keyring_set_refresh", {{"value", "t"}}).ok());
  EXPECT_EQ(ran_, 1);
}

TEST_F(DispatcherTest, ArgumentErrorsStopTheBody) {
  EXPECT_FALSE(Dispatch(dispatcher_, "keyring_set_refresh").ok());
  EXPECT_FALSE(Dispatch(dispatcher_, "keyring_set_refresh", {{"value", 3}}).ok());
  EXPECT_EQ(ran_, 0);
}

TEST_F(DispatcherTest, TasksRunOnWorkers) {
  EXPECT_TRUE(Dispatch(dispatcher_, "print_html_to_pdf").ok());
  EXPECT_EQ(ran_, 1);
}

TEST_F(DispatcherTest, PlatformOperationsNeedTheCapability) {
  dispatcher_.AddOperation("fs", "read_file", Runs::kInline, [this](const Call&) {
    ++ran_;
    return Reply::Json(nullptr);
  });
  Reply r = Dispatch(dispatcher_, "plugin:fs|read_file");
  EXPECT_EQ(r.body, "Command plugin:fs|read_file not allowed by ACL");
  EXPECT_EQ(ran_, 0);
}

}  // namespace
}  // namespace corvalinde
