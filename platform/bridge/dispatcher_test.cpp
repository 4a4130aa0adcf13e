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

namespace corvalinde {
namespace {

TEST(DispatcherWithCapabilityTest, GrantedButUnprovidedAndUnknownServices) {
  WorkerPool pool{1};
  auto capability = main_window_capability("/tmp/corvalinde-dispatcher-test");
  Dispatcher dispatcher{pool, capability.get()};
  EXPECT_EQ(Dispatch(dispatcher, "plugin:window|title").body, "Command plugin:window|title not found");
  EXPECT_EQ(Dispatch(dispatcher, "plugin:nope|x").body, "plugin nope not found");
  EXPECT_EQ(Dispatch(dispatcher, "plugin:fs|ftruncate").body, "Command plugin:fs|ftruncate not allowed by ACL");
}

}  // namespace
}  // namespace corvalinde

namespace corvalinde {
namespace {

TEST(DispatcherGuardTest, AThrowingHandlerRejectsItsCallAndTheHostGoesOn) {
  WorkerPool pool{1};
  Dispatcher dispatcher{pool, nullptr};
  dispatcher.AddCommand("print_html_to_pdf", Runs::kTask, [](const Call&) -> Reply { throw std::bad_alloc(); });
  dispatcher.AddCommand("ensure_account_db_dirs", Runs::kInline,
                        [](const Call& call) -> Reply { return Reply::Json(call.args.at("missing")); });
  EXPECT_EQ(Dispatch(dispatcher, "print_html_to_pdf").body, "internal error: std::bad_alloc");
  const Reply inline_reply = Dispatch(dispatcher, "ensure_account_db_dirs");
  EXPECT_FALSE(inline_reply.ok());
  EXPECT_EQ(inline_reply.body.rfind("internal error: ", 0), 0u) << inline_reply.body;
}

}  // namespace
}  // namespace corvalinde
