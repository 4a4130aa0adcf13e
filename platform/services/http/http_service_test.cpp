// The HTTP client service against small HTTP servers on 127.0.0.1 started by
// the tests themselves: no traffic leaves the machine.
#include "platform/services/http/http_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/bridge/canonical_path.h"
#include "platform/bridge/permissions.h"
#include "platform/common/scratch_dir.h"
#include "platform/services/fs/fs_operations.h"

namespace corvalinde::http {
namespace {

using namespace std::chrono_literals;

// A TCP socket bound to 127.0.0.1 on a free port; `backlog` < 0 binds
// without listening (a port where nothing answers once closed).
int LoopbackSocket(int backlog, sockaddr_in* addr) {
  // The caller owns the returned descriptor and has to close it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  *addr = sockaddr_in{};
  addr->sin_family = AF_INET;
  addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from the reset above, which asks the kernel for a free port.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(addr), sizeof *addr), 0);
  if (backlog >= 0) {
    EXPECT_EQ(::listen(fd, backlog), 0);
  }
  // Reads the address back into `addr`, because only now is the chosen port known; LoopbackUrl
  // would otherwise build a URL with port 0.
  socklen_t len = sizeof *addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(addr), &len);
  return fd;
}

std::string LoopbackUrl(const char* scheme, const sockaddr_in& addr, const std::string& path) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + path;
}

struct Received {
  std::string head;  // request line and headers
  std::string body;
};

// A one-request-per-connection HTTP server on 127.0.0.1. `handler` writes
// the raw answer; it may hold the connection open until the server stops.
class LoopbackServer {
 public:
  // Handed to the handler for one connection. It doesn't own the descriptor: Serve closes it when
  // the handler returns.
  class Conn {
   public:
    Conn(int fd, LoopbackServer& server) : fd_(fd), server_(server) {}
    // False once the client has gone away.
    bool Write(const std::string& data) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; by default SIGPIPE
      // would end the whole test program. A partly sent buffer counts as a failure too.
      return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }
    // Keeps the connection open, sending nothing, until the server stops
    // or the client goes away.
    void Hang() {
      // Polls instead of blocking in recv, so that the loop notices stopping_ and the server's
      // destructor can join this thread.
      while (!server_.stopping_) {
        char byte;
        // A result of 0 means the peer closed its side; with nothing to read the call returns -1
        // and the loop goes on.
        if (::recv(fd_, &byte, 1, MSG_DONTWAIT) == 0) return;  // closed by the client
        std::this_thread::sleep_for(10ms);
      }
    }
    bool ClosedByClient() {
      // 200 rounds of 10 ms give the client about two seconds to close.
      for (int i = 0; i < 200; ++i) {
        char byte;
        if (::recv(fd_, &byte, 1, MSG_DONTWAIT) == 0) return true;
        std::this_thread::sleep_for(10ms);
      }
      return false;
    }

   private:
    int fd_;
    LoopbackServer& server_;
  };
  using Handler = std::function<void(const Received&, Conn&)>;

  // `read_request` false: answer as soon as a client connects, reading
  // nothing (a peer that does not speak what the client expects).
  explicit LoopbackServer(Handler handler, bool read_request = true)
      : handler_(std::move(handler)), read_request_(read_request) {
    // The socket listens before the constructor returns, so Url has its port at once and early
    // clients wait in the backlog. The thread starts in the constructor's body, when every member
    // it uses has been initialised.
    listen_fd_ = LoopbackSocket(16, &addr_);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~LoopbackServer() {
    // Set first, so that handlers inside Hang return. The shutdown below then wakes the blocked
    // accept, whose failure ends the acceptor thread.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    // Once the acceptor has ended, no further worker can be added to workers_.
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : workers_) t.join();
  }

  std::string Url(const std::string& path, const char* scheme = "http") const { return LoopbackUrl(scheme, addr_, path); }
  // Counts accepted connections, including those that never sent a full request, so 0 shows that
  // no client was accepted at all.
  int connections() const { return connections_; }
  // Returns a copy, since worker threads may still be appending.
  std::vector<Received> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void Accept() {
    for (;;) {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      ++connections_;
      std::lock_guard<std::mutex> lock(mutex_);
      // A thread for each connection keeps a handler that hangs from blocking the next client.
      workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    Received r;
    std::string data;
    char buf[4096];
    size_t head_end;
    // The search comes before the first recv and again after each one, as the end of the head may
    // be split between reads. When read_request_ is false the condition stops before head_end is
    // assigned, which is why it is set separately below.
    while (read_request_ && (head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // A client that leaves before its head is complete is not recorded, and the handler doesn't
      // run.
      if (n <= 0) return (void)::close(fd);
      data.append(buf, static_cast<size_t>(n));
    }
    if (!read_request_) head_end = data.size();
    r.head = data.substr(0, head_end);
    size_t length = 0;
    // The searched text has 16 characters, so the number starts at `at + 16`, and stoul stops at
    // the line's end: "Content-Length: 15" gives 15. The match depends on exactly this spelling;
    // without it the length stays 0.
    if (auto at = r.head.find("Content-Length: "); at != std::string::npos) length = std::stoul(r.head.substr(at + 16));
    // The 4 skips the blank line's "\r\n\r\n". Whatever arrived in the same read as the head is
    // already the start of the body.
    r.body = read_request_ ? data.substr(head_end + 4) : "";
    while (r.body.size() < length) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.body.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the handler answers, so a test that has seen the answer will find its
      // request in received().
      received_.push_back(r);
    }
    Conn conn(fd, *this);
    handler_(r, conn);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  Handler handler_;
  bool read_request_ = true;
  int listen_fd_ = -1;
  sockaddr_in addr_{};
  // Atomic because the test's thread sets it while workers poll it.
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<Received> received_;
};

// [[name, value], ...] as the page sends headers.
json Headers(std::vector<std::pair<std::string, std::string>> list) {
  json out = json::array();
  // Each pair is made an array explicitly, since nlohmann's brace syntax reads a list of
  // string-led pairs as an object. {{"X-A", "1"}} comes out as [["X-A", "1"]].
  for (auto& [name, value] : list) out.push_back(json::array({name, value}));
  return out;
}

// `extra` is pasted in as it stands, so each header line in it must bring its own "\r\n".
std::string Answer(const std::string& status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "Connection: close\r\n\r\n" + body;
}

class HttpServiceTest : public ::testing::Test {
 protected:
  // The scope of these tests: http://127.0.0.1:<port of an allowed server>/...
  void Allow(const std::string& prefix) { allowed_.push_back(prefix); }
  // Call it after the Allow calls: the list is copied here and later additions don't reach the
  // service. A second call destroys the earlier service, which cancels its requests.
  void MakeService(HttpOptions options = {}, HttpService::FileCreate create_file = nullptr) {
    auto allowed = allowed_;  // by value: transfers may outlive nothing of the fixture
    service_ = std::make_unique<HttpService>(
        [allowed](const std::string& url) {
          return std::any_of(allowed.begin(), allowed.end(), [&](const auto& p) { return url.rfind(p, 0) == 0; });
        },
        options, std::move(create_file));
  }
  static Call MakeCall(const char* op, json args, std::string bytes = "") {
    Call call;
    call.command = std::string("plugin:http|") + op;
    call.args = std::move(args);
    call.bytes = std::move(bytes);
    return call;
  }
  // Returns the reply of the fetch call itself: a rid or a refusal. SendAsync is what sets the
  // request going.
  Reply Fetch(const std::string& url, json headers = json::array(), const std::string& method = "GET",
              std::string body = "", int connect_timeout = 2000) {
    return service_->Fetch(MakeCall("fetch", {{"clientConfig", {{"method", method}, {"url", url}, {"headers", headers}, {"connectTimeout", connect_timeout}}}}, std::move(body)));
  }
  uint32_t Rid(const Reply& fetched) {
    EXPECT_TRUE(fetched.ok()) << fetched.body;
    // Rids start at 1, so 0 matches no request and the calls that follow fail too.
    return fetched.ok() ? json::parse(fetched.body).get<uint32_t>() : 0;
  }
  // A missing answer becomes an error reply after the limit, so a stuck transfer fails its test
  // instead of hanging the run.
  static Reply Wait(std::future<Reply> f, std::chrono::milliseconds limit = 5s) {
    if (f.wait_for(limit) != std::future_status::ready) return Reply::Error("test: no answer in time");
    return f.get();
  }
  std::future<Reply> SendAsync(uint32_t rid) {
    // Shared with the callback, because the answer may come long after this function has returned,
    // or after Wait has given up.
    auto p = std::make_shared<std::promise<Reply>>();
    service_->Send(MakeCall("fetch_send", {{"rid", rid}}), [p](Reply r) { p->set_value(std::move(r)); });
    // Taking the future after the call is no problem: a value set in the meantime stays stored in
    // the promise.
    return p->get_future();
  }
  std::future<Reply> ReadAsync(uint32_t rid) {
    auto p = std::make_shared<std::promise<Reply>>();
    service_->ReadBody(MakeCall("fetch_read_body", {{"rid", rid}}), [p](Reply r) { p->set_value(std::move(r)); });
    return p->get_future();
  }
  json Head(uint32_t rid) {
    const Reply r = Wait(SendAsync(rid));
    EXPECT_TRUE(r.ok()) << r.body;
    return r.ok() ? json::parse(r.body) : json();
  }
  // Reads the whole body; `chunks` counts the non-empty answers.
  Result<std::string> ReadAll(uint32_t rid, int* chunks = nullptr) {
    // Each read is asked for only after the previous one was answered. The first error ends the
    // loop and replaces whatever text was gathered so far.
    std::string body;
    for (;;) {
      const Reply r = Wait(ReadAsync(rid));
      if (!r.ok()) return Result<std::string>::Error(r.body);
      // Holds for the empty answer at the end as well, since it is checked before the loop
      // returns.
      EXPECT_EQ(r.content_type, "application/octet-stream");
      if (r.body.empty()) return body;
      body += r.body;
      if (chunks != nullptr) ++*chunks;
    }
  }
  Reply Cancel(uint32_t rid) { return service_->Cancel(MakeCall("fetch_cancel", {{"rid", rid}})); }
  // Blocks until the whole body has been placed or has failed, within Wait's limit of five
  // seconds.
  Reply BodyToFile(uint32_t rid, const std::filesystem::path& path) {
    auto p = std::make_shared<std::promise<Reply>>();
    service_->BodyToFile(MakeCall("fetch_body_to_file", {{"rid", rid}, {"path", path.string()}}),
                         [p](Reply r) { p->set_value(std::move(r)); });
    return Wait(p->get_future());
  }

  std::vector<std::string> allowed_;
  std::unique_ptr<HttpService> service_;
};

TEST_F(HttpServiceTest, ErrorStatusesAreAnswersWithTheirHeadersAndBody) {
  LoopbackServer server([](const Received& r, LoopbackServer::Conn& c) {
    // The position must be 0, so the text has to open the request line.
    if (r.head.find("GET /denied") == 0) {
      c.Write(Answer("401 Unauthorized", R"({"code":"UNAUTHORIZED"})", "Content-Type: application/json\r\n"));
    } else {
      c.Write(Answer("500 Internal Server Error", "oops", "X-Trace: a\r\nX-Trace: b\r\n"));
    }
  });
  Allow(server.Url("/"));
  MakeService();
  const uint32_t denied = Rid(Fetch(server.Url("/denied")));
  const json head = Head(denied);
  EXPECT_EQ(head["status"], 401);
  EXPECT_EQ(head["statusText"], "Unauthorized");
  EXPECT_EQ(head["url"], server.Url("/denied"));
  EXPECT_EQ(head["rid"], denied);
  // Looks for the whole pair, so both the name and the value have to arrive unchanged.
  EXPECT_NE(std::find(head["headers"].begin(), head["headers"].end(), json::array({"Content-Type", "application/json"})),
            head["headers"].end());
  EXPECT_EQ(*ReadAll(denied), R"({"code":"UNAUTHORIZED"})");
  // Once the body has ended the request is forgotten.
  EXPECT_FALSE(Wait(ReadAsync(denied)).ok());

  const uint32_t failed = Rid(Fetch(server.Url("/boom")));
  const json boom = Head(failed);
  EXPECT_EQ(boom["status"], 500);
  int traces = 0;
  // Each comparison adds 0 or 1; had the two headers been merged into one entry, the sum would be
  // 1.
  for (const auto& h : boom["headers"]) traces += h[0] == "X-Trace";
  EXPECT_EQ(traces, 2);  // repeated headers are kept apart
  EXPECT_EQ(*ReadAll(failed), "oops");
}

TEST_F(HttpServiceTest, SendsMethodHeadersAndBodyAsGiven) {
  // Echoes the request body, so one call tests the bytes in both directions.
  LoopbackServer server([](const Received& r, LoopbackServer::Conn& c) { c.Write(Answer("200 OK", r.body)); });
  Allow(server.Url("/"));
  MakeService();
  std::string body = "{\"refresh\":\"x\"}";
  // The length 2 is needed because the NUL comes first; as a C string the literal would be empty.
  body += std::string("\0\xff", 2);  // raw bytes travel unchanged
  // The method is given as "post" to see it leave as "POST" below.
  const uint32_t rid = Rid(Fetch(server.Url("/api/auth/refresh"),
                                 Headers({{"Content-Type", "application/json"}, {"X-Client-Platform", "desktop"}}), "post", body));
  EXPECT_EQ(Head(rid)["status"], 200);
  EXPECT_EQ(*ReadAll(rid), body);
  const Received got = server.received().at(0);
  EXPECT_EQ(got.head.rfind("POST /api/auth/refresh HTTP/1.1", 0), 0u) << got.head;
  EXPECT_NE(got.head.find("X-Client-Platform: desktop"), std::string::npos);
  EXPECT_NE(got.head.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(got.body, body);

  // A POST without body carries no Content-Type of its own making.
  const uint32_t empty = Rid(Fetch(server.Url("/api/me/deletion/cancel"), Headers({{"X-Client-Platform", "desktop"}}), "POST"));
  EXPECT_EQ(Head(empty)["status"], 200);
  EXPECT_EQ(*ReadAll(empty), "");
  // Index 1 is the second request: the first was answered before this one was sent, so the order
  // is fixed.
  const Received bare = server.received().at(1);
  EXPECT_EQ(bare.head.find("Content-Type"), std::string::npos) << bare.head;
  EXPECT_EQ(bare.body, "");

  // Header injection and bad methods are refused before a request exists.
  EXPECT_FALSE(Fetch(server.Url("/"), Headers({{"X-A", "1\r\nX-B: 2"}})).ok());
  EXPECT_FALSE(Fetch(server.Url("/"), Headers({{"Bad Name", "1"}})).ok());
  EXPECT_FALSE(Fetch(server.Url("/"), json::array(), "GET /x HTTP/1.1\r\n").ok());
  // The two requests sent above account for both connections; the refused calls added none.
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(HttpServiceTest, ScopeRefusalSendsNothing) {
  LoopbackServer outside([](const Received&, LoopbackServer::Conn& c) { c.Write(Answer("200 OK", "secret")); });
  // Uses `outside` by reference, so that server is declared first and is destroyed after this one
  // has joined its workers.
  LoopbackServer inside([&](const Received& r, LoopbackServer::Conn& c) {
    if (r.head.find("GET /away") == 0) {
      c.Write(Answer("302 Found", "", "Location: " + outside.Url("/taken") + "\r\n"));
    } else {
      c.Write(Answer("200 OK", "fine"));
    }
  });
  Allow(inside.Url("/"));
  MakeService();
  EXPECT_EQ(Fetch(outside.Url("/x")).body, "url not allowed on the configured scope: " + outside.Url("/x"));
  // A redirect to a URL outside the scope is refused before it is followed.
  const uint32_t rid = Rid(Fetch(inside.Url("/away")));
  // The refusal answers the send, not the fetch: the redirect's target is not known until the
  // first server has replied.
  EXPECT_EQ(Wait(SendAsync(rid)).body, "url not allowed on the configured scope: " + outside.Url("/taken"));
  // Checked after both attempts, so it covers the direct request and the redirect alike.
  EXPECT_EQ(outside.connections(), 0);
}

TEST_F(HttpServiceTest, RedirectsFollowAsFetchDoesWithoutCarryingCredentialsAway) {
  LoopbackServer other([](const Received& r, LoopbackServer::Conn& c) { c.Write(Answer("200 OK", "other")); });
  LoopbackServer server([&](const Received& r, LoopbackServer::Conn& c) {
    if (r.head.find("POST /see-other") == 0) {
      // A relative Location, which has to be resolved against the URL of the request; the head's
      // `url` is compared with the result below.
      c.Write(Answer("303 See Other", "dropped", "Location: /landing\r\n"));
    } else if (r.head.find("GET /elsewhere") == 0) {
      c.Write(Answer("307 Temporary Redirect", "", "Location: " + other.Url("/end") + "\r\n"));
    } else {
      c.Write(Answer("200 OK", "landed"));
    }
  });
  Allow(server.Url("/"));
  Allow(other.Url("/"));
  MakeService();
  // A POST with a body and a Content-Type, so that the switch to GET has something to drop.
  const uint32_t rid = Rid(Fetch(server.Url("/see-other"), Headers({{"Authorization", "Bearer t"}, {"Content-Type", "text/plain"}}), "POST", "body"));
  const json head = Head(rid);
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["url"], server.Url("/landing"));
  EXPECT_EQ(*ReadAll(rid), "landed");
  // One fetch reached this server twice: entry 0 is the POST and entry 1 the redirected GET.
  const Received landing = server.received().at(1);
  EXPECT_EQ(landing.head.rfind("GET /landing", 0), 0u);
  EXPECT_EQ(landing.body, "");
  EXPECT_EQ(landing.head.find("Content-Type"), std::string::npos);
  EXPECT_NE(landing.head.find("Authorization: Bearer t"), std::string::npos);  // same origin keeps it

  const uint32_t away = Rid(Fetch(server.Url("/elsewhere"), Headers({{"Authorization", "Bearer t"}})));
  EXPECT_EQ(Head(away)["url"], other.Url("/end"));
  EXPECT_EQ(*ReadAll(away), "other");
  // The other server differs only in its port, which is enough to make it another origin.
  EXPECT_EQ(other.received().at(0).head.find("Authorization"), std::string::npos);
}

TEST_F(HttpServiceTest, ChunkedBodyArrivesPieceByPiece) {
  LoopbackServer server([](const Received&, LoopbackServer::Conn& c) {
    c.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    for (const char* piece : {"alpha-", "beta-", "gamma"}) {
      // The pause sends the pieces apart in time; written back to back they could reach the client
      // in a single read.
      std::this_thread::sleep_for(50ms);
      std::ostringstream size;
      // Chunk sizes are hexadecimal in HTTP: "alpha-" is announced as 6, "beta-" and "gamma" as 5.
      size << std::hex << std::strlen(piece) << "\r\n";
      c.Write(size.str() + piece + "\r\n");
    }
    // A chunk of size 0 marks the end of the body.
    c.Write("0\r\n\r\n");
  });
  Allow(server.Url("/"));
  MakeService();
  const uint32_t rid = Rid(Fetch(server.Url("/file")));
  EXPECT_EQ(Head(rid)["status"], 200);
  int chunks = 0;
  EXPECT_EQ(*ReadAll(rid, &chunks), "alpha-beta-gamma");
  // Not exactly 3, because a slow reader may find two pieces already joined.
  EXPECT_GE(chunks, 2);  // handed over as it came, not at the end
}

TEST_F(HttpServiceTest, CancelEndsAHungTransferAtAnyPoint) {
  // Can be set only once, so the /no-answer branch returns before reaching it and a single request
  // takes the other path.
  std::promise<bool> client_closed;
  LoopbackServer server([&](const Received& r, LoopbackServer::Conn& c) {
    if (r.head.find("GET /no-answer") == 0) return c.Hang();
    // Announces 100000 bytes and sends 5, so the transfer stays open with more to come.
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst");
    client_closed.set_value(c.ClosedByClient());
  });
  Allow(server.Url("/"));
  MakeService();
  // Waiting for a head that never comes.
  const uint32_t silent = Rid(Fetch(server.Url("/no-answer")));
  auto send = SendAsync(silent);
  // Gives the request time to reach the server, so the cancel meets a transfer that is already
  // waiting.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Cancel(silent).body, "null");
  EXPECT_EQ(Wait(std::move(send), 2s).body, "request cancelled");

  // Waiting for the rest of a body.
  const uint32_t rid = Rid(Fetch(server.Url("/partial")));
  EXPECT_EQ(Head(rid)["status"], 200);
  EXPECT_EQ(Wait(ReadAsync(rid)).body, "first");
  // "first" was all the server sent, so this read has nothing to take and is still waiting when
  // the cancel comes.
  auto read = ReadAsync(rid);
  EXPECT_EQ(service_->CancelBody(MakeCall("fetch_cancel_body", {{"rid", rid}})).body, "null");
  EXPECT_EQ(Wait(std::move(read), 2s).body, "request cancelled");
  // ClosedByClient gives up after about two seconds with false, so true means the cancel closed
  // the connection as well as answering the page.
  EXPECT_TRUE(client_closed.get_future().get());  // the connection was dropped
  EXPECT_TRUE(Cancel(rid).ok());                  // cancelling again is harmless
}

TEST_F(HttpServiceTest, AStalledAnswerEndsWithAnError) {
  LoopbackServer server([](const Received& r, LoopbackServer::Conn& c) {
    // Sends 3 of the 10 announced bytes and then falls silent; /head gets no byte at all.
    if (r.head.find("GET /body") == 0) c.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    c.Hang();
  });
  Allow(server.Url("/"));
  HttpOptions options;
  options.stall_timeout = 300ms;
  MakeService(options);
  const uint32_t rid = Rid(Fetch(server.Url("/body")));
  EXPECT_EQ(Head(rid)["status"], 200);
  // The first read can deliver "abc"; the stall then turns a later one into the error, and ReadAll
  // returns that.
  const auto read = ReadAll(rid);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "error decoding response body: no data received for 300 ms");

  const uint32_t head_stall = Rid(Fetch(server.Url("/head")));
  // The same silence before the head is reported by the send, so its prefix differs from that of a
  // broken body.
  EXPECT_EQ(Wait(SendAsync(head_stall)).body, "error sending request: no data received for 300 ms");
}

TEST_F(HttpServiceTest, ABodyNobodyReadsLetsItsTransferGo) {
  std::promise<void> unread_dropped, left_dropped;
  LoopbackServer server([&](const Received& r, LoopbackServer::Conn& c) {
    // Announces 1 GiB (1024 * 1024 * 1024 bytes), far more than the buffers hold, so the transfer
    // cannot finish unread.
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n");
    const std::string chunk(64 * 1024, 'x');
    // Write blocks while the client takes nothing and returns false once the connection is gone,
    // so the promise below is set when the client drops it.
    while (c.Write(chunk)) {
    }
    (r.head.find("GET /unread") == 0 ? unread_dropped : left_dropped).set_value();
  });
  Allow(server.Url("/"));
  HttpOptions options;
  options.stall_timeout = 300ms;
  // A small limit makes the client's buffer fill quickly, so that the transfer soon depends on a
  // reader.
  options.buffer_limit = 64 * 1024;
  MakeService(options);
  // The head was answered, the body is never read: the transfer gives up.
  const uint32_t unread = Rid(Fetch(server.Url("/unread")));
  EXPECT_EQ(Head(unread)["status"], 200);
  EXPECT_EQ(unread_dropped.get_future().wait_for(5s), std::future_status::ready) << "the transfer still waits";
  // Read only after the transfer has given up: the reason must still be there for a late reader.
  const auto late = ReadAll(unread);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "error decoding response body: the body was not read for 300 ms");

  // The page that asked is gone: its transfers end at once.
  MakeService();
  // This service was made with default options, so the 300 ms stall time set above cannot be what
  // ends the transfer.
  const uint32_t left = Rid(Fetch(server.Url("/left")));
  EXPECT_EQ(Head(left)["status"], 200);
  service_->CancelAll();
  EXPECT_EQ(left_dropped.get_future().wait_for(2s), std::future_status::ready) << "the transfer still runs";
  // CancelAll also empties the table, so a later read is told of an unknown id, not of a cancelled
  // request.
  EXPECT_EQ(Wait(ReadAsync(left)).body, "no request with id " + std::to_string(left));
}

TEST_F(HttpServiceTest, ConnectionFailuresSayTheRequestCouldNotGoOut) {
  // A listening socket whose backlog is full never completes a new
  // connection: the connection time-out must end the attempt.
  sockaddr_in addr;
  const int full = LoopbackSocket(0, &addr);
  std::vector<int> fillers;
  // Eight attempts against a backlog of 0 use up the queue. The sockets are non-blocking, so the
  // attempts that don't complete cannot hold up the test.
  for (int i = 0; i < 8; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Kept open until the end of the test; closing them earlier could free places in the queue.
    fillers.push_back(s);
  }
  const std::string hung = LoopbackUrl("http", addr, "/");

  // A port where nothing listens refuses at once.
  sockaddr_in closed_addr;
  ::close(LoopbackSocket(-1, &closed_addr));
  const std::string refused = LoopbackUrl("http", closed_addr, "/");

  Allow(hung);
  Allow(refused);
  // The TLS server starts further down and its port is unknown yet, so the prefix stops before the
  // port and lets any pass.
  Allow("https://127.0.0.1:");
  MakeService();
  const auto start = std::chrono::steady_clock::now();
  // The last argument is the connection time-out of 300 ms, in place of the helper's default of
  // 2000.
  const Reply timed_out = Wait(SendAsync(Rid(Fetch(hung, json::array(), "GET", "", 300))));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(timed_out.body.rfind("error sending request: ", 0), 0u) << timed_out.body;
  // libcurl words it "Timeout was reached" or "Connection timeout after N ms".
  EXPECT_NE(timed_out.body.find("imeout"), std::string::npos) << timed_out.body;
  // Below the helper's default of 2000 ms, so passing shows that the call's own value was used.
  EXPECT_LT(took, 2s);

  const Reply not_listening = Wait(SendAsync(Rid(Fetch(refused))));
  EXPECT_EQ(not_listening.body.rfind("error sending request: ", 0), 0u) << not_listening.body;

  // TLS spoken to a plain HTTP server: a TLS fault, named as such.
  LoopbackServer plain([](const Received&, LoopbackServer::Conn& c) { c.Write(Answer("400 Bad Request", "plain")); }, false);
  // The server answers without reading: a TLS greeting need not contain the blank line Serve would
  // wait for.
  const std::string tls = plain.Url("/", "https");
  const Reply tls_fault = Wait(SendAsync(Rid(Fetch(tls))));
  EXPECT_EQ(tls_fault.body.rfind("error sending request: ", 0), 0u) << tls_fault.body;
  std::string lower = tls_fault.body;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  EXPECT_TRUE(lower.find("ssl") != std::string::npos || lower.find("tls") != std::string::npos) << tls_fault.body;
  // A time-out would mean that the client waited for a handshake and never noticed the plain
  // answer.
  EXPECT_EQ(lower.find("timeout"), std::string::npos) << tls_fault.body;

  for (int s : fillers) ::close(s);
  ::close(full);
}

TEST_F(HttpServiceTest, ABodyGoesIntoAFileOfTheFileScope) {
  std::string photo;
  // Counting upwards ("0,1,2,...") to at least 3 MiB makes the content differ from place to place,
  // so a lost, repeated or swapped chunk shows in the comparison.
  for (int i = 0; photo.size() < 3 * 1024 * 1024; ++i) photo += std::to_string(i) + ",";
  LoopbackServer server([&](const Received& r, LoopbackServer::Conn& c) {
    if (r.head.find("GET /photo") == 0) {
      c.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(photo.size()) + "\r\nConnection: close\r\n\r\n");
      // substr shortens the last piece to what is left, so the bytes sent add up to the announced
      // length.
      for (size_t at = 0; at < photo.size(); at += 100000) c.Write(photo.substr(at, 100000));
    } else {
      c.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabc");  // cut short
    }
  });
  ScratchDir tmp;
  const std::filesystem::path root = *CanonicalPath(tmp.path());
  HostEnvironment env;
  env.app_data = root / "data" / "fr.corvalinde.desktop";
  std::filesystem::create_directories(env.app_data / "accounts" / "u1");
  const auto capability = main_window_capability(env.app_data);
  // A bare pointer: `capability` has to stay in scope for as long as files are created through
  // `env` or a copy of it.
  env.capability = capability.get();
  Allow(server.Url("/"));
  // The lambda copies `env`, so it must be fully set up before this line.
  MakeService({}, [env](const Call& c) { return fs_ops::CreateReplacing(env, c, "path", "baseDir"); });
  const auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  const std::filesystem::path part = env.app_data / "accounts" / "u1" / "p.jpg.part";
  const uint32_t rid = Rid(Fetch(server.Url("/photo")));
  EXPECT_EQ(Head(rid)["status"], 200);
  const Reply written = BodyToFile(rid, part);
  ASSERT_TRUE(written.ok()) << written.body;
  // Its size and time of last change are the placed file's own, as a stat of it gives them.
  const json details = json::parse(written.body);
  EXPECT_EQ(details["size"], photo.size());
  struct stat placed {};
  ASSERT_EQ(::stat(part.c_str(), &placed), 0);
  // Whole seconds times 1000 plus nanoseconds cut to milliseconds: 5 s and 250000000 ns give 5250.
  EXPECT_EQ(details["mtime"].get<long long>(), static_cast<long long>(placed.st_mtim.tv_sec) * 1000 + placed.st_mtim.tv_nsec / 1000000);
  EXPECT_EQ(slurp(part), photo);
  EXPECT_FALSE(Wait(ReadAsync(rid)).ok());  // forgotten once written

  // Outside the folders of the file scope: refused before anything is
  // created, and the request ends.
  const std::filesystem::path outside = root / "elsewhere.jpg";
  // The head is fetched first, so the refusal meets a request whose body is already on its way.
  const uint32_t refused = Rid(Fetch(server.Url("/photo")));
  EXPECT_EQ(Head(refused)["status"], 200);
  EXPECT_EQ(BodyToFile(refused, outside).body, "forbidden path: " + outside.string());
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(Wait(ReadAsync(refused)).body, "no request with id " + std::to_string(refused));

  // A body that breaks: its failure is the answer, and the file is only put
  // in place once the whole body came (a temporary file renamed over it), so
  // the earlier file stays whole and a new one is never created.
  for (const auto& target : {part, env.app_data / "accounts" / "u1" / "new.jpg.part"}) {
    // Run once over the existing photo and once for a name that doesn't exist yet, as the two must
    // end differently: kept whole, and still absent.
    const uint32_t cut = Rid(Fetch(server.Url("/cut")));
    EXPECT_EQ(Head(cut)["status"], 200);
    const Reply broken = BodyToFile(cut, target);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.body.rfind("error decoding response body: ", 0), 0u) << broken.body;
  }
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print megabytes of content.
  EXPECT_TRUE(slurp(part) == photo) << "the earlier file is no longer whole";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(part.parent_path())) names.push_back(entry.path().filename().string());
  // The single name shows two things at once: new.jpg.part was not created, and neither broken
  // body left another file in the folder.
  EXPECT_EQ(names, std::vector<std::string>{"p.jpg.part"}) << "no temporary file is left behind";
}

}  // namespace
}  // namespace corvalinde::http
