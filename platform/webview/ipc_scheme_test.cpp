/*
 * Sends hand-built requests through HandleIpcRequest to a real dispatcher with one command, which
 * records what reached it. The tests compare the reply with that record: a refused request must
 * leave the run count at zero, and an accepted one must deliver its arguments, raw bytes and page
 * id.
 */
#include "platform/webview/ipc_scheme.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/bridge/args.h"

namespace corvalinde {
namespace {

class IpcSchemeTest : public ::testing::Test {
 protected:
  Dispatcher dispatcher_{nullptr};
  int ran_ = 0;
  std::string received_;
  std::string page_;

  void SetUp() override {
    dispatcher_.AddCommand("echo_bytes", Runs::kInline, [this](const Call& call) {
      ++ran_;
      received_ = call.args.value("name", "") + ":" + call.bytes;
      page_ = call.page;
      return Reply::Json(received_);
    });
  }

  Reply Send(IpcRequest request) {
    std::promise<Reply> answer;
    // The future blocks until the responder has run, so `answer` outlives the call even if the
    // reply comes from another thread.
    HandleIpcRequest(dispatcher_, std::move(request), [&](Reply r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }
};

TEST_F(IpcSchemeTest, ForeignOriginOrViewIsRefusedBeforeAnythingRuns) {
  // Method, command and body are valid throughout, so only the origin or the view can cause the
  // 403.
  for (auto [origin, main_view] : {std::pair{"https://evil.example", true}, std::pair{"null", true},
                                   std::pair{"", true}, std::pair{"app://localhost", false}}) {
    Reply r = Send({"POST", origin, main_view, "/echo_bytes", "application/json", R"({"name":"x"})"});
    EXPECT_EQ(r.status, 403) << origin;
  }
  EXPECT_EQ(ran_, 0);
}

TEST_F(IpcSchemeTest, JsonAndBinaryBodies) {
  Reply r = Send({"POST", "app://localhost", true, "/echo_bytes", "application/json", R"({"name":"a"})", "page-1"});
  EXPECT_EQ(r.body, "\"a:\"");
  EXPECT_EQ(page_, "page-1");  // the calling page reaches the command
  const std::string json = R"({"name":"b"})";
  // The frame starts with the JSON length in four bytes, highest first: 0, 0, 0, 12 here. The raw
  // bytes follow the JSON.
  std::string framed = {0, 0, 0, static_cast<char>(json.size())};
  framed += json;
  framed += std::string("\x00\xff raw", 6);
  r = Send({"POST", "app://localhost", true, "/echo_bytes", "application/octet-stream", framed});
  ASSERT_TRUE(r.ok()) << r.body;
  EXPECT_EQ(received_, std::string("b:\x00\xff raw", 8));
}

TEST_F(IpcSchemeTest, MalformedBodiesAreRejected) {
  // In turn: broken JSON, an array instead of an object, a frame shorter than its length field,
  // and a frame that announces 256 bytes but holds 2.
  for (auto [type, body] : {std::pair<std::string, std::string>{"application/json", "{not json"},
                            {"application/json", "[1,2]"},
                            {"application/octet-stream", std::string("\0\0", 2)},
                            {"application/octet-stream", std::string("\0\0\1\0{}", 6)}}) {
    Reply r = Send({"POST", "app://localhost", true, "/echo_bytes", type, body});
    EXPECT_EQ(r.status, 400);
  }
  EXPECT_EQ(ran_, 0);
}

TEST_F(IpcSchemeTest, CommandNameIsPercentDecoded) {
  Reply r = Send({"POST", "app://localhost", true, "/plugin%3Afs%7Cread_file", "application/json", "{}"});
  // No such command is registered, so the refusal itself shows the decoded name: %3A became a
  // colon and %7C a bar.
  EXPECT_EQ(r.body, "Command plugin:fs|read_file not allowed by ACL");
}

}  // namespace
}  // namespace corvalinde
