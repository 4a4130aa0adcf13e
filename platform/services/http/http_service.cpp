// The HTTP client service: request table, argument checks and the scope
// check made before a request exists.
#include "platform/services/http/http_service.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/bridge/args.h"

namespace corvalinde::http {

namespace {

std::string ConfigError(const Call& call, const std::string& why) { return args::Invalid(call, "clientConfig", why); }

// An empty string is refused, and so is "Bad Name", because a space is neither alphanumeric nor in
// kExtra. The lambda takes unsigned char since isalnum is undefined for negative values.
bool IsToken(std::string_view s) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || kExtra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// The explicit length 3 keeps the NUL in the searched set; as a plain C string it would end after
// "\r\n". An empty value passes.
bool IsHeaderValue(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

// Stops at the first field that is wrong. The optional fields, when absent or null, keep the
// defaults of RequestConfig. The URL is checked here for its type alone; Start puts it to the
// scope.
Result<RequestConfig> ParseRequestConfig(const Call& call) {
  using R = Result<RequestConfig>;
  auto it = call.args.find("clientConfig");
  if (it == call.args.end() || !it->is_object()) return R::Error(ConfigError(call, "expected a map"));
  const json& c = *it;
  RequestConfig config;
  auto url = c.find("url");
  if (url == c.end() || !url->is_string()) return R::Error(ConfigError(call, "`url` must be a string"));
  config.url = url->get<std::string>();
  if (auto m = c.find("method"); m != c.end() && !m->is_null()) {
    if (!m->is_string() || !IsToken(m->get<std::string>())) return R::Error(ConfigError(call, "invalid `method`"));
    config.method = m->get<std::string>();
    // "post" becomes "POST", while a token outside the list, such as "Foo", keeps its spelling.
    std::string upper = config.method;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
    // As fetch() does, the usual methods are compared without case.
    for (const char* known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"}) {
      if (upper == known) config.method = upper;
    }
  }
  if (auto h = c.find("headers"); h != c.end() && !h->is_null()) {
    if (!h->is_array()) return R::Error(ConfigError(call, "`headers` must be a list of [name, value]"));
    for (const auto& pair : *h) {
      // The tests run left to right: the size is known before an element is indexed, and both
      // types before get_ref, which throws on a mismatch.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return R::Error(ConfigError(call, "`headers` must be a list of [name, value]"));
      }
      const auto& name = pair[0].get_ref<const std::string&>();
      const auto& value = pair[1].get_ref<const std::string&>();
      if (!IsToken(name) || !IsHeaderValue(value)) return R::Error(ConfigError(call, "invalid header `" + name + "`"));
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
      // Compared in lower case, so "Host" is dropped as well. The drop comes after validation: a
      // malformed value under one of these names still fails the call.
      if (lower == "content-length" || lower == "host" || lower == "transfer-encoding") continue;  // set by the client
      config.headers.emplace_back(name, value);
    }
  }
  if (auto t = c.find("connectTimeout"); t != c.end() && !t->is_null()) {
    // The upper bound keeps the cast below in range even where long has 32 bits. 0.5 is refused
    // and 1500.9 becomes 1500.
    if (!t->is_number() || t->get<double>() < 1 || t->get<double>() > 2147483647.0) {
      return R::Error(ConfigError(call, "`connectTimeout` must be a positive number of milliseconds"));
    }
    config.connect_timeout_ms = static_cast<long>(t->get<double>());
  }
  config.body = call.bytes;
  // Empty bytes count as no body, so a call cannot ask for a body of zero length.
  config.has_body = !call.bytes.empty();
  return config;
}

namespace {

// A body going into a file: the request's chunks are read one after the
// other and each is written as it comes into the file's new content, put in
// place once the body has ended. Chunks answered at once (already buffered)
// are taken in a loop rather than by recursion.
class BodySink : public std::enable_shared_from_this<BodySink> {
 public:
  BodySink(std::shared_ptr<HttpRequest> request, std::unique_ptr<ReplacingFile> file, std::string path,
           std::function<void()> forget, Responder respond)
      : request_(std::move(request)), file_(std::move(file)), path_(std::move(path)), forget_(std::move(forget)),
        respond_(std::move(respond)) {}

  // One read is outstanding at a time. If its answer comes before ReadBody returns, OnChunk sets
  // again_ and this loop reads on; if later, the loop has already returned and OnChunk calls Pump
  // anew. Ten buffered chunks thus take ten rounds, not ten nested calls.
  void Pump() {
    // The pending callback holds `self`, which keeps the sink alive once BodyToFile has returned.
    auto self = shared_from_this();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = true;
        again_ = false;
      }
      request_->ReadBody([self](Reply reply) { self->OnChunk(std::move(reply)); });
      std::lock_guard<std::mutex> lock(mutex_);
      reading_ = false;
      if (!again_) return;
    }
  }

 private:
  void OnChunk(Reply reply) {
    if (!reply.ok()) return Finish(std::move(reply));
    if (reply.body.empty()) {
      const Status placed = file_->Commit();
      // The reply is built before Finish runs, because Finish drops file_ and ModifiedMs needs it.
      return Finish(placed.ok() ? Reply::Json({{"size", written_}, {"mtime", file_->ModifiedMs()}}) : WriteFailure(placed));
    }
    if (const Status wrote = file_->Write(reply.body); !wrote.ok()) {
      // Nobody will read further chunks, so the transfer is told to stop.
      request_->Cancel();
      return Finish(WriteFailure(wrote));
    }
    // Done without the lock: the next read is not asked for until this chunk has been dealt with,
    // so no other chunk touches written_ or file_ meanwhile.
    written_ += reply.body.size();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (reading_) {
        again_ = true;  // answered inside Pump's call: its loop reads on
        return;
      }
    }
    Pump();
  }

  Reply WriteFailure(const Status& failed) const {
    return Reply::Error("failed to write file at path: " + path_ + " with error: " + failed.error());
  }

  // The answer goes last: whoever receives it finds the file settled and the rid already gone from
  // the table.
  void Finish(Reply reply) {
    file_.reset();  // not committed: the temporary file goes
    forget_();
    respond_(std::move(reply));
  }

  std::shared_ptr<HttpRequest> request_;
  std::unique_ptr<ReplacingFile> file_;
  const std::string path_;
  std::function<void()> forget_;
  Responder respond_;
  uint64_t written_ = 0;
  // Guards reading_ and again_, which the reading thread and the answering thread may both touch.
  std::mutex mutex_;
  bool reading_ = false;  // inside Pump's call of ReadBody
  bool again_ = false;    // a chunk was written during it
};

}  // namespace

HttpService::HttpService(UrlCheck url_allowed, HttpOptions options, FileCreate create_file)
    : url_allowed_(std::move(url_allowed)), options_(options), create_file_(std::move(create_file)) {}

HttpService::~HttpService() {
  // Waits, because the callbacks of Send and ReadBody capture `this`. TakeAll has released mutex_
  // by now, so a callback that calls Forget can take it and finds nothing.
  for (auto& [rid, request] : TakeAll()) request->CancelAndWait();
}

void HttpService::CancelAll() {
  for (auto& [rid, request] : TakeAll()) request->Cancel();
}

std::map<uint32_t, std::shared_ptr<HttpRequest>> HttpService::TakeAll() {
  std::map<uint32_t, std::shared_ptr<HttpRequest>> requests;
  std::lock_guard<std::mutex> lock(mutex_);
  // The swap empties the table in one step, so concurrent callers cannot both receive the same
  // request.
  requests.swap(requests_);
  return requests;
}

Reply HttpService::Fetch(const Call& call) {
  auto config = ParseRequestConfig(call);
  if (!config.ok()) return Reply::Error(config.error());
  return Start(std::move(*config));
}

Reply HttpService::Start(RequestConfig config) {
  // Checked before a number is taken: a refused URL uses up no rid.
  if (!url_allowed_(config.url)) return Reply::Error("url not allowed on the configured scope: " + config.url);
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t rid = next_rid_++;
  requests_[rid] = std::make_shared<HttpRequest>(rid, std::move(config), url_allowed_, options_);
  return Reply::Json(rid);
}

// Hands out a shared pointer, so the request stays alive for the caller even if another call
// removes it from the table.
Result<std::shared_ptr<HttpRequest>> HttpService::Find(const Call& call) {
  using R = Result<std::shared_ptr<HttpRequest>>;
  auto rid = args::U32(call, "rid");
  if (!rid.ok()) return R::Error(rid.error());
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = requests_.find(*rid);
  if (it == requests_.end()) return R::Error("no request with id " + std::to_string(*rid));
  return it->second;
}

void HttpService::Forget(uint32_t rid) {
  // Declared outside the locked block so that, if this is the last reference, the request is
  // destroyed after mutex_ is released.
  std::shared_ptr<HttpRequest> request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requests_.find(rid);
    if (it == requests_.end()) return;
    request = std::move(it->second);
    requests_.erase(it);
  }
}

void HttpService::Send(const Call& call, Responder respond) {
  auto request = Find(call);
  if (!request.ok()) return respond(Reply::Error(request.error()));
  // Find has already checked this argument, so the lookup and conversion can rely on it.
  const uint32_t rid = call.args["rid"].get<uint32_t>();
  (*request)->Send([this, rid, respond = std::move(respond)](Reply reply) {
    if (!reply.ok()) Forget(rid);  // nothing more will come of it
    respond(std::move(reply));
  });
}

void HttpService::ReadBody(const Call& call, Responder respond) {
  auto request = Find(call);
  if (!request.ok()) return respond(Reply::Error(request.error()));
  const uint32_t rid = call.args["rid"].get<uint32_t>();
  (*request)->ReadBody([this, rid, respond = std::move(respond)](Reply reply) {
    if (!reply.ok() || reply.body.empty()) Forget(rid);  // ended or failed
    // Answered after Forget, so a further read made from within the answer already gets "no
    // request with id".
    respond(std::move(reply));
  });
}

void HttpService::BodyToFile(const Call& call, Responder respond) {
  auto request = Find(call);
  if (!request.ok()) return respond(Reply::Error(request.error()));
  const uint32_t rid = call.args["rid"].get<uint32_t>();
  auto path = args::Text(call, "path");
  using Created = Result<std::unique_ptr<ReplacingFile>>;
  // A bad path is reported first; without create_file_, a good path such as "/a/b" gives
  // "forbidden path: /a/b".
  auto file = !path.ok() ? Created::Error(path.error())
              : create_file_ ? create_file_(call)
                             : Created::Error("forbidden path: " + *path);
  if (!file.ok()) {
    // The body has nowhere to go: the request ends here.
    Forget(rid);
    (*request)->Cancel();
    return respond(Reply::Error(file.error()));
  }
  // A file exists only if the path was valid, so *path holds a value here. The sink keeps its own
  // reference to the request.
  auto sink = std::make_shared<BodySink>(*request, std::move(*file), *path, [this, rid] { Forget(rid); },
                                         std::move(respond));
  sink->Pump();
}

Reply HttpService::Cancel(const Call& call) {
  auto rid = args::U32(call, "rid");
  if (!rid.ok()) return Reply::Error(rid.error());
  std::shared_ptr<HttpRequest> request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requests_.find(*rid);
    if (it != requests_.end()) {
      request = std::move(it->second);
      requests_.erase(it);
    }
  }
  // Called outside the lock: were a waiting callback to run inside Cancel, its Forget would need
  // mutex_.
  if (request) request->Cancel();
  return Reply::Json(nullptr);
}

Reply HttpService::CancelBody(const Call& call) { return Cancel(call); }

}  // namespace corvalinde::http
