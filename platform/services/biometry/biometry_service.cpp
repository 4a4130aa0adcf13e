// User verification and protected data over Consent and CredentialStore.
#include "platform/services/biometry/biometry_service.h"

#include <glib.h>

#include "platform/bridge/args.h"

namespace corvalinde {

namespace {

// A missing key and a value that is not text both read as empty, so optional prompt texts never
// cause a rejection.
std::string OptionalText(const Call& call, const char* key) {
  auto it = call.args.find(key);
  return it != call.args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The entry of a domain and name; both must be non-empty texts.
Result<CredentialKey> DataKey(const Call& call) {
  auto domain = args::Text(call, "domain");
  if (!domain.ok()) return Result<CredentialKey>::Error(domain.error());
  auto name = args::Text(call, "name");
  if (!name.ok()) return Result<CredentialKey>::Error(name.error());
  if (domain->empty() || name->empty()) {
    // When both are empty, the rejection names the domain.
    return Result<CredentialKey>::Error(args::Invalid(call, domain->empty() ? "domain" : "name", "must not be empty"));
  }
  // Domain "app" and name "key" give the entry "app.biometry" / "key", apart from one stored under
  // plain "app".
  return CredentialKey{*domain + ".biometry", *name};
}

std::string WithDetail(const char* text, const std::string& detail) {
  // "X" with detail "no agent" gives "X (no agent)"; an empty detail adds no parentheses.
  return detail.empty() ? text : std::string(text) + " (" + detail + ")";
}

// The data operations call this after checking their arguments, so a malformed call does not reach
// the store. They return the reply only when it is an error.
Reply StoreReady(CredentialStore& store) {
  Status st = store.Connect();
  return st.ok() ? Reply::Json(nullptr) : Reply::Error(st.error());
}

}  // namespace

BiometryService::BiometryService(std::shared_ptr<Consent> consent,
                                 std::shared_ptr<CredentialStore> store)
    : consent_(std::move(consent)), store_(std::move(store)) {}

Reply BiometryService::ReadStatus(const Call& call) {
  // Check is used here, not Ask. Any answer but kGranted is reported as unavailable, in a normal
  // reply and not as a rejection.
  ConsentResult check = consent_->Check();
  if (check.answer == ConsentAnswer::kGranted) return Reply::Json({{"isAvailable", true}});
  return Reply::Json({{"isAvailable", false},
                      {"error", WithDetail(kNotAvailableText, check.detail)},
                      {"errorCode", "biometryNotAvailable"}});
}

// An empty result means consent was given and the caller may go on; otherwise the caller returns
// the reply unchanged.
std::optional<Reply> BiometryService::RequireConsent(const Call& call) {
  ConsentResult r = consent_->Ask(OptionalText(call, "reason"), OptionalText(call, "cancelTitle"));
  switch (r.answer) {
    case ConsentAnswer::kGranted: return std::nullopt;
    case ConsentAnswer::kCancelled: return Reply::Error(kCancelledText);
    case ConsentAnswer::kDenied: return Reply::Error(WithDetail(kDeniedText, r.detail));
    // kUnavailable leaves the switch for the final return, which also refuses any value outside
    // the four cases.
    case ConsentAnswer::kUnavailable: break;
  }
  return Reply::Error(WithDetail(kNotAvailableText, r.detail));
}

Reply BiometryService::Authenticate(const Call& call) {
  if (auto refused = RequireConsent(call)) return *refused;
  return Reply::Json(nullptr);
}

Reply BiometryService::HasData(const Call& call) {
  auto key = DataKey(call);
  if (!key.ok()) return Reply::Error(key.error());
  if (Reply ready = StoreReady(*store_); !ready.ok()) return ready;
  auto data = store_->Get(*key);
  if (!data.ok()) return Reply::Error(data.error());
  // Tells only whether an entry exists. The value itself stays here, and no consent is asked.
  return Reply::Json(data->has_value());
}

Reply BiometryService::GetData(const Call& call) {
  auto key = DataKey(call);
  if (!key.ok()) return Reply::Error(key.error());
  if (Reply ready = StoreReady(*store_); !ready.ok()) return ready;
  auto stored = store_->Get(*key);
  // Two separate outcomes: a failed Result is a store error, while a successful one without a
  // value means that nothing is stored.
  if (!stored.ok()) return Reply::Error(stored.error());
  if (!stored->has_value()) return Reply::Error(kNoDataText);
  // The value has been read by now, but it goes into a reply only after consent.
  if (auto refused = RequireConsent(call)) return *refused;
  // Data written by another program may not be text; it must not come back
  // silently altered.
  if (!g_utf8_validate((*stored)->data(), static_cast<gssize>((*stored)->size()), nullptr)) {
    return Reply::Error("the protected data is not UTF-8 text");
  }
  // operator[] on constant JSON needs the key to exist, which DataKey has established for both.
  // The domain goes back as the page gave it, without the ".biometry" suffix; `**stored` unwraps
  // the Result, then the optional.
  return Reply::Json({{"domain", call.args["domain"]}, {"name", call.args["name"]}, {"data", **stored}});
}

// Writes without asking for consent; of the four data operations only GetData asks.
Reply BiometryService::SetData(const Call& call) {
  auto key = DataKey(call);
  if (!key.ok()) return Reply::Error(key.error());
  auto data = args::Text(call, "data");
  if (!data.ok()) return Reply::Error(data.error());
  if (Reply ready = StoreReady(*store_); !ready.ok()) return ready;
  Status st = store_->Set(*key, *data);
  return st.ok() ? Reply::Json(nullptr) : Reply::Error(st.error());
}

Reply BiometryService::RemoveData(const Call& call) {
  auto key = DataKey(call);
  if (!key.ok()) return Reply::Error(key.error());
  if (Reply ready = StoreReady(*store_); !ready.ok()) return ready;
  // No lookup comes first, so the answer for an absent entry is whatever Delete reports.
  Status st = store_->Delete(*key);
  return st.ok() ? Reply::Json(nullptr) : Reply::Error(st.error());
}

}  // namespace corvalinde
