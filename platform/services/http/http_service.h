// The HTTP client service: "plugin:http|fetch/fetch_send/fetch_read_body/
// fetch_body_to_file/fetch_cancel/fetch_cancel_body" (and fetch_multipart,
// multipart_upload.h, whose requests live in the same table).
//
// Protocol, as the page's client (ui/platform/http.ts) uses it:
//   fetch {clientConfig: {method, url, headers: [[name, value], ...],
//          connectTimeout?: ms}} + the request body as the call's bytes
//       -> rid (a number). The URL must pass the HTTP scope before anything
//          is sent: "url not allowed on the configured scope: <url>".
//   fetch_send {rid}
//       -> {status, statusText, url, headers: [[name, value], ...], rid}
//          for any status (401 and 500 are answers); a request that could
//          not go out fails with "error sending request: <reason>" (TLS
//          faults name "SSL"/"certificate" in the reason).
//   fetch_read_body {rid}
//       -> raw bytes, the next chunk; an EMPTY answer means the body has
//          ended (chunks are never empty). A body that breaks or stalls
//          fails with "error decoding response body: <reason>".
//   fetch_body_to_file {rid, path, options?: {baseDir}}
//       -> {size, mtime}: the number of bytes written and the placed file's
//          time of last change (ms, as fs stat gives it); the rest of the
//          body goes into a temporary file beside `path`, flushed and renamed
//          over `path` once the whole body came; the file scope must allow
//          `path` ("forbidden path: <path>", as the file service says). A
//          refused path, a failed write ("failed to write file at path:
//          <path> with error: ...") or a body failure ends the request; the
//          temporary file is then removed and the file at `path` stays as it
//          was (or absent).
//   fetch_cancel {rid}, fetch_cancel_body {rid}
//       -> null; the transfer ends, waiting calls fail with
//          "request cancelled". An unknown rid is no error here.
// A request is forgotten once its body has ended or failed, or when it is
// cancelled. A body that nobody reads for the stall time ends with "error
// decoding response body: the body was not read for <n> ms", and every
// request ends when the page that made them is gone (CancelAll). Nothing of
// a request (headers, bodies) is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/bridge/call.h"
#include "platform/common/atomic_file.h"
#include "platform/common/result.h"
#include "platform/services/http/http_request.h"

namespace corvalinde {

class Dispatcher;
struct HostEnvironment;

namespace http {

// The request of a fetch call's `clientConfig` and bytes; refuses what could
// change the request line or add headers (CR/LF in a name or value).
Result<RequestConfig> ParseRequestConfig(const Call& call);

class HttpService {
 public:
  // Opens the new content of the file of fetch_body_to_file from its call,
  // checked against the file scope: put in place by its Commit, or the refusal.
  using FileCreate = std::function<Result<std::unique_ptr<ReplacingFile>>(const Call&)>;

  // `url_allowed`: the HTTP scope, asked for the request URL and for every
  // redirect target. Without `create_file` no body goes to a file.
  explicit HttpService(UrlCheck url_allowed, HttpOptions options = {}, FileCreate create_file = nullptr);
  // Cancels every request and waits for their transfers to stop.
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  Reply Fetch(const Call& call);
  // Makes the request `config` once its URL passes the scope: the rid, or
  // "url not allowed on the configured scope: <url>".
  Reply Start(RequestConfig config);
  void Send(const Call& call, Responder respond);
  void ReadBody(const Call& call, Responder respond);
  void BodyToFile(const Call& call, Responder respond);
  Reply Cancel(const Call& call);
  Reply CancelBody(const Call& call);
  // Cancels and forgets every request: the page that made them is gone.
  void CancelAll();

 private:
  Result<std::shared_ptr<HttpRequest>> Find(const Call& call);
  void Forget(uint32_t rid);
  // Every request, removed from the table.
  std::map<uint32_t, std::shared_ptr<HttpRequest>> TakeAll();

  UrlCheck url_allowed_;
  HttpOptions options_;
  FileCreate create_file_;
  std::mutex mutex_;
  uint32_t next_rid_ = 1;
  std::map<uint32_t, std::shared_ptr<HttpRequest>> requests_;
};

// Registers the operations (and fetch_multipart) on `dispatcher` with the program's HTTP
// scope, and the release of every request when the page is gone; the
// service lives as long as the dispatcher.
void RegisterHttpService(Dispatcher& dispatcher, const HostEnvironment& env);

}  // namespace http
}  // namespace corvalinde
