#include "platform/bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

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
  Dispatcher dispatcher_{nullptr};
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

TEST(DispatcherWithCapabilityTest, AnAsynchronousOperationStartsWhereItsRegistrationSays) {
  auto capability = main_window_capability("/tmp/corvalinde-dispatcher-test");
  Dispatcher dispatcher{capability.get()};
  // Answers with the thread it runs on.
  const auto started_on = [](const Call&, Responder respond) {
    respond(Reply::Json(std::hash<std::thread::id>()(std::this_thread::get_id())));
  };
  dispatcher.AddAsyncOperation("fs", "exists", started_on);
  dispatcher.AddAsyncOperation("fs", "stat", started_on, Runs::kTask);
  const auto here = std::hash<std::thread::id>()(std::this_thread::get_id());
  EXPECT_EQ(Dispatch(dispatcher, "plugin:fs|exists").body, std::to_string(here));
  const Reply on_task = Dispatch(dispatcher, "plugin:fs|stat");
  ASSERT_TRUE(on_task.ok()) << on_task.body;
  EXPECT_NE(on_task.body, std::to_string(here));
}

TEST(DispatcherWithCapabilityTest, GrantedButUnprovidedAndUnknownServices) {
  auto capability = main_window_capability("/tmp/corvalinde-dispatcher-test");
  Dispatcher dispatcher{capability.get()};
  EXPECT_EQ(Dispatch(dispatcher, "plugin:window|title").body, "Command plugin:window|title not found");
  EXPECT_EQ(Dispatch(dispatcher, "plugin:nope|x").body, "plugin nope not found");
  EXPECT_EQ(Dispatch(dispatcher, "plugin:fs|ftruncate").body, "Command plugin:fs|ftruncate not allowed by ACL");
}

}  // namespace
}  // namespace corvalinde

namespace corvalinde {
namespace {

TEST(DispatcherGuardTest, AThrowingHandlerRejectsItsCallAndTheHostGoesOn) {
  Dispatcher dispatcher{nullptr};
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

namespace corvalinde {
namespace {

using namespace std::chrono_literals;

TEST(DispatcherLanesTest, ShortCallsAnswerWhileLongWaitsHoldTheirThreads) {
  Dispatcher dispatcher{nullptr, /*task_threads=*/2};
  std::atomic<bool> released{false};
  // Whatever happens below, the waits end before the dispatcher joins them.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } release_at_end{released};
  std::atomic<int> waiting{0};
  dispatcher.AddCommand("print_html_to_pdf", Runs::kWait, [&](const Call&) {
    ++waiting;
    while (!released) std::this_thread::sleep_for(1ms);
    return Reply::Json(nullptr);
  });
  dispatcher.AddCommand("repair_sync_cloud_schema", Runs::kTask, [](const Call&) { return Reply::Json(true); });
  // More waits than there are task threads (and than cores on most machines).
  constexpr int kWaits = 16;
  for (int i = 0; i < kWaits; ++i) dispatcher.Handle(Call{"print_html_to_pdf"}, [](Reply) {});
  for (int i = 0; i < 1000 && waiting < kWaits; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(waiting, kWaits) << "long waits queued behind each other";

  std::vector<std::chrono::steady_clock::duration> times;
  for (int i = 0; i < 5; ++i) {
    auto answer = std::make_shared<std::promise<Reply>>();
    auto answered = answer->get_future();
    const auto started = std::chrono::steady_clock::now();
    dispatcher.Handle(Call{"repair_sync_cloud_schema"}, [answer](Reply r) { answer->set_value(std::move(r)); });
    if (answered.wait_for(5s) != std::future_status::ready) {
      ADD_FAILURE() << "a short call queued behind the long waits";
      return;
    }
    times.push_back(std::chrono::steady_clock::now() - started);
  }
  std::sort(times.begin(), times.end());
  EXPECT_LT(times[2], 50ms) << "median of five short calls";
}

TEST(DispatcherLanesTest, ShutdownStopsLongWaitsAndDropsWhatHasNotStarted) {
  Dispatcher dispatcher{nullptr, /*task_threads=*/1};
  std::atomic<bool> stopped_early{false};
  std::atomic<int> ran{0};
  std::latch running(1);
  dispatcher.AddCommand("print_html_to_pdf", Runs::kWait, [&](const Call&) {
    running.count_down();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    stopped_early = cv.wait_for(lock, dispatcher.stopping(), 60s, [] { return false; }) == false &&
                    dispatcher.stopping().stop_requested();
    return Reply::Json(nullptr);
  });
  dispatcher.AddCommand("repair_sync_cloud_schema", Runs::kTask, [&](const Call&) {
    std::this_thread::sleep_for(100ms);
    ++ran;
    return Reply::Json(nullptr);
  });
  std::atomic<int> answered{0};
  const auto count = [&answered](Reply) { ++answered; };
  dispatcher.Handle(Call{"print_html_to_pdf"}, count);
  for (int i = 0; i < 5; ++i) dispatcher.Handle(Call{"repair_sync_cloud_schema"}, count);
  running.wait();
  const auto started = std::chrono::steady_clock::now();
  dispatcher.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_TRUE(stopped_early);
  EXPECT_LE(ran, 1) << "queued tasks ran after the shutdown";
  EXPECT_EQ(answered, 1 + ran) << "only what ran is answered";
  dispatcher.Handle(Call{"repair_sync_cloud_schema"}, count);
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(ran, 1) << "a task started after the shutdown";
}

}  // namespace
}  // namespace corvalinde
