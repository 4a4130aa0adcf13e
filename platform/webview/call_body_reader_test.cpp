/*
 * Drives the asynchronous body reader on a main context of the fixture's own, with pipes and
 * memory streams as call bodies. Read starts the reading, then iterates that context until the
 * callback has stored an outcome. Pipes give a slow body and a failing descriptor; memory streams
 * give exact sizes around the limit and the buffer's growth steps.
 */
#include "platform/webview/call_body_reader.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace corvalinde {
namespace {

using namespace std::chrono_literals;

// Runs `context` until `outcome` is set; counts the 10 ms ticks served meanwhile.
int ServeUntil(GMainContext* context, const std::optional<Result<std::string>>& outcome) {
  int ticks = 0;
  GSource* timer = g_timeout_source_new(10);
  // The timer shares the context with the reads, so it ticks only while the loop is free.
  g_source_set_callback(
      timer, [](gpointer count) -> gboolean { return ++*static_cast<int*>(count), G_SOURCE_CONTINUE; }, &ticks,
      nullptr);
  g_source_attach(timer, context);
  while (!outcome) g_main_context_iteration(context, TRUE);
  // The context outlives this call and the callback writes to the local `ticks`, so the timer must
  // be detached, not just unreferenced.
  g_source_destroy(timer);
  g_source_unref(timer);
  return ticks;
}

class ReadCallBodyTest : public ::testing::Test {
 protected:
  // GIO completes an asynchronous read on the context that was the thread default when it started,
  // so the push comes first.
  void SetUp() override { g_main_context_push_thread_default(context_); }
  void TearDown() override {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  // Reads `stream` (taken) with `max_bytes`, serving the loop meanwhile.
  std::pair<Result<std::string>, int> Read(GInputStream* stream, size_t max_bytes) {
    std::optional<Result<std::string>> outcome;
    ReadCallBody(stream, max_bytes, [&](Result<std::string> body) { outcome = std::move(body); });
    // The reader holds its own reference until it calls back; `outcome` stays alive because
    // ServeUntil returns only once it is set.
    g_object_unref(stream);
    const int ticks = ServeUntil(context_, outcome);
    return {std::move(*outcome), ticks};
  }
  GMainContext* context_ = g_main_context_new();
};

TEST_F(ReadCallBodyTest, TheLoopGoesOnWhileASlowBodyArrives) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::thread writer([fd = pipe_fds[1]] {
    const std::string piece(300 * 1024, 'b');
    for (int i = 0; i < 5; ++i) {
      for (size_t done = 0; done < piece.size();) done += static_cast<size_t>(write(fd, piece.data() + done, piece.size() - done));
      std::this_thread::sleep_for(40ms);
    }
    close(fd);
  });
  auto [body, ticks] = Read(g_unix_input_stream_new(pipe_fds[0], TRUE), 10 << 20);
  // Joined before the assertions: a failed ASSERT returns at once, and destroying a joinable
  // thread terminates the process.
  writer.join();
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(body->size(), 5u * 300 * 1024);
  EXPECT_EQ(body->find_first_not_of('b'), std::string::npos);
  // Five pauses of 40 ms make the body last at least 200 ms, time for about 20 ticks; asking for 5
  // leaves slack on a busy machine.
  EXPECT_GE(ticks, 5) << "the loop was held while the body was read";
}

TEST_F(ReadCallBodyTest, ABodyThatCannotBeReadWholeIsRefused) {
  static const char kBytes[] = "0123456789";
  // The first read asks for one byte past the limit, 9 + 1 = 10, so the tenth byte arrives and
  // shows the excess.
  auto [too_large, ticks] = Read(g_memory_input_stream_new_from_data(kBytes, 10, nullptr), 9);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error(), "the call's body is too large");

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[1]);
  close(pipe_fds[0]);  // the stream reads a closed descriptor
  auto [broken, unused] = Read(g_unix_input_stream_new(pipe_fds[0], FALSE), 100);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("the call's body could not be read: ", 0), 0u) << broken.error();

  auto [empty, none] = Read(g_memory_input_stream_new(), 100);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
}

TEST_F(ReadCallBodyTest, ALargeBodyArrivesByteForByte) {
  // Sizes around the buffer's growth steps, where a lost, repeated or zeroed piece would show.
  for (const size_t size : {size_t{64} << 10, (size_t{64} << 10) + 1, size_t{1} << 20, (size_t{1} << 20) + 1,
                            (size_t{16} << 20) + 3}) {
    std::string bytes(size, '\0');
    // A xorshift sequence, so that a shifted or repeated piece does not match; the seed must not
    // be zero, which would stay zero.
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    GBytes* source = g_bytes_new(bytes.data(), bytes.size());
    auto [body, ticks] = Read(g_memory_input_stream_new_from_bytes(source), size);
    g_bytes_unref(source);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(body->size(), size);
    EXPECT_TRUE(*body == bytes) << "size " << size;
  }
}

TEST_F(ReadCallBodyTest, ASmallBodyHoldsLittleMemory) {
  // A call's body waits in the queue with its arguments: a few bytes must not keep a megabyte.
  const std::string bytes = R"({"db":"sqlite:compte.db","query":"SELECT 1","values":[]})";
  GBytes* source = g_bytes_new(bytes.data(), bytes.size());
  // After these 56 bytes, the read that finds the end wants 65536 - 56 = 65480 bytes of room, just
  // what is left, so the buffer does not grow. The 1 GiB limit must not influence its size.
  auto [body, ticks] = Read(g_memory_input_stream_new_from_bytes(source), size_t{1} << 30);
  g_bytes_unref(source);
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, bytes);
  EXPECT_LE(body->capacity(), size_t{64} << 10);
}

TEST_F(ReadCallBodyTest, TheLimitHoldsAtEveryGrowthStep) {
  struct Case {
    size_t size;
    size_t max_bytes;
    bool accepted;
  };
  const size_t mb = size_t{1} << 20;
  const size_t first = size_t{64} << 10;
  // Sizes come in pairs, at the limit and one byte over. In the last case the reading stops at 2
  // MiB + 8 bytes, with the rest of the 5 MiB unread.
  for (const Case& c : {Case{first, first, true}, Case{first + 1, first, false}, Case{mb, mb, true},
                        Case{mb + 1, mb, false}, Case{3 * mb, 3 * mb, true},
                        Case{3 * mb + 1, 3 * mb, false}, Case{5 * mb, 2 * mb + 7, false}}) {
    const std::string bytes(c.size, 'x');
    GBytes* source = g_bytes_new(bytes.data(), bytes.size());
    auto [body, ticks] = Read(g_memory_input_stream_new_from_bytes(source), c.max_bytes);
    g_bytes_unref(source);
    EXPECT_EQ(body.ok(), c.accepted) << c.size << " bytes for at most " << c.max_bytes;
    if (body.ok()) {
      EXPECT_EQ(body->size(), c.size);
    } else {
      EXPECT_EQ(body.error(), "the call's body is too large");
    }
  }
}

}  // namespace
}  // namespace corvalinde
