// One HTTP request over libcurl: head, streamed body, cancellation, a stall
// guard, and redirects checked against the URL scope hop by hop.
#include "platform/services/http/http_request.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "platform/services/http/curl_library.h"

namespace corvalinde::http {

namespace {

constexpr const char* kCancelled = "request cancelled";

// Other 3xx answers, such as 304, are passed to the caller as final answers.
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  const std::string_view v(b);
  // The sizes are compared first because std::equal has no end for `v` and would read past a
  // shorter one.
  return a.size() == v.size() &&
         std::equal(a.begin(), a.end(), v.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// "scheme://host:port" with the scheme's default port filled in; empty when
// the URL cannot be parsed.
std::string Origin(const std::string& url) {
  auto curl = curl::Open();
  if (!curl.ok()) return "";
  const curl::Library& c = **curl;
  // The deleter is a pointer from the loaded table, as the program has no linked curl_url_cleanup
  // to name.
  std::unique_ptr<CURLU, decltype(c.url_cleanup)> u(c.url(), c.url_cleanup);
  if (!u || c.url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
  std::string origin;
  for (auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* value = nullptr;
    if (c.url_get(u.get(), part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK) return "";
    origin += value;
    origin += part == CURLUPART_SCHEME ? "://" : part == CURLUPART_HOST ? ":" : "";
    c.free(value);
  }
  return origin;
}

}  // namespace

// C callbacks of libcurl, forwarding to the request.
struct CurlCallbacks {
  // libcurl takes a returned count other than size * count as a failure and ends the transfer. The
  // header and body handlers therefore return the full size to go on.
  static size_t Header(char* data, size_t size, size_t count, void* self) {
    return static_cast<HttpRequest*>(self)->OnHeader(data, size * count);
  }
  static size_t Body(char* data, size_t size, size_t count, void* self) {
    return static_cast<HttpRequest*>(self)->OnBody(data, size * count);
  }
  static size_t Read(char* out, size_t size, size_t count, void* self) {
    return static_cast<HttpRequest*>(self)->OnSendBody(out, size * count);
  }
  static int Seek(void* self, curl_off_t offset, int origin) {
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    return static_cast<HttpRequest*>(self)->OnSeekBody(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  }
  static int Progress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* request = static_cast<HttpRequest*>(self);
    // Called many times a second during a transfer, which exists only once
    // the library is open: its table is taken once.
    static const curl::Library& library = **curl::Open();
    curl_off_t connect_time = 0;
    library.easy_getinfo(static_cast<CURL*>(request->easy_), CURLINFO_CONNECT_TIME_T, &connect_time);
    // A non-zero result makes libcurl abort. The connect time stays 0 until the connection is
    // made, which keeps the stall clock off until then.
    return request->OnProgress(dlnow, ulnow, connect_time > 0) ? 0 : 1;
  }
};

HttpRequest::HttpRequest(uint32_t rid, RequestConfig config, UrlCheck url_allowed, HttpOptions options)
    : config_(std::move(config)), url_allowed_(std::move(url_allowed)), options_(options), rid_(rid) {}

HttpRequest::~HttpRequest() {
  // A std::thread destroyed while joinable ends the program, and a thread cannot join itself, so
  // the two cases below are kept apart. A request that was never sent has no thread.
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the transfer thread dropped the last reference: it is ending
  } else {
    thread_.join();
  }
}

void HttpRequest::Send(Responder respond) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (cancelled_) return respond(Reply::Error(kCancelled));
  if (phase_ != Phase::kCreated) return respond(Reply::Error("request already sent"));
  phase_ = Phase::kWaitingHead;
  pending_send_ = std::move(respond);
  // The thread's own reference keeps the request alive until Transfer() returns, even if the
  // caller drops it. This needs the object to be owned by a shared_ptr. The phase and the
  // responder are set first, so the thread finds both in place.
  thread_ = std::thread([self = shared_from_this()] { self->Transfer(); });
}

void HttpRequest::ReadBody(Responder respond) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (phase_ == Phase::kCreated) return respond(Reply::Error("request not sent"));
  if (pending_read_) return respond(Reply::Error("a body read is already waiting"));
  pending_read_ = std::move(respond);
  // With nothing to answer yet, the responder stays in pending_read_ until OnBody(), EndTransfer()
  // or Cancel() takes it.
  AnswerPendingRead(lock);
}

// Caller holds `lock`. Answers the waiting read when there is something to
// answer: buffered bytes first, then the end or the failure.
void HttpRequest::AnswerPendingRead(std::unique_lock<std::mutex>& lock) {
  if (!pending_read_) return;
  Reply reply;
  // Bytes outrank a failure: with 10 bytes buffered when the transfer fails, the next read gets
  // the 10 bytes and the one after it the failure.
  if (!buffer_.empty()) {
    reply = Reply::Bytes(std::move(buffer_));
    buffer_.clear();
    // Wakes OnBody(), which may be holding the transfer back for lack of room.
    space_.notify_all();
  } else if (cancelled_) {
    reply = Reply::Error(kCancelled);
  } else if (phase_ == Phase::kEnded) {
    reply = failure_.empty() ? Reply::Bytes("") : Reply::Error(failure_);
  } else {
    return;  // wait for bytes or the end
  }
  // The slot is emptied and the lock released before the call, so the responder may call
  // ReadBody() again without a deadlock. Other threads can change the state meanwhile, so callers
  // must not rely on what they read before.
  Responder respond = std::move(pending_read_);
  pending_read_ = nullptr;
  lock.unlock();
  respond(std::move(reply));
  lock.lock();
}

void HttpRequest::Cancel() {
  // Responders are moved out under the lock and called after it. Whoever takes one first, this
  // method or the transfer thread, is the one that answers it.
  Responder send, read;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread is not stopped here: the libcurl callbacks see the flag and abort the transfer.
    // On a request not yet sent, the flag makes a later Send() fail.
    cancelled_ = true;
    send = std::move(pending_send_);
    read = std::move(pending_read_);
    pending_send_ = nullptr;
    pending_read_ = nullptr;
    space_.notify_all();
  }
  if (send) send(Reply::Error(kCancelled));
  if (read) read(Reply::Error(kCancelled));
}

void HttpRequest::CancelAndWait() {
  Cancel();
  std::unique_lock<std::mutex> lock(mutex_);
  // In kCreated no thread was started, so transfer_done_ would never come. Do not call this from a
  // responder run by the transfer thread: it would wait for itself.
  ended_.wait(lock, [this] { return phase_ == Phase::kCreated || transfer_done_; });
}

void HttpRequest::Transfer() {
  std::string url = config_.url;
  for (int hop = 0;; ++hop) {
    if (!url_allowed_(url)) return EndTransfer("url not allowed on the configured scope: " + url);
    std::string next;
    if (!Exchange(url, &next)) return EndTransfer(failure_text_);
    if (next.empty()) return EndTransfer("");
    // Hop 0 is the first request, so a limit of 20 allows 20 redirects, or 21 exchanges; a further
    // redirect is an error.
    if (hop == options_.max_redirects) return EndTransfer("error sending request: too many redirects");
    // As a browser's fetch: 303, and 301/302 after a POST, go on as GET
    // without the body; credentials never follow to another origin.
    if ((status_ == 303 && config_.method != "HEAD") ||
        ((status_ == 301 || status_ == 302) && config_.method == "POST")) {
      // A PUT answered with 302, or any method answered with 307 or 308, skips this block and is
      // sent again with its body. The change is made in config_, so it holds for the later hops
      // too.
      config_.method = "GET";
      config_.has_body = false;
      config_.body.clear();
      config_.body_source.reset();
      std::erase_if(config_.headers, [](const auto& h) {
        return EqualsIgnoringCase(h.first, "content-type") || EqualsIgnoringCase(h.first, "content-encoding") ||
               EqualsIgnoringCase(h.first, "content-language") || EqualsIgnoringCase(h.first, "content-location");
      });
    }
    // The port and scheme count, so going from http to https on one host is a change of origin.
    // The header is erased for good: a later hop back to the first origin goes without it.
    if (Origin(next) != Origin(url)) {
      std::erase_if(config_.headers, [](const auto& h) { return EqualsIgnoringCase(h.first, "authorization"); });
    }
    url = next;
  }
}

void HttpRequest::EndTransfer(std::string failure) {
  Responder send;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (cancelled_) failure = kCancelled;
    failure_ = std::move(failure);
    // kBody means that PublishHead() has run; in an earlier phase Send() may still be waiting and
    // must get the failure.
    const bool head_sent = phase_ == Phase::kBody;
    phase_ = Phase::kEnded;
    if (!head_sent && pending_send_) {
      send = std::move(pending_send_);
      pending_send_ = nullptr;
    }
    // The phase is already kEnded here, so a waiting read gets the end or the failure instead of
    // waiting on.
    AnswerPendingRead(lock);
  }
  if (send) send(Reply::Error(failure_.empty() ? "error sending request: no answer" : failure_));
  // Last: once this is seen, nothing of this thread calls out any more.
  std::lock_guard<std::mutex> lock(mutex_);
  transfer_done_ = true;
  ended_.notify_all();
}

bool HttpRequest::Exchange(const std::string& url, std::string* redirect_to) {
  auto curl = curl::Open();
  if (!curl.ok()) {
    Fail("error sending request: " + curl.error());
    return false;
  }
  const curl::Library& c = **curl;
  // Each hop gets a fresh handle, so no option set for the previous one, such as its method or
  // body, carries over.
  std::unique_ptr<CURL, decltype(c.easy_cleanup)> easy(c.easy_init(), c.easy_cleanup);
  if (!easy) {
    Fail("error sending request: cannot start a transfer");
    return false;
  }
  easy_ = easy.get();
  current_url_ = url;
  status_ = 0;
  status_text_.clear();
  response_headers_.clear();
  // Left set from the previous hop, this would make OnBody() drop the final answer's body.
  redirecting_ = false;
  head_seen_ = false;
  clock_started_ = false;
  stalled_ = false;
  last_downloaded_ = last_uploaded_ = 0;
  // A 100-byte body sent again after a 307 must start from 0; with 100 left here, OnSendBody()
  // would report the end at once.
  sent_ = 0;
  send_failure_.clear();

  char error[CURL_ERROR_SIZE] = {0};
  CURL* h = easy.get();
  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by Transfer()
  // Keeps libcurl from using signals for time-outs, which is needed when transfers run on several
  // threads.
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, config_.connect_timeout_ms);
  c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // Otherwise a proxy's reply to CONNECT would reach OnHeader() and be published as the answer's
  // head.
  c.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlCallbacks::Header);
  c.easy_setopt(h, CURLOPT_HEADERDATA, this);
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlCallbacks::Body);
  c.easy_setopt(h, CURLOPT_WRITEDATA, this);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::Progress);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, this);
  // Progress calls are off by default, and the stall guard and the cancelling of a silent transfer
  // depend on them.
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const std::string& method = config_.method;
  if (method == "GET") {
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // Tells libcurl to expect no body; changing only the method's name would leave it waiting for
    // one.
    c.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (config_.body_source) {
      // Streamed: libcurl asks for the bytes as the connection takes them.
      c.easy_setopt(h, CURLOPT_POST, 1L);
      c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(config_.body_source->Size()));
      c.easy_setopt(h, CURLOPT_READFUNCTION, &CurlCallbacks::Read);
      c.easy_setopt(h, CURLOPT_READDATA, this);
      c.easy_setopt(h, CURLOPT_SEEKFUNCTION, &CurlCallbacks::Seek);
      c.easy_setopt(h, CURLOPT_SEEKDATA, this);
    } else if (config_.has_body || method == "POST" || method == "PUT" || method == "PATCH") {
      c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(config_.body.size()));
      // libcurl keeps this pointer without copying, so config_.body must not change until
      // easy_perform() returns. Transfer() clears it only between exchanges.
      c.easy_setopt(h, CURLOPT_POSTFIELDS, config_.body.data());
    }
    // Replaces only the method's name; how the body is sent was settled above. A DELETE without a
    // body thus runs like a GET.
    c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  std::unique_ptr<curl_slist, decltype(c.slist_free_all)> headers(nullptr, c.slist_free_all);
  const auto add = [&](const std::string& line) {
    curl_slist* next = c.slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      // The new head may be the old one. Without the release, reset() would free the list that is
      // still in use.
      headers.release();
      headers.reset(next);
    }
  };
  bool has_content_type = false;
  for (const auto& [name, value] : config_.headers) {
    // The form "Name;" is how libcurl is told to send a header with no value; "Name:" would remove
    // the header instead.
    add(value.empty() ? name + ";" : name + ": " + value);
    has_content_type = has_content_type || strcasecmp(name.c_str(), "Content-Type") == 0;
  }
  // Only the caller's headers go out: libcurl would otherwise label every
  // POST body, even an empty one, as a form.
  if (!has_content_type) add("Content-Type:");
  add("Expect:");  // no 100-continue round trip before a body
  // The list is not copied either and must live until easy_perform() returns.
  c.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = c.easy_perform(h);
  easy_ = nullptr;
  const std::string prefix = head_seen_ ? "error decoding response body: " : "error sending request: ";
  // The flags come before `code`: a transfer ended by one of the callbacks shows there only as an
  // abort or write error, which would hide the real reason. Cancellation goes first.
  if (cancelled_) {
    Fail(kCancelled);
    return false;
  }
  if (stalled_) {
    Fail(prefix + "no data received for " + std::to_string(options_.stall_timeout.count()) + " ms");
    return false;
  }
  if (!send_failure_.empty()) {
    Fail("error sending request: " + send_failure_);
    return false;
  }
  if (unread_) {
    Fail(prefix + "the body was not read for " + std::to_string(options_.stall_timeout.count()) + " ms");
    return false;
  }
  if (code != CURLE_OK) {
    Fail(prefix + (error[0] != '\0' ? std::string(error) : std::string(c.easy_strerror(code))));
    return false;
  }
  if (redirecting_) {
    char* location = nullptr;
    // libcurl gives the target as an absolute URL, also for a relative Location. The text belongs
    // to the handle, so it is copied before the handle is cleaned up.
    if (c.easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
      Fail("error sending request: invalid redirect location");
      return false;
    }
    *redirect_to = location;
  }
  return true;
}

size_t HttpRequest::OnHeader(const char* data, size_t size) {
  if (head_seen_) return size;  // trailers after the body
  const std::string_view line(data, size);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim (1xx) answer may come before it.
    response_headers_.clear();
    const auto space = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the first space is at 8, so the code is the three characters
    // from 9 and the reason follows the space at 12.
    status_ = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    const auto reason = space == std::string_view::npos ? std::string_view::npos : line.find(' ', space + 1);
    status_text_ = reason == std::string_view::npos ? "" : Trim(line.substr(reason + 1));
    return size;
  }
  if (Trim(line).empty()) {
    // The blank line ended an interim answer's headers; the final status line is still to come.
    if (status_ < 200) return size;
    const bool has_location = std::any_of(response_headers_.begin(), response_headers_.end(),
                                          [](const auto& h) { return EqualsIgnoringCase(h.first, "location"); });
    // A redirect status without a Location has nowhere to go and is published as a normal answer.
    // When redirecting, Send() keeps waiting for the final head.
    if (IsRedirect(status_) && has_location) {
      redirecting_ = true;
      return size;
    }
    head_seen_ = true;
    PublishHead();
    return size;
  }
  if ((line[0] == ' ' || line[0] == '\t') && !response_headers_.empty()) {
    response_headers_.back().second += " " + Trim(line);  // folded continuation
    return size;
  }
  const auto colon = line.find(':');
  // Only the first colon splits: "Date: 10:20" gives "Date" and "10:20".
  if (colon != std::string_view::npos) {
    response_headers_.emplace_back(std::string(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size;
}

void HttpRequest::PublishHead() {
  json headers = json::array();
  // Two-element arrays rather than an object, so repeated names such as Set-Cookie all survive, in
  // order.
  for (const auto& [name, value] : response_headers_) headers.push_back({name, value});
  Responder send;
  json head = {{"status", status_},   {"statusText", status_text_}, {"url", current_url_},
               {"headers", headers}, {"rid", rid_}};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cancel() has already answered the waiting Send().
    if (cancelled_) return;
    phase_ = Phase::kBody;
    send = std::move(pending_send_);
    pending_send_ = nullptr;
  }
  if (send) send(Reply::Json(head));
}

size_t HttpRequest::OnBody(const char* data, size_t size) {
  if (redirecting_) return size;  // the body of a redirect is dropped
  std::unique_lock<std::mutex> lock(mutex_);
  // Hold back while the reader has not taken what is buffered; the wait
  // does not count as a stall, but a body that nobody reads for as long
  // (the page that asked went away) is dropped with its connection.
  if (!space_.wait_for(lock, options_.stall_timeout,
                       [this] { return cancelled_ || buffer_.size() < options_.buffer_limit; })) {
    unread_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return 0;  // ends the transfer with a write error
  }
  if (cancelled_) return 0;
  // The limit is tested before the append, so the buffer can pass it by one chunk: at 8388607
  // bytes of 8388608, a whole chunk still goes in.
  buffer_.append(data, size);
  AnswerPendingRead(lock);
  // Restarts the stall clock after the wait above, so that a slow reader's time is not counted
  // against the server.
  last_progress_ = std::chrono::steady_clock::now();
  return size;
}

size_t HttpRequest::OnSendBody(char* out, size_t size) {
  if (cancelled_) return CURL_READFUNC_ABORT;
  const uint64_t total = config_.body_source->Size();
  // With 100 bytes in total, 90 sent and room for 64, this asks for 10. The inner min keeps the
  // subtraction from wrapping if sent_ exceeds the total.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, total - std::min(sent_, total)));
  if (wanted == 0) return 0;
  auto read = config_.body_source->ReadAt(sent_, out, wanted);
  if (!read.ok() || *read == 0) {
    // A body shorter than its announced length cannot be finished.
    send_failure_ = read.ok() ? "the body ended before its announced length" : read.error();
    return CURL_READFUNC_ABORT;
  }
  sent_ += *read;
  return *read;
}

bool HttpRequest::OnSeekBody(long long offset) {
  // The sign is tested before the cast, which would turn a negative offset into a huge one. An
  // offset equal to the size is valid and means nothing is left to send.
  if (offset < 0 || static_cast<uint64_t>(offset) > config_.body_source->Size()) return false;
  sent_ = static_cast<uint64_t>(offset);
  return true;
}

bool HttpRequest::OnProgress(long long downloaded, long long uploaded, bool connected) {
  if (cancelled_) return false;
  if (!connected) return true;  // the connection time-out bounds this part
  const auto now = std::chrono::steady_clock::now();
  // The first call after connecting starts the clock. Movement in either direction restarts it, so
  // a long upload with no answer yet is not a stall.
  if (!clock_started_ || downloaded != last_downloaded_ || uploaded != last_uploaded_) {
    clock_started_ = true;
    last_downloaded_ = downloaded;
    last_uploaded_ = uploaded;
    last_progress_ = now;
    return true;
  }
  if (now - last_progress_ > options_.stall_timeout) {
    stalled_ = true;
    return false;
  }
  return true;
}

}  // namespace corvalinde::http
