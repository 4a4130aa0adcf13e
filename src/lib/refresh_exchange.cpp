// The token refresh sent and stored by the host.
#include "src/lib/refresh_exchange.h"

#include <future>
#include <mutex>

#include "platform/bridge/args.h"
#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "src/lib/keyring_commands.h"

namespace corvalinde {

namespace {

// A token answer is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxAnswerBytes = 64 * 1024;
constexpr long kDefaultConnectTimeoutMs = 30000;

struct Answer {
  int status = 0;
  std::string body;
};

// Waits for one answer of `request` through `start`, which is given the
// responder.
template <typename Start>
Reply Await(Start start) {
  std::promise<Reply> answered;
  start([&answered](Reply reply) { answered.set_value(std::move(reply)); });
  return answered.get_future().get();
}

// Sends `config` and reads the whole answer; the HTTP service's failure text
// when none comes. `stop` cancels the transfer.
Result<Answer> Post(http::RequestConfig config, const http::UrlCheck& url_allowed, std::stop_token stop) {
  using R = Result<Answer>;
  auto request = std::make_shared<http::HttpRequest>(0, std::move(config), url_allowed, http::HttpOptions{});
  std::stop_callback cancel_at_exit(stop, [&request] { request->Cancel(); });
  Reply head = Await([&](Responder respond) { request->Send(std::move(respond)); });
  if (!head.ok()) return R::Error(head.body);
  Answer answer;
  answer.status = json::parse(head.body).at("status").get<int>();
  for (;;) {
    Reply chunk = Await([&](Responder respond) { request->ReadBody(std::move(respond)); });
    if (!chunk.ok()) return R::Error(chunk.body);
    if (chunk.body.empty()) return answer;
    answer.body += chunk.body;
    if (answer.body.size() > kMaxAnswerBytes) {
      request->Cancel();
      return R::Error("error decoding response body: the answer is larger than a token answer can be");
    }
  }
}

// The non-empty text member `name` of `object`, or nullptr.
const std::string* NonEmptyText(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
  return &it->get_ref<const std::string&>();
}

Result<long> ConnectTimeout(const Call& call) {
  auto it = call.args.find("connectTimeout");
  if (it == call.args.end() || it->is_null()) return kDefaultConnectTimeoutMs;
  if (!it->is_number() || it->get<double>() < 1 || it->get<double>() > 2147483647.0) {
    return Result<long>::Error(args::Invalid(call, "connectTimeout", "must be a positive number of milliseconds"));
  }
  return static_cast<long>(it->get<double>());
}

}  // namespace

namespace {

// Deletes the stored refresh token when it is still `refused` (a sign-in may
// have stored another meanwhile); the command's error text on failure.
std::optional<std::string> DropRefusedToken(CredentialStore& store, const std::string& refused) {
  std::lock_guard<std::mutex> lock(RefreshTokenMutex());
  auto live = CurrentRefreshToken(store);
  if (!live.ok()) return live.error();
  if (*live != refused) return std::nullopt;
  ForgetUnsavedRefreshToken(store);
  return DeleteRefreshToken(store);
}

// The access token of a 2xx answer carrying both tokens, once its refresh
// token has replaced `exchanged` (compare and set: stored, or kept in memory
// when the store refuses the write). nullopt, with nothing stored, for any
// other answer, and when the live token is no longer `exchanged`: a sign-out
// or a sign-in happened while the answer was on its way, and the answer
// belongs to a session that has ended.
Result<std::optional<std::string>> KeepSession(CredentialStore& store, const std::string& exchanged, const Answer& answer) {
  using R = Result<std::optional<std::string>>;
  if (answer.status < 200 || answer.status > 299) return std::optional<std::string>();
  const json session = json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
  if (!session.is_object()) return std::optional<std::string>();
  const std::string* access = NonEmptyText(session, "access");
  const std::string* refresh = NonEmptyText(session, "refresh");
  if (access == nullptr || refresh == nullptr) return std::optional<std::string>();
  std::lock_guard<std::mutex> lock(RefreshTokenMutex());
  auto kept = KeepRotatedRefreshToken(store, exchanged, *refresh);
  if (!kept.ok()) return R::Error(kept.error());
  if (!*kept) return std::optional<std::string>();
  return std::optional<std::string>(*access);
}

}  // namespace

Reply KeyringExchangeRefresh(CredentialStore& store, const http::UrlCheck& url_allowed,
                             const Call& call, std::stop_token stop) {
  auto url = args::Text(call, "url");
  if (!url.ok()) return Reply::Error(url.error());
  auto device_label = args::Text(call, "deviceLabel");
  if (!device_label.ok()) return Reply::Error(device_label.error());
  auto connect_timeout = ConnectTimeout(call);
  if (!connect_timeout.ok()) return Reply::Error(connect_timeout.error());
  auto drop_refused = args::OptionalBool(call, "dropRefusedToken", false);
  if (!drop_refused.ok()) return Reply::Error(drop_refused.error());

  // One at a time: a token read while another exchange is on its way would
  // be the one that exchange is about to retire.
  static std::mutex one_exchange;
  std::lock_guard<std::mutex> lock(one_exchange);
  if (stop.stop_requested()) return Reply::Error("request cancelled");

  auto refresh = [&store] {
    std::lock_guard<std::mutex> lock(RefreshTokenMutex());
    return CurrentRefreshToken(store);
  }();
  if (!refresh.ok()) return Reply::Error(refresh.error());
  if (!refresh->has_value()) return Reply::Json(nullptr);

  http::RequestConfig config;
  config.method = "POST";
  config.url = *url;
  config.headers = {{"Content-Type", "application/json"}, {"X-Client-Platform", "desktop"}};
  config.body = json{{"refresh", **refresh}, {"client_platform", "desktop"}, {"device_label", *device_label}}.dump();
  config.has_body = true;
  config.connect_timeout_ms = *connect_timeout;
  auto answer = Post(std::move(config), url_allowed, stop);
  // Refused or unreachable; an exchange ended by the program's exit proves
  // nothing about the token.
  const auto drop = [&]() -> std::optional<std::string> {
    if (!*drop_refused || stop.stop_requested()) return std::nullopt;
    return DropRefusedToken(store, **refresh);
  };
  if (!answer.ok()) {
    if (auto failed = drop()) return Reply::Error(*failed);
    return Reply::Error(answer.error());
  }
  auto access = KeepSession(store, **refresh, *answer);
  if (!access.ok()) return Reply::Error(access.error());
  json reply = {{"status", answer->status}};
  if (access->has_value()) {
    reply["access"] = **access;
  } else if (auto failed = drop()) {
    return Reply::Error(*failed);
  }
  return Reply::Json(reply);
}

void RegisterRefreshExchange(Dispatcher& dispatcher, std::shared_ptr<CredentialStore> store) {
  const Capability* capability = dispatcher.capability();
  http::UrlCheck url_allowed = [capability](const std::string& url) {
    return capability != nullptr && capability->HttpUrlAllowed(url);
  };
  // Runs as a long wait: it waits on the cloud and on the credential store,
  // and must not end with the page that asked.
  dispatcher.AddCommand("keyring_exchange_refresh", Runs::kWait,
                        [store, url_allowed, stop = dispatcher.stopping()](const Call& call) {
                          return KeyringExchangeRefresh(*store, url_allowed, call, stop);
                        });
}

}  // namespace corvalinde
