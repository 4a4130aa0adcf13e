// HttpRequest: one request of the HTTP client service, from creation to the
// end of its body.
//
// Send() starts the transfer (libcurl, on the request's own thread) and
// answers with the head once the final answer's headers are in; ReadBody()
// answers the next chunk of the body, an empty chunk once the body has
// ended. Cancel() ends the transfer at any point, also one that hangs.
// Redirects are followed by hand so that every target passes the URL
// scope before anything is sent to it.
//
//   auto req = std::make_shared<HttpRequest>(config, allowed, options);
//   req->Send(respond_head);   // {status, statusText, url, headers}
//   req->ReadBody(respond);    // bytes ..., then empty bytes
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bridge/call.h"
#include "platform/common/result.h"

namespace corvalinde::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;
using UrlCheck = std::function<bool(const std::string&)>;

// A request body read while it is sent (a file, for instance) rather than
// held in memory. Read from the transfer's thread; read again from offset 0
// when the body goes out once more (a 307 or 308 redirect).
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The body's length in bytes, sent as its Content-Length.
  virtual uint64_t Size() const = 0;
  // Copies up to `n` bytes from `offset` into `out`: the count, 0 only past
  // the end, or the failure text (the transfer then ends with it).
  virtual Result<size_t> ReadAt(uint64_t offset, char* out, size_t n) = 0;
};

struct RequestConfig {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::string body;
  bool has_body = false;
  // When set, the body comes from here instead of `body`.
  std::shared_ptr<BodySource> body_source;
  long connect_timeout_ms = 30000;
};

struct HttpOptions {
  // An answer (head or body) that brings no byte for this long ends with an
  // error: the connection time-out alone cannot end a dead answer. A body
  // that nobody reads for this long ends the same way, so that a transfer
  // never waits for ever on a reader that is gone.
  std::chrono::milliseconds stall_timeout{120000};
  int max_redirects = 20;
  // Body bytes held for a reader before the transfer waits for it.
  size_t buffer_limit = 8 * 1024 * 1024;
};

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
 public:
  // `rid` is echoed in the head; `url_allowed` is asked for every URL the
  // request goes to (the first and each redirect target).
  HttpRequest(uint32_t rid, RequestConfig config, UrlCheck url_allowed, HttpOptions options);
  // Joins the transfer thread unless it is the one ending this object.
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Starts the transfer. `respond` receives the head as JSON, or the
  // failure text ("error sending request: ...", "url not allowed on the
  // configured scope: <url>"). A second Send is refused.
  void Send(Responder respond);
  // Answers the bytes received since the last read (waiting for some), an
  // empty answer once the body has ended, or the body's failure text.
  // Only one read may wait at a time; reading before Send is refused.
  void ReadBody(Responder respond);
  // Ends the transfer; waiting calls are rejected with "request cancelled".
  void Cancel();
  // Cancels, then waits until the transfer thread has stopped using
  // anything outside this object (used when the service goes away).
  void CancelAndWait();

 private:
  friend struct CurlCallbacks;
  enum class Phase { kCreated, kWaitingHead, kBody, kEnded };

  void Transfer();
  void EndTransfer(std::string failure);
  // One exchange with `url`; false when it failed (failure_text_ says why).
  bool Exchange(const std::string& url, std::string* redirect_to);
  void Fail(std::string text) { failure_text_ = std::move(text); }
  void PublishHead();
  void AnswerPendingRead(std::unique_lock<std::mutex>& lock);

  // Curl callbacks (transfer thread).
  size_t OnHeader(const char* data, size_t size);
  size_t OnBody(const char* data, size_t size);
  size_t OnSendBody(char* out, size_t size);
  bool OnSeekBody(long long offset);
  bool OnProgress(long long downloaded, long long uploaded, bool connected);

  RequestConfig config_;
  UrlCheck url_allowed_;
  HttpOptions options_;

  const uint32_t rid_;
  // Transfer-thread state of the current exchange.
  void* easy_ = nullptr;  // the CURL handle
  std::string failure_text_;
  std::string current_url_;
  int status_ = 0;
  std::string status_text_;
  HeaderList response_headers_;
  bool redirecting_ = false;
  bool head_seen_ = false;
  long long last_downloaded_ = 0, last_uploaded_ = 0;
  bool clock_started_ = false;
  std::chrono::steady_clock::time_point last_progress_;
  bool stalled_ = false;
  bool unread_ = false;  // the buffered body waited for a reader too long
  uint64_t sent_ = 0;    // bytes of body_source handed to libcurl in this exchange
  std::string send_failure_;  // why body_source could not be read

  mutable std::mutex mutex_;
  std::condition_variable space_;  // signalled when a reader drained the buffer or on cancel
  Phase phase_ = Phase::kCreated;
  std::atomic<bool> cancelled_{false};
  std::condition_variable ended_;  // signalled when the transfer thread is done
  bool transfer_done_ = false;
  std::string failure_;  // what the transfer ended with; empty on success
  std::string buffer_;
  Responder pending_send_;
  Responder pending_read_;
  std::thread thread_;
};

}  // namespace corvalinde::http
